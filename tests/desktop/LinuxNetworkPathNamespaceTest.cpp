#include "core/NetworkMonitor.h"
#include "platform/linux/LinuxNetworkPath.h"
#include "support/TestEnvironment.h"
#include "system/IsolatedNetwork.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Moves this thread (the main thread, where the path runs) into a network
// namespace for as long as it lives, and back on every way out.
class InsideNamespace final
{
public:
    explicit InsideNamespace(const QString &name)
        : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        const int target = ::open(QByteArray("/run/netns/" + name.toLocal8Bit()).constData(), O_RDONLY | O_CLOEXEC);
        m_inside = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            ::close(target);
    }
    ~InsideNamespace()
    {
        if (m_inside && ::setns(m_home, CLONE_NEWNET) != 0) {
            // Every later test would run in a namespace about to be deleted.
            std::fprintf(stderr, "could not return to the test's own network namespace\n");
            std::abort();
        }
        if (m_home >= 0)
            ::close(m_home);
    }
    InsideNamespace(const InsideNamespace &) = delete;
    InsideNamespace &operator=(const InsideNamespace &) = delete;

    bool isInside() const { return m_inside; }

private:
    int m_home = -1;
    bool m_inside = false;
};

// A tun device as OpenVPN makes one (a tap device in its bridging mode), in
// the namespace of the calling thread: there, with carrier, for as long as
// this process holds it.
class TunDevice final
{
public:
    explicit TunDevice(const char *name, short mode = IFF_TUN)
        : m_fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC))
    {
        ifreq request {};
        request.ifr_flags = static_cast<short>(mode | IFF_NO_PI);
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (m_fd >= 0 && ::ioctl(m_fd, TUNSETIFF, &request) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TunDevice()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TunDevice(const TunDevice &) = delete;
    TunDevice &operator=(const TunDevice &) = delete;

    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// While it lives, the process can open no more file descriptors: every
// descriptor below the limit is taken, as when a program has used them all.
class NoDescriptorsLeft final
{
public:
    NoDescriptorsLeft()
    {
        // A new descriptor is the lowest free one.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0 || ::getrlimit(RLIMIT_NOFILE, &m_previous) != 0) {
            if (lowestFree >= 0)
                ::close(lowestFree);
            return;
        }
        ::close(lowestFree);
        rlimit none = m_previous;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_inPlace = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~NoDescriptorsLeft()
    {
        if (m_inPlace)
            ::setrlimit(RLIMIT_NOFILE, &m_previous);
    }
    NoDescriptorsLeft(const NoDescriptorsLeft &) = delete;
    NoDescriptorsLeft &operator=(const NoDescriptorsLeft &) = delete;

    // True when a new descriptor is refused.
    bool isInPlace() const
    {
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        return m_inPlace && probe < 0 && errno == EMFILE;
    }

private:
    rlimit m_previous {};
    bool m_inPlace = false;
};

// The real path, started inside an isolated network, with the last path it
// reported.
class LinuxNetworkPathNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!network.create()) {
            if (network.namespacesUnavailable())
                GTEST_SKIP() << network.problem().toStdString();
            FAIL() << network.problem().toStdString();
        }
        inside = std::make_unique<InsideNamespace>(network.name());
        ASSERT_TRUE(inside->isInside()) << "could not enter the namespace";
    }

    void TearDown() override { path.stop(); }

    void start()
    {
        path.start([&](const NetworkPath::Update &update) { last = update; });
    }

    bool internetIs(bool satisfied)
    {
        return waitUntil([&] { return last && last->satisfied == satisfied; }, std::chrono::seconds(20));
    }

    IsolatedNetwork network;
    std::unique_ptr<InsideNamespace> inside;
    LinuxNetworkPath path;
    std::optional<NetworkPath::Update> last;
};

} // namespace

// The real path in a namespace whose one link, with the default route, is the
// way out: it reports the link going down, its carrier going, and both coming
// back, as they happen.
TEST_F(LinuxNetworkPathNamespaceTest, FollowsTheLinkItsCarrierAndTheDefaultRoute)
{
    start();
    ASSERT_TRUE(internetIs(true)) << "the link with its default route was not seen";

    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(false)) << "the link going down was not seen";
    EXPECT_EQ(path.reaches(QHostAddress(QHostAddress::LocalHost)), true) << "the loopback still serves its own";
    EXPECT_EQ(path.reaches(network.hostAddress()), false);

    ASSERT_TRUE(network.bringLinkUp()) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(true)) << "the link coming back was not seen";

    // The routes stay; the carrier goes.
    ASSERT_TRUE(network.setFarEndUp(false)) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(false)) << "the carrier going was not seen";
    ASSERT_TRUE(network.setFarEndUp(true)) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(true)) << "the carrier coming back was not seen";

    // A policy rule that turns every lookup away changes no route.
    ASSERT_TRUE(network.ipInside({ "rule", "add", "priority", "100", "unreachable" }))
        << network.problem().toStdString();
    ASSERT_TRUE(internetIs(false)) << "the rule was not seen";
    ASSERT_TRUE(network.ipInside({ "rule", "del", "priority", "100" })) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(true)) << "the rule going was not seen";

    // Asked at once, the path answers without waiting for an event.
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    path.checkNow();
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->satisfied);
}

// A relay on the local network: its address is reached over its link alone,
// not over the loopback that stays up, and its link coming back without a
// way to the internet is reported to whoever follows it.
TEST_F(LinuxNetworkPathNamespaceTest, AnAddressOnTheLocalNetworkIsReachedOverItsLinkAlone)
{
    ASSERT_TRUE(network.addPrivateAddresses()) << network.problem().toStdString();
    const QHostAddress relay = network.privateHostAddress();
    start();
    ASSERT_TRUE(internetIs(true));
    EXPECT_EQ(path.reaches(relay), true);
    path.follow({ relay });

    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return last && !last->satisfied && last->reachable.isEmpty(); }, std::chrono::seconds(20)))
        << "the link going down was not reported";
    EXPECT_EQ(path.reaches(relay), false) << "the loopback is up, but does not lead there";
    EXPECT_EQ(path.reaches(QHostAddress(QHostAddress::LocalHost)), true);
    EXPECT_EQ(path.reaches(network.privateNamespaceAddress()), true) << "this machine's own address never leaves it";

    ASSERT_TRUE(network.bringLinkUpWithoutDefaultRoute()) << network.problem().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return last && last->reachable == QList<QHostAddress> { relay }; }, std::chrono::seconds(20)))
        << "the relay's network coming back was not reported";
    EXPECT_FALSE(last->satisfied) << "there is still no way to the internet";
    EXPECT_EQ(path.reaches(relay), true);
}

// Asked while the kernel's messages of a change still wait to be read, the
// path reads them first and announces the change: an address that came back
// is not taken in as handed over without a word, and one that went is not
// found gone before its going is told.
TEST_F(LinuxNetworkPathNamespaceTest, WhatTheKernelHasToldIsAnnouncedBeforeTheRoutesAreAsked)
{
    ASSERT_TRUE(network.addPrivateAddresses()) << network.problem().toStdString();
    const QHostAddress relay = network.privateHostAddress();
    start();
    ASSERT_TRUE(internetIs(true));
    (void)path.follow({ relay });
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return last && !last->satisfied && last->reachable.isEmpty(); }, std::chrono::seconds(20)))
        << "the link going down was not reported";

    // Back while the event loop stands still: its messages wait unread when
    // a second wait follows another address.
    ASSERT_TRUE(network.bringLinkUpWithoutDefaultRoute()) << network.problem().toStdString();
    (void)path.follow({ relay, network.privateNamespaceAddress() });
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->reachable.contains(relay)) << "the relay came back unannounced";
    drainEvents();
    ASSERT_TRUE(last->reachable.contains(relay));

    // Gone again while the event loop stands still.
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    EXPECT_EQ(path.reaches(relay), false);
    EXPECT_FALSE(last->reachable.contains(relay)) << "the relay was found gone before its going was told";
}

// A relay on a local network without a way to the internet, as the monitor
// over the real path sees it: each wait for it is told when its link comes
// back, the second and third as the first, though the internet never changes.
TEST_F(LinuxNetworkPathNamespaceTest, EveryOutageOfARelayOnTheLocalNetworkEndsWithItsAddressAnnounced)
{
    ASSERT_TRUE(network.addPrivateAddresses()) << network.problem().toStdString();
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(network.bringLinkUpWithoutDefaultRoute()) << network.problem().toStdString();
    const NetworkMonitor::Destination relay { { network.privateHostAddress() } };
    NetworkMonitor monitor(std::make_shared<LinuxNetworkPath>());
    ASSERT_TRUE(waitUntil([&] { return monitor.isKnown(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(monitor.isConnected());
    // The kernel marks a link running (its operational state) some time after
    // the link is set up, later still on a busy machine: until then the relay
    // is rightly out of reach.
    EXPECT_TRUE(waitUntil([&] { return monitor.reaches(relay); }, std::chrono::seconds(20)))
        << "the relay on the local network was never found in reach";

    for (int outage = 1; outage <= 3; ++outage) {
        SCOPED_TRACE(outage);
        ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
        // As a dictation's wait does: it finds the relay out of reach (once
        // the kernel has marked the link no longer running) and follows it.
        ASSERT_TRUE(waitUntil([&] { return !monitor.reaches(relay); }, std::chrono::seconds(20)))
            << "the relay stayed in reach after its link went down";
        NetworkMonitor::Following following = monitor.follow(relay);
        bool announced = false;
        const QMetaObject::Connection connection = QObject::connect(
            &monitor, &NetworkMonitor::reachabilityChanged, [&] { announced = announced || monitor.reaches(relay); });

        ASSERT_TRUE(network.bringLinkUpWithoutDefaultRoute()) << network.problem().toStdString();
        const bool seen = waitUntil([&] { return announced; }, std::chrono::seconds(20));
        QObject::disconnect(connection);
        ASSERT_TRUE(seen) << "the relay's link came back unannounced";
        EXPECT_FALSE(monitor.isConnected());
    }
}

// A full tunnel (OpenVPN with persist-tun, wg-quick) keeps its device and the
// default route through it after the link under it is gone: the internet is
// there only while that link is. The tunnel is there before the path starts,
// or made while it runs, when its kind is known from netlink's messages alone.
class FullTunnelTest : public LinuxNetworkPathNamespaceTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool madeAfterTheStart() const { return GetParam(); }

    // The tunnel's device, its address, and the default route into it.
    void makeTunnel()
    {
        // This kernel may have no IP-in-IP or GRE; a tun device is OpenVPN's own.
        tunnel = std::make_unique<TunDevice>("tun0");
        ASSERT_TRUE(tunnel->isOpen()) << "could not make a tun device: " << std::strerror(errno);
        ASSERT_TRUE(network.ipInside({ "address", "add", "10.8.0.2/32", "dev", "tun0" }))
            << network.problem().toStdString();
        ASSERT_TRUE(network.ipInside({ "link", "set", "tun0", "up" })) << network.problem().toStdString();
        ASSERT_TRUE(network.ipInside({ "route", "replace", "default", "dev", "tun0" }))
            << network.problem().toStdString();
    }

    std::unique_ptr<TunDevice> tunnel;
};

TEST_P(FullTunnelTest, ThroughAFullTunnelTheInternetIsThereOnlyWhileALinkUnderItIs)
{
    if (madeAfterTheStart()) {
        start();
        ASSERT_TRUE(internetIs(true));
        ASSERT_NO_FATAL_FAILURE(makeTunnel());
        ASSERT_TRUE(waitUntil([&] { return last && last->usesOtherInterfaceType; }, std::chrono::seconds(20)))
            << "the tunnel coming up was not seen";
    } else {
        ASSERT_NO_FATAL_FAILURE(makeTunnel());
        start();
    }
    ASSERT_TRUE(internetIs(true)) << "a tunnel over a link that is up";
    EXPECT_TRUE(last->usesOtherInterfaceType);

    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(false)) << "the tunnel's default route was taken at its word";
    const auto interfaces = path.interfaceAddresses();
    ASSERT_TRUE(interfaces);
    const bool tunnelIsUp = std::any_of(interfaces->cbegin(), interfaces->cend(), [](const auto &entry) {
        return entry.name == QLatin1String("tun0") && entry.isUp && entry.isRunning && entry.isTunnel;
    });
    EXPECT_TRUE(tunnelIsUp) << "the tunnel stays up, as a VPN keeps it";

    ASSERT_TRUE(network.bringLinkUpWithoutDefaultRoute()) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(true)) << "the link under the tunnel came back";
}

INSTANTIATE_TEST_SUITE_P(
    LinuxNetworkPathNamespaceTest, FullTunnelTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? std::string("MadeWhileThePathRuns") : std::string("ThereBeforeThePathStarts");
    });

// More changes than the socket's buffer holds: the kernel drops the rest and
// says so. The path looks again, and asks for the links again, so that a
// tunnel whose every message was dropped is still told by its kind.
TEST_F(LinuxNetworkPathNamespaceTest, AfterTheKernelDroppedMessagesThePathAndTheLinksAreRightAgain)
{
    start();
    ASSERT_TRUE(internetIs(true));
    auto *notifier = path.findChild<QSocketNotifier *>();
    ASSERT_TRUE(notifier) << "the path has no netlink socket";
    // The kernel's smallest: room for a message or two.
    const int smallest = 0;
    ASSERT_EQ(
        ::setsockopt(static_cast<int>(notifier->socket()), SOL_SOCKET, SO_RCVBUFFORCE, &smallest, sizeof smallest), 0)
        << std::strerror(errno);

    // Made while the event loop stands still: a flood of address changes
    // fills the buffer, and what comes after it is dropped.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile batch(folder.filePath(QStringLiteral("addresses")));
    ASSERT_TRUE(batch.open(QIODevice::WriteOnly));
    for (int i = 0; i < 256; ++i)
        batch.write(QStringLiteral("address add 10.79.0.%1/32 dev lo\n").arg(i).toLatin1());
    batch.close();
    ASSERT_TRUE(network.ipInside({ QStringLiteral("-batch"), batch.fileName() })) << network.problem().toStdString();
    TunDevice tunnel("tun0");
    ASSERT_TRUE(tunnel.isOpen()) << "could not make a tun device: " << std::strerror(errno);
    ASSERT_TRUE(network.ipInside({ "address", "add", "10.8.0.2/32", "dev", "tun0" }))
        << network.problem().toStdString();
    ASSERT_TRUE(network.ipInside({ "link", "set", "tun0", "up" })) << network.problem().toStdString();
    ASSERT_TRUE(network.ipInside({ "route", "replace", "default", "dev", "tun0" })) << network.problem().toStdString();
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();

    ASSERT_TRUE(internetIs(false)) << "the tunnel, with nothing under it, was taken for a way out";
    EXPECT_TRUE(last->usesOtherInterfaceType);
    const auto interfaces = path.interfaceAddresses();
    ASSERT_TRUE(interfaces);
    EXPECT_TRUE(std::any_of(interfaces->cbegin(), interfaces->cend(), [](const auto &entry) {
        return entry.name == QLatin1String("tun0") && entry.isTunnel;
    })) << "the tunnel's kind was lost with its messages";
}

// Route changes arriving faster than they are read: the path reads them a
// bounded number at a time, and the event loop serves its other work between.
TEST_F(LinuxNetworkPathNamespaceTest, AFloodOfRouteChangesIsReadOverSeveralTurnsOfTheEventLoop)
{
    start();
    ASSERT_TRUE(internetIs(true));
    auto *notifier = path.findChild<QSocketNotifier *>();
    ASSERT_TRUE(notifier) << "the path has no netlink socket";
    const int socket = static_cast<int>(notifier->socket());
    const auto backlog = [socket] {
        char byte = 0;
        for (;;) {
            if (::recv(socket, &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT) >= 0)
                return true;
            // An overrun is reported once, ahead of what is still queued.
            if (errno != ENOBUFS && errno != EINTR)
                return false;
        }
    };

    // Made while the event loop stands still, so that all of it waits.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile batch(folder.filePath(QStringLiteral("routes")));
    ASSERT_TRUE(batch.open(QIODevice::WriteOnly));
    for (int i = 0; i < 16 * LinuxNetworkPath::netlinkMessagesPerWakeUp; ++i)
        batch.write(QStringLiteral("route add 10.78.%1.%2/32 via %3\n")
                        .arg(i / 256)
                        .arg(i % 256)
                        .arg(network.hostAddress().toString())
                        .toLatin1());
    batch.close();
    ASSERT_TRUE(network.ipInside({ QStringLiteral("-batch"), batch.fileName() })) << network.problem().toStdString();
    ASSERT_TRUE(backlog());

    // Connected after the path's own reading, so run after it.
    QObject context;
    int wakeUps = 0;
    std::optional<bool> backlogAfterTheFirstWakeUp;
    std::optional<bool> backlogWhenTheTimerRan;
    QObject::connect(notifier, &QSocketNotifier::activated, &context, [&] {
        if (++wakeUps > 1)
            return;
        backlogAfterTheFirstWakeUp = backlog();
        QTimer::singleShot(0, &context, [&] { backlogWhenTheTimerRan = backlog(); });
    });
    ASSERT_TRUE(waitUntil([&] { return !backlog(); }, std::chrono::seconds(20)));
    EXPECT_EQ(backlogAfterTheFirstWakeUp, true) << "the whole backlog was read in one go";
    EXPECT_GT(wakeUps, 1);
    EXPECT_EQ(backlogWhenTheTimerRan, true) << "a timer due after the first wake-up waited for the whole backlog";

    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(false)) << "the path stopped following the link";
}

// A tunnel's device made a bridge's port (OpenVPN's tap in its bridging mode)
// keeps its kind: the bridge's own messages about its ports, which do not
// carry it, are not taken for the device's.
TEST_F(LinuxNetworkPathNamespaceTest, ATunnelThatJoinsOrLeavesABridgeIsStillATunnel)
{
    TunDevice tap("tap0", IFF_TAP);
    ASSERT_TRUE(tap.isOpen()) << "could not make a tap device: " << std::strerror(errno);
    ASSERT_TRUE(network.ipInside({ "link", "add", "br0", "type", "bridge" })) << network.problem().toStdString();
    start();
    ASSERT_TRUE(internetIs(true));
    const auto tapIsATunnel = [&] {
        const auto interfaces = path.interfaceAddresses();
        return interfaces && std::any_of(interfaces->cbegin(), interfaces->cend(), [](const auto &entry) {
            return entry.name == QLatin1String("tap0") && entry.isTunnel;
        });
    };
    ASSERT_TRUE(tapIsATunnel());

    for (const QStringList &change :
        { QStringList { "link", "set", "tap0", "master", "br0" }, QStringList { "link", "set", "tap0", "nomaster" } }) {
        SCOPED_TRACE(change.join(QLatin1Char(' ')).toStdString());
        ASSERT_TRUE(network.ipInside(change)) << network.problem().toStdString();
        path.checkNow();
        EXPECT_TRUE(tapIsATunnel());
    }
}

// The interfaces cannot be listed for a moment (no file descriptor left):
// the path reports no way out, looks again soon, and reports the way out as
// soon as they can be listed again, without any change for netlink to tell.
// With nothing failing, no timer of it runs.
TEST_F(LinuxNetworkPathNamespaceTest, AfterTheInterfacesCouldNotBeListedItLooksAgainUntilTheyCanBe)
{
    start();
    ASSERT_TRUE(internetIs(true));
    const auto timersRunning = [&] {
        const QList<QTimer *> timers = path.findChildren<QTimer *>();
        return std::count_if(timers.cbegin(), timers.cend(), [](const QTimer *timer) { return timer->isActive(); });
    };
    EXPECT_EQ(timersRunning(), 0) << "an idle path with a way out keeps a timer";

    {
        const NoDescriptorsLeft exhausted;
        ASSERT_TRUE(exhausted.isInPlace()) << "descriptors are still given out";
        path.checkNow();
        EXPECT_FALSE(path.interfaceAddresses().has_value()) << "the interfaces were listed all the same";
        EXPECT_EQ(timersRunning(), 1) << "nothing is to look again";
    }
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->satisfied) << "interfaces that cannot be listed count as no way out";

    ASSERT_TRUE(internetIs(true)) << "the path was not looked at again";
    drainEvents();
    EXPECT_EQ(timersRunning(), 0) << "it goes on looking once the interfaces are listed";
}
