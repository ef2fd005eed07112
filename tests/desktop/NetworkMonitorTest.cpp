/*
 * Tests NetworkMonitor, which combines NetworkPath updates with the interface list to track
 * connectivity, VPN state and whether particular destinations can be reached. Each test builds a
 * FakeNetworkPath that is shared with the monitor and drives it by hand. As used here, interfaces
 * is what the interface list returns, current is what a check reads, sendUpdate pushes an update,
 * checks counts the checks made, and followed lists the addresses the monitor asked to watch. The
 * tests write an update as { internet reached, tunnel-type path, reachable addresses }. The static
 * helpers vpnInterfaces, isLocalAddress and destinationOf are checked as pure functions over
 * tables of cases.
 */
#include "core/NetworkMonitor.h"

#include "support/FakeNetworkPath.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Entry = NetworkPath::InterfaceAddress;
using Family = Entry::Family;

// Builds one interface entry. A null host leaves hostText unset, which models an address that has
// no text form.
Entry entry(const char *name, bool up, bool running, bool pointToPoint, Family family = Family::none,
    const char *host = nullptr)
{
    Entry e;
    e.name = QString::fromLatin1(name);
    e.isUp = up;
    e.isRunning = running;
    e.isPointToPoint = pointToPoint;
    e.family = family;
    if (host)
        e.hostText = QString::fromLatin1(host);
    return e;
}

TEST(NetworkMonitorTest, TunnelRulesDecideWhatCountsAsAVPN)
{
    struct Case
    {
        const char *what;
        QList<Entry> entries;
        bool vpn;
    };
    const QList<Case> cases {
        { "ppp0 up and running, no address", { entry("ppp0", true, true, false) }, true },
        { "ipsec0 up but not running", { entry("ipsec0", true, false, false) }, false },
        { "tun0 with link-local and loopback addresses only",
            { entry("tun0", true, true, true, Family::ipv6, "fe80::1"),
                entry("tun0", true, true, true, Family::ipv6, "::1") },
            false },
        { "tun0 with a private IPv4 address",
            { entry("tun0", true, true, true, Family::ipv6, "fe80::1"),
                entry("tun0", true, true, true, Family::ipv4, "10.8.0.2") },
            true },
        { "utun3 with a private IPv4 address", { entry("utun3", true, true, true, Family::ipv4, "10.8.0.2") }, true },
        { "wg0 with a global IPv6 address", { entry("wg0", true, true, true, Family::ipv6, "fd00::2") }, true },
        { "tun0 not point-to-point", { entry("tun0", true, true, false, Family::ipv4, "10.8.0.2") }, false },
        { "tun0 with a 169.254 address", { entry("tun0", true, true, true, Family::ipv4, "169.254.3.1") }, false },
        { "tun0 with a 127 address", { entry("tun0", true, true, true, Family::ipv4, "127.0.0.2") }, false },
        { "tun0 whose address has no text", { entry("tun0", true, true, true, Family::ipv4) }, false },
        { "tun0 with another address family", { entry("tun0", true, true, true, Family::other, "x") }, false },
        { "tun0 not running", { entry("tun0", true, false, true, Family::ipv4, "10.8.0.2") }, false },
        { "names match case-sensitively", { entry("PPP0", true, true, false) }, false },
        { "ordinary interfaces", { entry("eth0", true, true, false, Family::ipv4, "10.0.0.5") }, false },
    };
    // vpnInterfaces returns the matching interfaces, and a non-empty list is what counts as a VPN.
    for (const Case &c : cases)
        EXPECT_EQ(!NetworkMonitor::vpnInterfaces(c.entries).isEmpty(), c.vpn) << c.what;
}

TEST(NetworkMonitorTest, CreationChecksOnceAndPathUpdatesDecideAfterwards)
{
    // The log capture is created before the monitor so that the message written during
    // construction is caught.
    LogCapture log;
    auto path = std::make_shared<FakeNetworkPath>();
    path->interfaces = QList<Entry> { entry("ppp0", true, true, false) };
    // The constructor reads the interface list once, finds ppp0, and names it in the log.
    NetworkMonitor monitor(path);
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_TRUE(monitor.isVPNActive());
    EXPECT_TRUE(log.contains(QStringLiteral("🔒 [Network] VPN interfaces detected: ppp0")));

    // A path over no tunnel-type interface ends the VPN state without a scan.
    path->sendUpdate({ false, false });
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_FALSE(monitor.isVPNActive());
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Status: connected=false, vpn=false")));

    // With the tunnel flag true, ppp0 in the interface list makes the VPN active again.
    path->sendUpdate({ true, true });
    EXPECT_TRUE(monitor.isVPNActive());
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Status: connected=true, vpn=true")));

    // When the tunnel flag is set but the list cannot be read, no VPN is reported.
    path->interfaces = std::nullopt; // the interface list cannot be read
    path->sendUpdate({ true, true });
    EXPECT_FALSE(monitor.isVPNActive());
}

TEST(NetworkMonitorTest, UntilThePathReportsTheStateIsUnknownAndACheckAsksForIt)
{
    auto path = std::make_shared<FakeNetworkPath>();
    // The monitor does not take this report at construction, so the state stays unknown until a
    // check.
    path->current = NetworkPath::Update { false, false, {} };
    NetworkMonitor monitor(path);
    EXPECT_FALSE(monitor.isKnown());
    // Until a report arrives, the monitor tells observers it is connected.
    EXPECT_TRUE(monitor.isConnected()) << "observers read connected until the first report";

    int reachability = 0;
    QObject::connect(&monitor, &NetworkMonitor::reachabilityChanged, [&]() { ++reachability; });
    // One checkNow makes exactly one path check, makes the state known, and signals once because
    // the state moved from the assumed connected to not connected.
    monitor.checkNow();
    EXPECT_EQ(path->checks, 1);
    EXPECT_TRUE(monitor.isKnown());
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_FALSE(monitor.reaches(NetworkMonitor::Destination::internet()));
    EXPECT_EQ(reachability, 1);

    // Asking again while nothing changed publishes nothing.
    monitor.checkNow();
    EXPECT_EQ(reachability, 1);
}

TEST(NetworkMonitorTest, ALocalDestinationIsReachedWhenThePathReachesOneOfItsAddresses)
{
    using Destination = NetworkMonitor::Destination;
    const QHostAddress relay(QStringLiteral("10.77.0.2"));
    const QHostAddress relayIPv6(QStringLiteral("fd00::2"));
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    const Destination both { { relay, relayIPv6 } };
    auto path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor(path);
    struct Case
    {
        const char *what;
        NetworkPath::Update update;
        bool internet;
        bool local; // `both`
    };
    // A local destination counts as reached when any one of its addresses is in the update's
    // reachable list. Reaching the internet reaches every destination, and isConnected follows the
    // internet flag alone.
    const QList<Case> cases {
        { "only the loopback", { false, false, { loopback } }, false, false },
        { "one address of two", { false, false, { loopback, relayIPv6 } }, false, true },
        { "the internet, whatever the path says of the addresses", { true, false, {} }, true, true },
    };
    for (const Case &c : cases) {
        path->sendUpdate(c.update);
        EXPECT_EQ(monitor.reaches(Destination::internet()), c.internet) << c.what;
        EXPECT_EQ(monitor.reaches(both), c.local) << c.what;
        EXPECT_EQ(monitor.isConnected(), c.internet) << c.what;
    }
    // A path that cannot tell leaves it to the request.
    path->current.reset();
    EXPECT_TRUE(monitor.reaches(both));
}

TEST(NetworkMonitorTest, AFollowedDestinationPublishesEveryChangeOfItsAddressesUntilItsLastFollowerGoes)
{
    using Destination = NetworkMonitor::Destination;
    const QHostAddress relay(QStringLiteral("10.77.0.2"));
    const QHostAddress other(QStringLiteral("192.168.5.5"));
    auto path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor(path);
    // This first update is sent before the counter is connected, so it is not counted.
    path->sendUpdate({ false, false, {} });
    int reachability = 0;
    QObject::connect(&monitor, &NetworkMonitor::reachabilityChanged, [&]() { ++reachability; });

    {
        // This follower is released at the end of the block, and it never adds anything to
        // followed.
        const NetworkMonitor::Following internet = monitor.follow(Destination::internet());
        EXPECT_TRUE(path->followed.isEmpty()) << "the internet's changes are published anyway";
    }
    NetworkMonitor::Following first = monitor.follow(Destination { { relay } });
    NetworkMonitor::Following second = monitor.follow(Destination { { relay } });
    // Two followers of the same address register it with the path only once.
    EXPECT_EQ(path->followed, QList<QHostAddress> { relay });

    // A change to an address that nobody follows emits no signal. The relay appearing, and later
    // disappearing, each emit one.
    path->sendUpdate({ false, false, { other } });
    EXPECT_EQ(reachability, 0) << "an address nobody follows";
    path->sendUpdate({ false, false, { other, relay } });
    EXPECT_EQ(reachability, 1);
    path->sendUpdate({ false, false, {} });
    EXPECT_EQ(reachability, 2);

    first.reset();
    NetworkMonitor::Following moved = std::move(second);
    // Resetting a moved-from follower releases nothing, so the moved one still holds the
    // registration.
    second.reset();
    EXPECT_EQ(path->followed, QList<QHostAddress> { relay }) << "one follower is left";
    moved.reset();
    // When the last follower goes, the address is no longer watched, and later changes to it emit
    // no signal.
    EXPECT_TRUE(path->followed.isEmpty());
    path->sendUpdate({ false, false, { relay } });
    EXPECT_EQ(reachability, 2);
}

TEST(NetworkMonitorTest, LoopbackPrivateLinkLocalAndUniqueLocalAddressesAreLocal)
{
    struct Case
    {
        const char *address;
        bool local;
    };
    const QList<Case> cases {
        { "127.0.0.1", true },
        { "127.3.2.1", true },
        { "::1", true },
        { "10.20.30.40", true },
        { "172.16.0.1", true },
        { "172.31.255.254", true },
        { "172.32.0.1", false },
        { "172.15.255.255", false },
        { "192.168.1.20", true },
        { "192.169.0.1", false },
        { "169.254.10.1", true },
        { "fe80::1", true },
        { "fd12:3456::1", true },
        { "fc00::1", true },
        { "::ffff:192.168.1.5", true },
        { "::ffff:8.8.8.8", false },
        { "8.8.8.8", false },
        { "198.51.100.1", false },
        { "100.64.0.1", false },
        { "2001:db8::1", false },
        { "2a00:1450::1", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetworkMonitor::isLocalAddress(QHostAddress(QString::fromLatin1(c.address))), c.local) << c.address;

    using Destination = NetworkMonitor::Destination;
    // destinationOf gives the internet when a lookup returns nothing or any address is non-local,
    // and a destination made of the addresses themselves only when every one of them is local.
    EXPECT_EQ(NetworkMonitor::destinationOf({}), Destination::internet()) << "a name that does not resolve";
    const QList<QHostAddress> loopback { QHostAddress(QStringLiteral("127.0.0.1")),
        QHostAddress(QStringLiteral("::1")) };
    EXPECT_EQ(NetworkMonitor::destinationOf(loopback), Destination { loopback });
    EXPECT_EQ(NetworkMonitor::destinationOf(
                  { QHostAddress(QStringLiteral("192.168.1.2")), QHostAddress(QStringLiteral("93.184.216.34")) }),
        Destination::internet());
}

} // namespace
