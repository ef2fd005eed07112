#include "platform/linux/LinuxNetworkPath.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Netlink tells of every change; the rescan only backs it up.
constexpr int rescanWithEventsMs = 5000;
// Without it the rescan is all there is, so it runs often enough for a
// dictation to see a network that went away a moment ago.
constexpr int rescanWithoutEventsMs = 1000;

bool isWiredWirelessOrLoopback(const NetworkPath::InterfaceAddress &entry)
{
    static const QStringList prefixes { QStringLiteral("lo"), QStringLiteral("eth"), QStringLiteral("en"),
        QStringLiteral("wl"), QStringLiteral("ww"), QStringLiteral("br"), QStringLiteral("docker"),
        QStringLiteral("veth"), QStringLiteral("virbr") };
    for (const QString &prefix : prefixes) {
        if (entry.name.startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<QString> numericHost(const sockaddr *address)
{
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        return std::nullopt;
    char host[NI_MAXHOST] = {};
    const socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    return QString::fromLatin1(host);
}

enum class Route { out, none, unknown };

// Where the kernel would send a packet for the internet of `family`: out over
// an interface that is up and running, or nowhere (no route, an unreachable
// route, a route over a link without carrier or over the loopback).
Route routeToTheInternet(int family, const QList<NetworkPath::InterfaceAddress> &interfaces)
{
    const int socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Route::unknown;
    // Addresses reserved for documentation: routed like any other address
    // out there, never configured on a local network.
    sockaddr_storage target {};
    socklen_t targetLength = 0;
    if (family == AF_INET) {
        auto *ipv4 = reinterpret_cast<sockaddr_in *>(&target);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(9);
        inet_pton(AF_INET, "192.0.2.1", &ipv4->sin_addr);
        targetLength = sizeof(sockaddr_in);
    } else {
        auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&target);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(9);
        inet_pton(AF_INET6, "2001:db8::1", &ipv6->sin6_addr);
        targetLength = sizeof(sockaddr_in6);
    }
    // Connecting a datagram socket sends nothing: the kernel only looks up the
    // route and picks the source address it would use.
    Route route = Route::none;
    sockaddr_storage source {};
    socklen_t sourceLength = sizeof source;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&target), targetLength) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr *>(&source), &sourceLength) == 0) {
        const auto sourceText = numericHost(reinterpret_cast<const sockaddr *>(&source));
        for (const NetworkPath::InterfaceAddress &entry : interfaces) {
            if (!sourceText || entry.hostText != sourceText)
                continue;
            // A link-local source cannot leave its link.
            const bool linkLocal = sourceText->startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive);
            if (entry.isUp && entry.isRunning && entry.name != QLatin1String("lo") && !linkLocal)
                route = Route::out;
        }
    }
    ::close(socket);
    return route;
}

} // namespace

LinuxNetworkPath::LinuxNetworkPath(QObject *parent)
    : QObject(parent)
{
}

LinuxNetworkPath::~LinuxNetworkPath()
{
    closeNetlink();
}

void LinuxNetworkPath::start(UpdateHandler handler)
{
    m_handler = std::move(handler);
    m_last.reset();
    const bool events = m_netlink >= 0 || openNetlink();
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &LinuxNetworkPath::evaluate);
    }
    m_timer->start(events ? rescanWithEventsMs : rescanWithoutEventsMs);
    QTimer::singleShot(0, this, &LinuxNetworkPath::evaluate);
}

void LinuxNetworkPath::stop()
{
    m_handler = nullptr;
    if (m_timer)
        m_timer->stop();
    closeNetlink();
}

void LinuxNetworkPath::checkNow()
{
    evaluate();
}

bool LinuxNetworkPath::openNetlink()
{
    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket < 0)
        return false;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(socket);
        return false;
    }
    m_netlink = socket;
    m_notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LinuxNetworkPath::readNetlink);
    return true;
}

void LinuxNetworkPath::closeNetlink()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_netlink >= 0)
        ::close(m_netlink);
    m_netlink = -1;
}

void LinuxNetworkPath::readNetlink()
{
    // What changed does not matter, only that something did: the path is
    // looked at afresh. A burst (a link going down takes its addresses and
    // routes with it) is read to the end first; an overrun (ENOBUFS) lost
    // messages but not the fact.
    char buffer[8192];
    for (;;) {
        const ssize_t received = ::recv(m_netlink, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received > 0 || (received < 0 && (errno == EINTR || errno == ENOBUFS)))
            continue;
        break;
    }
    evaluate();
}

void LinuxNetworkPath::evaluate()
{
    if (!m_handler)
        return;
    // Interfaces that cannot be listed count as no path, as they always have.
    const Update update = currentPath().value_or(Update { false, false, false });
    if (m_last && m_last->satisfied == update.satisfied && m_last->local == update.local
        && m_last->usesOtherInterfaceType == update.usesOtherInterfaceType)
        return;
    m_last = update;
    // The handler may stop this path; it is called last.
    const UpdateHandler handler = m_handler;
    handler(update);
}

std::optional<NetworkPath::Update> LinuxNetworkPath::currentPath() const
{
    const auto listed = interfaceAddresses();
    if (!listed)
        return std::nullopt;
    Update update;
    update.satisfied = false;
    for (const InterfaceAddress &entry : *listed) {
        if (!entry.isUp || !entry.isRunning)
            continue;
        if (!isWiredWirelessOrLoopback(entry) || entry.isPointToPoint)
            update.usesOtherInterfaceType = true;
        if (entry.family == InterfaceAddress::Family::ipv4 || entry.family == InterfaceAddress::Family::ipv6)
            update.local = true;
    }
    const Route ipv4 = routeToTheInternet(AF_INET, *listed);
    const Route ipv6 = routeToTheInternet(AF_INET6, *listed);
    // A lookup the process may not make (no sockets of that kind) says
    // nothing; the request then finds out for itself.
    update.satisfied = ipv4 == Route::out || ipv6 == Route::out || (ipv4 == Route::unknown && ipv6 == Route::unknown);
    update.local = update.local || update.satisfied;
    return update;
}

std::optional<QList<NetworkPath::InterfaceAddress>> LinuxNetworkPath::interfaceAddresses() const
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    QList<InterfaceAddress> entries;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress address;
        address.name = QString::fromLocal8Bit(entry->ifa_name);
        address.isUp = entry->ifa_flags & IFF_UP;
        address.isRunning = entry->ifa_flags & IFF_RUNNING;
        address.isPointToPoint = entry->ifa_flags & IFF_POINTOPOINT;
        if (entry->ifa_addr) {
            const int family = entry->ifa_addr->sa_family;
            address.family = family == AF_INET ? InterfaceAddress::Family::ipv4
                : family == AF_INET6           ? InterfaceAddress::Family::ipv6
                                               : InterfaceAddress::Family::other;
            address.hostText = numericHost(entry->ifa_addr);
        }
        entries.append(address);
    }
    freeifaddrs(list);
    return entries;
}
