#include "platform/linux/LinuxNetworkPath.h"

#include <QNetworkInformation>
#include <QTimer>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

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

} // namespace

LinuxNetworkPath::LinuxNetworkPath(QObject *parent)
    : QObject(parent)
{
}

void LinuxNetworkPath::start(UpdateHandler handler)
{
    m_handler = std::move(handler);
    m_last.reset();
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        m_hasBackend = true;
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            &LinuxNetworkPath::evaluate, Qt::QueuedConnection);
    }
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(5000);
        connect(m_timer, &QTimer::timeout, this, &LinuxNetworkPath::evaluate);
    }
    m_timer->start();
    QTimer::singleShot(0, this, &LinuxNetworkPath::evaluate);
}

void LinuxNetworkPath::stop()
{
    m_handler = nullptr;
    if (m_timer)
        m_timer->stop();
    if (m_hasBackend && QNetworkInformation::instance())
        disconnect(QNetworkInformation::instance(), nullptr, this, nullptr);
}

void LinuxNetworkPath::evaluate()
{
    if (!m_handler)
        return;
    // Interfaces that cannot be listed count as no path, as they always have.
    const Update update = currentPath().value_or(Update { false, false });
    if (m_last && m_last->satisfied == update.satisfied
        && m_last->usesOtherInterfaceType == update.usesOtherInterfaceType)
        return;
    m_last = update;
    m_handler(update);
}

std::optional<NetworkPath::Update> LinuxNetworkPath::currentPath() const
{
    const bool hasBackend = m_hasBackend && QNetworkInformation::instance();
    const auto listed = interfaceAddresses();
    if (!listed && !hasBackend)
        return std::nullopt;
    const auto entries = listed.value_or(QList<InterfaceAddress>());
    Update update;
    bool anyUsable = false;
    for (const InterfaceAddress &entry : entries) {
        if (!entry.isUp || !entry.isRunning)
            continue;
        if (!isWiredWirelessOrLoopback(entry) || entry.isPointToPoint)
            update.usesOtherInterfaceType = true;
        if (entry.name != QLatin1String("lo") && entry.family != InterfaceAddress::Family::none)
            anyUsable = true;
    }
    if (hasBackend) {
        const auto reachability = QNetworkInformation::instance()->reachability();
        update.satisfied = reachability == QNetworkInformation::Reachability::Online
            || reachability == QNetworkInformation::Reachability::Site
            || reachability == QNetworkInformation::Reachability::Unknown;
    } else {
        update.satisfied = anyUsable;
    }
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
            if (family == AF_INET || family == AF_INET6) {
                char host[NI_MAXHOST] = {};
                const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
                if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                    address.hostText = QString::fromLatin1(host);
            }
        }
        entries.append(address);
    }
    freeifaddrs(list);
    return entries;
}
