/*
 * Keeps connectivity, VPN and followed-address state in step with a NetworkPath. The constructor
 * starts the path with a callback into updateStatus, which records each report and emits change
 * signals. follow and the Following handle count followers per address in m_followed, and the
 * whole key set goes to the path whenever it changes. reaches() answers from the last connected
 * flag, and otherwise asks the path about each local address. The VPN flag is read from the path's
 * interface list at construction, and again only when a report says another interface type is in
 * use.
 */
#include "core/NetworkMonitor.h"

#include "platform/Platform.h"
#include "platform/SystemLog.h"

#include <QPointer>

#include <utility>

namespace {

using Entry = NetworkPath::InterfaceAddress;

// "utun" tunnels elsewhere; "tun" (OpenVPN and most userspace tunnels) and
// "wg" (WireGuard) here. All must be point-to-point with a routable address.
bool isTunnelName(const QString &name)
{
    return name.startsWith(QLatin1String("utun")) || name.startsWith(QLatin1String("tun"))
        || name.startsWith(QLatin1String("wg"));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

NetworkMonitor &NetworkMonitor::shared()
{
    // Heap-allocated with no parent and never deleted, so the shared monitor and its started path
    // are not torn down during static destruction.
    static NetworkMonitor *instance = new NetworkMonitor(Platform::servicePtr<NetworkPath>());
    return *instance;
}

NetworkMonitor::NetworkMonitor(std::shared_ptr<NetworkPath> path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    // The callback holds a QPointer, so a report that arrives after the monitor has been destroyed
    // is ignored.
    const QPointer<NetworkMonitor> self(this);
    m_path->start([self](const NetworkPath::Update &update) {
        if (self)
            self->updateStatus(update);
    });
    // VPN state is read once here, before any report arrives; m_isConnected keeps its default of
    // true until the first update.
    setVPNActive(detectVPN());
}

NetworkMonitor::~NetworkMonitor()
{
    // Pairs with the start in the constructor, so the path is stopped whenever the monitor goes
    // away.
    m_path->stop();
}

QStringList NetworkMonitor::vpnInterfaces(const QList<Entry> &entries)
{
    QStringList names;
    for (const Entry &entry : entries) {
        // ipsec and ppp interfaces need only be up and running. Tunnel names must also be
        // point-to-point and have an address that hasRoutableAddress accepts. Example: a "wg0"
        // that is up and running but has no routable address is skipped.
        const bool upAndRunning = entry.isUp && entry.isRunning;
        if (entry.name.startsWith(QLatin1String("ipsec")) || entry.name.startsWith(QLatin1String("ppp"))) {
            if (upAndRunning)
                names.append(entry.name);
        } else if (isTunnelName(entry.name)) {
            if (upAndRunning && entry.isPointToPoint && entry.hasRoutableAddress())
                names.append(entry.name);
        }
    }
    return names;
}

bool NetworkMonitor::detectVPN() const
{
    // A null or empty interface list means no VPN and logs nothing; the log line appears only when
    // at least one interface qualifies.
    const auto entries = m_path->interfaceAddresses();
    if (!entries || entries->isEmpty())
        return false;
    const QStringList names = vpnInterfaces(*entries);
    if (names.isEmpty())
        return false;
    SystemLog::write(QStringLiteral("🔒 [Network] VPN interfaces detected: ") + names.join(QStringLiteral(", ")));
    return true;
}

bool NetworkMonitor::reaches(const Destination &destination) const
{
    // While connected, every destination counts as reachable without asking the path. When not
    // connected, an internet destination has no local addresses, so the empty loop gives false.
    if (m_isConnected)
        return true;
    for (const QHostAddress &address : destination.localAddresses) {
        // A path that cannot tell leaves it to the request to find out.
        if (m_path->reaches(address).value_or(true))
            return true;
    }
    return false;
}

void NetworkMonitor::checkNow()
{
    m_path->checkNow();
}

bool NetworkMonitor::isLocalAddress(const QHostAddress &address)
{
    bool isMappedIPv4 = false;
    const quint32 mapped = address.toIPv4Address(&isMappedIPv4);
    if (isMappedIPv4 && address.protocol() == QAbstractSocket::IPv6Protocol)
        return isLocalAddress(QHostAddress(mapped));
    // Parsed once on the first call into (network, prefix length) pairs.
    static const QList<QPair<QHostAddress, int>> privateIPv4 { QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")) };
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast() || address.isSiteLocal())
        return true;
    for (const auto &subnet : privateIPv4) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

NetworkMonitor::Destination NetworkMonitor::destinationOf(const QList<QHostAddress> &addresses)
{
    // An empty list counts as the internet, not as a local destination.
    if (addresses.isEmpty())
        return Destination::internet();
    for (const QHostAddress &address : addresses) {
        if (!isLocalAddress(address))
            return Destination::internet();
    }
    return Destination { addresses };
}

NetworkMonitor::Following NetworkMonitor::follow(const Destination &destination)
{
    Following following;
    // For the internet the handle stays empty, so its reset and destructor do nothing.
    if (!destination.isLocal())
        return following;
    following.m_monitor = this;
    following.m_addresses = destination.localAddresses;
    // Each follow adds one per address, and the handle's reset subtracts the same list. Two
    // handles on one address keep it followed until both are gone.
    changeFollowed(following.m_addresses, 1);
    return following;
}

void NetworkMonitor::changeFollowed(const QList<QHostAddress> &addresses, int by)
{
    // Keys are taken before and after the change, so the path is called only when an address
    // starts or stops being followed, not when a count moves from 1 to 2.
    const QList<QHostAddress> before = m_followed.keys();
    for (const QHostAddress &address : addresses) {
        // A missing address reads as 0, so the first follow stores 1, and a count that falls to 0
        // or below removes the entry. An address listed twice is counted twice.
        const int count = m_followed.value(address) + by;
        if (count > 0)
            m_followed.insert(address, count);
        else
            m_followed.remove(address);
    }
    // The path receives the full key list rather than the change, and its answer overwrites
    // m_reachable; that answer is the baseline updateStatus compares the next report against.
    QList<QHostAddress> after = m_followed.keys();
    // The path compares its next report with what it counts as handed over
    // now; so must the monitor, or an address that comes back as it was last
    // announced (the same relay in a second outage) is never announced again.
    if (after != before)
        m_reachable = m_path->follow(std::move(after));
}

// The source is left with no monitor and no addresses, so only the moved-to handle later
// decrements the counts.
NetworkMonitor::Following::Following(Following &&other) noexcept
    : m_monitor(std::exchange(other.m_monitor, nullptr))
    , m_addresses(std::exchange(other.m_addresses, {}))
{
}

NetworkMonitor::Following &NetworkMonitor::Following::operator=(Following &&other) noexcept
{
    // Self-move does nothing; otherwise this handle's own follow is released before it takes over
    // the other's.
    if (this != &other) {
        reset();
        m_monitor = std::exchange(other.m_monitor, nullptr);
        m_addresses = std::exchange(other.m_addresses, {});
    }
    return *this;
}

NetworkMonitor::Following::~Following()
{
    reset();
}

void NetworkMonitor::Following::reset()
{
    // m_monitor is a QPointer, so a handle that outlives its monitor releases nothing. Clearing
    // both fields makes a second reset, or destruction after a reset, do nothing.
    if (m_monitor)
        m_monitor->changeFollowed(m_addresses, -1);
    m_monitor = nullptr;
    m_addresses.clear();
}

void NetworkMonitor::updateStatus(const NetworkPath::Update &update)
{
    const bool wasKnown = m_isKnown;
    const bool wasConnected = m_isConnected;
    // The old reachable list is kept for the comparison below while the report's list replaces it.
    const QList<QHostAddress> wasReachable = std::exchange(m_reachable, update.reachable);
    m_isKnown = true;
    if (m_isConnected != update.satisfied) {
        m_isConnected = update.satisfied;
        Q_EMIT isConnectedChanged(m_isConnected);
    }
    // The first report always emits reachabilityChanged, even when nothing differs from the
    // defaults, so listeners learn that the state is now known.
    if (!wasKnown || wasConnected != m_isConnected || wasReachable != m_reachable)
        Q_EMIT reachabilityChanged();
    // Without another interface type in the report, the VPN flag is cleared without reading the
    // interfaces. The status line is logged on every update.
    setVPNActive(update.usesOtherInterfaceType ? detectVPN() : false);
    SystemLog::write(QStringLiteral("🌐 [Network] Status: connected=%1, vpn=%2")
                         .arg(boolText(m_isConnected), boolText(m_isVPNActive)));
}

void NetworkMonitor::setVPNActive(bool active)
{
    if (m_isVPNActive == active)
        return;
    m_isVPNActive = active;
    Q_EMIT isVPNActiveChanged(active);
}
