#include "platform/linux/LinuxNetworkPath.h"

#include <QHash>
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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Without netlink's events (or without a list of the interfaces) a rescan is
// all there is, so it runs often enough for a dictation to see a network that
// went away a moment ago.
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

// One link as a link message tells it.
struct LinkOfMessage
{
    int index = 0;
    QString name;
    // IFLA_INFO_KIND: "veth", "tun", "wireguard", "ipip"...; a physical
    // device has none.
    QByteArray kind;
};

// The link an RTM_NEWLINK or RTM_DELLINK message is about; none for any
// other message or one too short to be read.
std::optional<LinkOfMessage> linkOf(const nlmsghdr *message)
{
    if ((message->nlmsg_type != RTM_NEWLINK && message->nlmsg_type != RTM_DELLINK)
        || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return std::nullopt;
    const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(message));
    // The link family's own. A bridge tells of a port joining or leaving it
    // in messages of its own family, without the port's kind: the port is
    // neither new nor gone.
    if (info->ifi_family != AF_UNSPEC)
        return std::nullopt;
    LinkOfMessage link;
    link.index = info->ifi_index;
    int length = static_cast<int>(IFLA_PAYLOAD(message));
    for (const rtattr *attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto *data = static_cast<const char *>(RTA_DATA(attribute));
        const auto size = static_cast<qsizetype>(RTA_PAYLOAD(attribute));
        if (attribute->rta_type == IFLA_IFNAME) {
            link.name = QString::fromLocal8Bit(data, qstrnlen(data, size));
        } else if (attribute->rta_type == IFLA_LINKINFO) {
            int nestedLength = static_cast<int>(size);
            for (const auto *nested = static_cast<const rtattr *>(RTA_DATA(attribute)); RTA_OK(nested, nestedLength);
                 nested = RTA_NEXT(nested, nestedLength)) {
                if (nested->rta_type != IFLA_INFO_KIND)
                    continue;
                const auto *text = static_cast<const char *>(RTA_DATA(nested));
                link.kind = QByteArray(text, qstrnlen(text, RTA_PAYLOAD(nested)));
            }
        }
    }
    return link;
}

// Every link by index, asked of the kernel on a socket of its own; none when
// it cannot be asked. Asked of the calling thread's network namespace, which
// /sys need not show.
std::optional<QHash<int, LinuxNetworkPath::Link>> dumpLinks()
{
    const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket < 0)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        ifinfomsg info;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) < 0) {
        ::close(socket);
        return std::nullopt;
    }
    QHash<int, LinuxNetworkPath::Link> links;
    std::vector<nlmsghdr> buffer(LinuxNetworkPath::netlinkBufferBytes / sizeof(nlmsghdr));
    bool done = false;
    bool failed = false;
    while (!done && !failed) {
        const ssize_t received = ::recv(socket, buffer.data(), buffer.size() * sizeof(nlmsghdr), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0) {
            failed = true;
            break;
        }
        int left = static_cast<int>(received);
        for (const nlmsghdr *message = buffer.data(); NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                failed = true;
                break;
            }
            if (const auto link = linkOf(message))
                links.insert(link->index, { link->name, link->kind });
        }
    }
    ::close(socket);
    if (failed)
        return std::nullopt;
    return links;
}

QHash<QString, QByteArray> kindsByName(const QHash<int, LinuxNetworkPath::Link> &links)
{
    QHash<QString, QByteArray> kinds;
    for (const LinuxNetworkPath::Link &link : links) {
        if (!link.name.isEmpty() && !link.kind.isEmpty())
            kinds.insert(link.name, link.kind);
    }
    return kinds;
}

bool isTunnelKind(const QByteArray &kind)
{
    // "tun" is OpenVPN's and most userspace VPNs' device (tap included);
    // "ovpn" the kernel's OpenVPN data channel.
    static const QList<QByteArray> tunnels { "tun", "wireguard", "ovpn", "ovpn-dco", "ipip", "gre", "gretap", "sit",
        "ip6tnl", "ip6gre", "ip6gretap", "vti", "vti6", "xfrm", "vxlan", "geneve" };
    return tunnels.contains(kind);
}

// IPv4 in its own family, so that it meets the interfaces' IPv4 addresses.
QHostAddress unmapped(const QHostAddress &address)
{
    bool isMappedIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isMappedIPv4);
    return isMappedIPv4 && address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(ipv4) : address;
}

bool isLinkLocal(const QString &hostText)
{
    return hostText.startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive)
        || hostText.startsWith(QLatin1String("169.254."));
}

enum class Route { out, none, unknown };

// Where the kernel would send a packet for `destination`: out from an
// interface that is up and running, or nowhere (no route, an unreachable
// route, a route from a link without carrier, from the loopback for an
// address elsewhere, or into a tunnel with no network under it).
Route routeTo(const QHostAddress &destination, const QList<NetworkPath::InterfaceAddress> &interfaces)
{
    const QHostAddress target = unmapped(destination);
    sockaddr_storage address {};
    socklen_t addressLength = 0;
    if (target.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *ipv4 = reinterpret_cast<sockaddr_in *>(&address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(9);
        ipv4->sin_addr.s_addr = htonl(target.toIPv4Address());
        addressLength = sizeof(sockaddr_in);
    } else if (target.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *ipv6 = reinterpret_cast<sockaddr_in6 *>(&address);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(9);
        const Q_IPV6ADDR bytes = target.toIPv6Address();
        std::memcpy(&ipv6->sin6_addr, bytes.c, sizeof bytes.c);
        const QString scope = target.scopeId();
        if (!scope.isEmpty()) {
            bool isNumber = false;
            const uint index = scope.toUInt(&isNumber);
            ipv6->sin6_scope_id = isNumber ? index : if_nametoindex(scope.toLocal8Bit().constData());
        }
        addressLength = sizeof(sockaddr_in6);
    } else {
        return Route::unknown;
    }
    const int socket = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Route::unknown;
    // Connecting a datagram socket sends nothing: the kernel only looks up the
    // route and picks the source address it would use.
    sockaddr_storage source {};
    socklen_t sourceLength = sizeof source;
    const bool routed = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), addressLength) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr *>(&source), &sourceLength) == 0;
    ::close(socket);
    const auto sourceText = routed ? numericHost(reinterpret_cast<const sockaddr *>(&source)) : std::nullopt;
    if (!sourceText)
        return Route::none;
    // A packet to this machine's own address never leaves it.
    if (numericHost(reinterpret_cast<const sockaddr *>(&address)) == sourceText)
        return Route::out;
    const bool underlayIsUp = std::any_of(interfaces.cbegin(), interfaces.cend(), [](const auto &entry) {
        return entry.isUp && entry.isRunning && !entry.isLoopback && !entry.isTunnel && entry.hasRoutableAddress();
    });
    for (const NetworkPath::InterfaceAddress &entry : interfaces) {
        if (entry.hostText != sourceText || !entry.isUp || !entry.isRunning)
            continue;
        if (entry.isLoopback && !target.isLoopback())
            continue;
        // A link-local source cannot leave its link.
        if (isLinkLocal(*sourceText) && !target.isLinkLocal())
            continue;
        // A tunnel keeps its routes after the network it runs over is gone.
        if (entry.isTunnel && !underlayIsUp)
            continue;
        return Route::out;
    }
    return Route::none;
}

// The route to the internet of `family`: to an address reserved for
// documentation, routed like any other address out there and never
// configured on a local network.
Route routeToTheInternet(int family, const QList<NetworkPath::InterfaceAddress> &interfaces)
{
    return routeTo(
        QHostAddress(family == AF_INET ? QStringLiteral("192.0.2.1") : QStringLiteral("2001:db8::1")), interfaces);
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
    // With events the path sleeps until the kernel has something to tell.
    if (events)
        m_timer->stop();
    else
        m_timer->start(rescanWithoutEventsMs);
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
    // What the kernel has told already and is not read yet counts, a new
    // tunnel's kind included.
    if (m_netlink >= 0)
        readNetlink();
    else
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
    // The route lookup follows the policy rules too (a VPN that routes by
    // mark adds its rules after its routes); without them a rule's change
    // waits for the next change of anything else.
    for (const int group : { RTNLGRP_IPV4_RULE, RTNLGRP_IPV6_RULE })
        ::setsockopt(socket, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group);
    m_netlink = socket;
    m_buffer.resize(netlinkBufferBytes / sizeof(nlmsghdr));
    // Subscribed first, so that a link made meanwhile is told of as well.
    learnAllLinks();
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
    m_links.reset();
    m_linksLost = false;
    m_buffer = {};
}

void LinuxNetworkPath::learnAllLinks()
{
    m_links = dumpLinks();
    m_linksLost = false;
}

void LinuxNetworkPath::readNetlink()
{
    // A burst (a link going down takes its addresses and routes with it) is
    // read in one go; a flood is read a bounded amount at a time, the socket
    // stays readable and the rest waits for the next turn of the event loop.
    // Of the messages only the links' are kept (their kinds tell tunnels);
    // for the rest it is enough that something changed: the path is looked
    // at afresh.
    bool drained = false;
    for (int read = 0; read < netlinkMessagesPerWakeUp; ++read) {
        const ssize_t received = ::recv(m_netlink, m_buffer.data(), m_buffer.size() * sizeof(nlmsghdr), MSG_DONTWAIT);
        if (received > 0) {
            learnLinks(static_cast<int>(received));
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && errno == ENOBUFS) {
            // The kernel dropped messages: a link's among them, perhaps.
            m_linksLost = true;
            continue;
        }
        drained = received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    // Asked again once what was queued before the loss is read, so that
    // nothing older comes after the answer.
    if (drained && m_linksLost)
        learnAllLinks();
    evaluate();
}

void LinuxNetworkPath::catchUp()
{
    if (m_netlink >= 0 && !m_handing)
        readNetlink();
}

void LinuxNetworkPath::learnLinks(int received)
{
    if (!m_links)
        return;
    int left = received;
    for (const nlmsghdr *message = m_buffer.data(); NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
        const auto link = linkOf(message);
        if (!link)
            continue;
        if (message->nlmsg_type == RTM_DELLINK)
            m_links->remove(link->index);
        else
            m_links->insert(link->index, { link->name, link->kind });
    }
}

void LinuxNetworkPath::evaluate()
{
    if (!m_handler)
        return;
    const std::optional<Update> path = currentPath();
    // Interfaces that cannot be listed (no descriptor or memory left for a
    // moment) count as no path, as they always have; netlink may tell of no
    // change for a long time, so the path is looked at again soon, and only
    // for as long as that lasts.
    if (m_netlink >= 0 && m_timer) {
        if (!path && !m_timer->isActive())
            m_timer->start(rescanWithoutEventsMs);
        else if (path)
            m_timer->stop();
    }
    const Update update = path.value_or(Update { false, false, {} });
    if (m_last && m_last->satisfied == update.satisfied
        && m_last->usesOtherInterfaceType == update.usesOtherInterfaceType && m_last->reachable == update.reachable)
        return;
    m_last = update;
    // The handler may stop this path; it is called last.
    const UpdateHandler handler = m_handler;
    m_handing = true;
    handler(update);
    m_handing = false;
}

std::optional<NetworkPath::Update> LinuxNetworkPath::currentPath() const
{
    const auto listed = interfaceAddresses();
    if (!listed)
        return std::nullopt;
    Update update;
    update.satisfied = false;
    for (const InterfaceAddress &entry : *listed) {
        if (entry.isUp && entry.isRunning && (!isWiredWirelessOrLoopback(entry) || entry.isPointToPoint))
            update.usesOtherInterfaceType = true;
    }
    const Route ipv4 = routeToTheInternet(AF_INET, *listed);
    const Route ipv6 = routeToTheInternet(AF_INET6, *listed);
    // A lookup the process may not make (no sockets of that kind) says
    // nothing; the request then finds out for itself.
    update.satisfied = ipv4 == Route::out || ipv6 == Route::out || (ipv4 == Route::unknown && ipv6 == Route::unknown);
    for (const QHostAddress &address : m_followed) {
        if (routeTo(address, *listed) != Route::none)
            update.reachable.append(address);
    }
    return update;
}

std::optional<bool> LinuxNetworkPath::reaches(const QHostAddress &address)
{
    catchUp();
    const auto listed = interfaceAddresses();
    if (!listed)
        return std::nullopt;
    switch (routeTo(address, *listed)) {
    case Route::out:
        return true;
    case Route::none:
        return false;
    case Route::unknown:
        break;
    }
    return std::nullopt;
}

QList<QHostAddress> LinuxNetworkPath::follow(QList<QHostAddress> addresses)
{
    // An address that changed meanwhile is announced, not taken in silently below.
    const quint64 call = ++m_follows;
    catchUp();
    // A wait that ended on that announcement has had the path follow anew:
    // its list, made after this one, holds.
    if (call != m_follows)
        return m_last ? m_last->reachable : QList<QHostAddress>();
    m_followed = std::move(addresses);
    if (!m_last)
        return {};
    // Taken as handed over; only a change from here on makes an update.
    if (const auto current = currentPath())
        m_last->reachable = current->reachable;
    return m_last->reachable;
}

std::optional<QList<NetworkPath::InterfaceAddress>> LinuxNetworkPath::interfaceAddresses() const
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    // The links as netlink has told them; asked afresh where it tells nothing.
    const QHash<QString, QByteArray> kinds = kindsByName(m_links ? *m_links : dumpLinks().value_or(QHash<int, Link>()));
    QList<InterfaceAddress> entries;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress address;
        address.name = QString::fromLocal8Bit(entry->ifa_name);
        address.isUp = entry->ifa_flags & IFF_UP;
        address.isRunning = entry->ifa_flags & IFF_RUNNING;
        address.isPointToPoint = entry->ifa_flags & IFF_POINTOPOINT;
        address.isLoopback = entry->ifa_flags & IFF_LOOPBACK;
        address.isTunnel = isTunnelKind(kinds.value(address.name));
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
