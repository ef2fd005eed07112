#include "platform/linux/LinuxNetworkPath.h"
#include "support/TestEnvironment.h"
#include "system/IsolatedNetwork.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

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

} // namespace

// The real path in a namespace whose one link, with the default route, is the
// way out: it reports the link going down, its carrier going, and both coming
// back, as they happen.
TEST(LinuxNetworkPathNamespaceTest, FollowsTheLinkItsCarrierAndTheDefaultRoute)
{
    IsolatedNetwork network;
    if (!network.create()) {
        if (network.namespacesUnavailable())
            GTEST_SKIP() << network.problem().toStdString();
        FAIL() << network.problem().toStdString();
    }
    InsideNamespace inside(network.name());
    ASSERT_TRUE(inside.isInside()) << "could not enter the namespace";

    std::optional<NetworkPath::Update> last;
    LinuxNetworkPath path;
    path.start([&](const NetworkPath::Update &update) { last = update; });
    const auto internetIs = [&](bool satisfied) {
        return waitUntil([&] { return last && last->satisfied == satisfied; }, std::chrono::seconds(20));
    };
    ASSERT_TRUE(internetIs(true)) << "the link with its default route was not seen";
    EXPECT_TRUE(last->local);

    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(false)) << "the link going down was not seen";
    EXPECT_TRUE(last->local) << "the loopback still serves this machine's own addresses";

    ASSERT_TRUE(network.bringLinkUp()) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(true)) << "the link coming back was not seen";

    // The routes stay; the carrier goes.
    ASSERT_TRUE(network.setFarEndUp(false)) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(false)) << "the carrier going was not seen";
    ASSERT_TRUE(network.setFarEndUp(true)) << network.problem().toStdString();
    ASSERT_TRUE(internetIs(true)) << "the carrier coming back was not seen";

    // Asked at once, the path answers without waiting for an event.
    ASSERT_TRUE(network.takeLinkDown()) << network.problem().toStdString();
    path.checkNow();
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->satisfied);
    path.stop();
}
