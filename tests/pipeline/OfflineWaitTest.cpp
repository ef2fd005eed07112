#include "pipeline/OrchestratorFixture.h"
#include "TranscriptionServiceTestSupport.h"
#include "core/NetworkMonitor.h"
#include "platform/CancellationError.h"
#include "support/FakeNetworkPath.h"

#include <algorithm>

using namespace std::chrono_literals;

// A dictation sent while the machine has no network waits for it, on the
// network monitor's path, up to the resource time-out of 120 s.

namespace {

const NetworkPath::Update offline { false, false };
const NetworkPath::Update online { true, false };

bool hasLineStarting(const LogCapture &log, const QString &start)
{
    const QStringList lines = log.lines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(start); });
}

// The speech-to-text client over the relay stand-in, its network monitor on a
// path the test scripts.
class OfflineRequestTest : public TranscriptionServiceFixture
{
protected:
    void SetUp() override
    {
        TranscriptionServiceFixture::SetUp();
        TranscriptionService::Dependencies dependencies;
        dependencies.deviceIdentifier = &deviceIdentifier;
        dependencies.networkMonitor = &monitor;
        service = std::make_unique<TranscriptionService>(APIConfiguration(), *dictionary, dependencies);
        path->sendUpdate(offline);
        ASSERT_FALSE(monitor.isConnected());
    }

    // Starts a request and returns once it waits for the network.
    std::shared_ptr<StartedTask<QString>> startWaiting(CancelToken token = {})
    {
        auto task = start(audioFile(), token);
        EXPECT_TRUE(waitUntil([&]() {
            return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
        }));
        return task;
    }

    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor { path };
};

} // namespace

TEST_F(OfflineRequestTest, WaitsWithoutSendingAndSendsOnceTheNetworkComesBack)
{
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("sent after the wait")));
    auto task = startWaiting();

    platform.clock().advanceBy(119s);
    drainEvents();
    EXPECT_FALSE(task->finished);
    EXPECT_TRUE(relay.requests().isEmpty()) << "nothing goes out while there is no network";
    // A path update that changes nothing keeps it waiting.
    path->sendUpdate(offline);
    drainEvents();
    EXPECT_FALSE(task->finished);

    path->sendUpdate(online);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("Sent after the wait. "));
    ASSERT_EQ(relay.requests().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Network is back after 119.0s - sending attempt 1/3")));
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network]")));
    EXPECT_TRUE(reporter().events().isEmpty());
}

TEST_F(OfflineRequestTest, StillOfflineAtTheResourceTimeOutItEndsAsTheOfflineFailure)
{
    auto task = startWaiting();
    platform.clock().advanceBy(120s - 1ms);
    drainEvents();
    EXPECT_FALSE(task->finished) << "the wait lasts the whole resource time-out";

    platform.clock().advanceBy(1ms);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    const auto error = transcriptionErrorOf(task);
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->network());
    EXPECT_EQ(error->network()->kind(), NetworkError::Kind::offline);
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Network] Attempt 1/3 - No internet connection")));
    EXPECT_TRUE(log.contains(QStringLiteral("🚫 [Network] Device is offline - aborting retries (fail fast)")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔴 [Network] FINAL FAILURE after 1 attempts: No internet connection | Type: offline")));
    ASSERT_EQ(reporter().events().size(), 1);
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("⏳ [Network] Retrying")));
}

TEST_F(OfflineRequestTest, ACancelEndsTheWaitAtOnce)
{
    CancelToken token;
    auto task = startWaiting(token);
    token.cancel();
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    EXPECT_THROW(task->rethrow(), CancellationError);
    EXPECT_EQ(platform.clock().pendingCalls(), 0U) << "the time-out is dropped with the wait";

    // The network coming back afterwards sends nothing.
    path->sendUpdate(online);
    drainEvents();
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network] FINAL FAILURE")));
    EXPECT_TRUE(reporter().events().isEmpty());
}

namespace {

// A whole dictation through the real speech-to-text client while offline.
class OfflineDictationTest : public OrchestratorFixture
{
protected:
    void SetUp() override
    {
        OrchestratorFixture::SetUp();
        relay.pointDefaultsAt(platform.defaults());
        TranscriptionService::Dependencies serviceDependencies;
        serviceDependencies.deviceIdentifier = &deviceIdentifier;
        serviceDependencies.networkMonitor = &monitor;
        dependencies.transcriptionService
            = std::make_shared<TranscriptionService>(APIConfiguration(), dictionary, serviceDependencies);
        build();
        path->sendUpdate(offline);
    }

    void dictateUntilTheWait()
    {
        startRecording();
        advance(1.0);
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitUntil([&]() {
            return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
        }));
    }

    ScopedService<Keychain> keychain { std::make_shared<FakeKeychain>() };
    RelayStandIn relay;
    DictionaryService dictionary;
    DeviceIdentifier deviceIdentifier;
    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor { path };
};

} // namespace

TEST_F(OfflineDictationTest, StaysInTranscribingWhileOfflineAndDeliversWhenTheNetworkComesBack)
{
    relay.enqueue(RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("hello again")));
    dictateUntilTheWait();

    platform.clock().advanceBy(90s);
    drainEvents();
    EXPECT_TRUE(orchestrator().isProcessingTranscription());
    EXPECT_TRUE(state->isTranscribing());
    EXPECT_TRUE(indicatorShown());
    EXPECT_EQ(transcribingStateChanges(), QList<bool> { true });
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(entries().isEmpty());

    path->sendUpdate(online);
    ASSERT_TRUE(waitForTasks());
    ASSERT_EQ(relay.requests().size(), 1);
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().status(), TranscriptionStatus::success);
    EXPECT_EQ(insertion->inserted.size(), 1);
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, false }));
}

TEST_F(OfflineDictationTest, TheCancelKeyStillCancelsWhileItWaits)
{
    dictateUntilTheWait();
    orchestrator().cancelTranscription();
    EXPECT_TRUE(orchestrator().isProcessingTranscription()) << "the first press only asks for confirmation";
    orchestrator().cancelTranscription();
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
    EXPECT_FALSE(state->isTranscribing());
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_cancel"));
    ASSERT_TRUE(waitForTasks());

    path->sendUpdate(online);
    drainEvents();
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network] FINAL FAILURE")));
}
