#include "core/NetworkMonitor.h"

#include "support/FakeNetworkPath.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Entry = NetworkPath::InterfaceAddress;
using Family = Entry::Family;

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
    for (const Case &c : cases)
        EXPECT_EQ(!NetworkMonitor::vpnInterfaces(c.entries).isEmpty(), c.vpn) << c.what;
}

TEST(NetworkMonitorTest, CreationChecksOnceAndPathUpdatesDecideAfterwards)
{
    LogCapture log;
    auto path = std::make_shared<FakeNetworkPath>();
    path->interfaces = QList<Entry> { entry("ppp0", true, true, false) };
    NetworkMonitor monitor(path);
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_TRUE(monitor.isVPNActive());
    EXPECT_TRUE(log.contains(QStringLiteral("🔒 [Network] VPN interfaces detected: ppp0")));

    // A path over no tunnel-type interface ends the VPN state without a scan.
    path->sendUpdate({ false, false });
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_FALSE(monitor.isVPNActive());
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Status: connected=false, vpn=false")));

    path->sendUpdate({ true, true });
    EXPECT_TRUE(monitor.isVPNActive());
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Status: connected=true, vpn=true")));

    path->interfaces = std::nullopt; // the interface list cannot be read
    path->sendUpdate({ true, true });
    EXPECT_FALSE(monitor.isVPNActive());
}

} // namespace
