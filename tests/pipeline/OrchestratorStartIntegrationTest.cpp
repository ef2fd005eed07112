// A dictation's start against the real sound server: the real stream
// recorder and the real availability checker, cancelled at different moments
// of the start. Whenever the cancel comes, the microphone must end up closed
// and no recording file may be left.

#include "audio/AVAudioRecorderInputRecorder.h"
#include "audio/AudioTestSupport.h"
#include "audio/AudioToolRunner.h"
#include "audio/HALInputRecorder.h"
#include "history/HistoryService.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "pipeline/OrchestratorFixture.h"
#include "pipeline/RecordingOrchestrator.h"
#include "core/RecordingStateManager.h"
#include "platform/AppPaths.h"
#include "platform/AudioSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

// True while any input client of the sound server belongs to this process, meaning its microphone
// stream is open.
bool ownStreamOpen()
{
    const auto clients = Platform::service<AudioSystem>().inputClients();
    return std::any_of(
        clients.begin(), clients.end(), [](const AudioInputClient &client) { return client.processId == ::getpid(); });
}

// The source this process records from; none while it records nothing.
std::optional<quint32> ownStreamSource()
{
    // Returns the first client belonging to this process; its source index is what the stream
    // records from.
    for (const AudioInputClient &client : Platform::service<AudioSystem>().inputClients()) {
        if (client.processId == ::getpid())
            return client.sourceIndex;
    }
    return std::nullopt;
}

QStringList recordingsLeft()
{
    // Lists only files, so any recording left behind shows up here.
    return QDir(AppPaths::recordingsFolder()).entryList(QDir::Files);
}

// The real recorder, with a hook that runs once its start is under way (the
// stream is being opened on the recorder's worker) but before it has returned.
class HookedRecorder final : public AudioRecordingServiceProtocol
{
public:
    bool isRecording() const override { return real.isRecording(); }
    // The hook is taken with exchange, so it runs at most once and a later start does not run it
    // again.
    QCoro::Task<QString> startRecording() override
    {
        // QCoro tasks start eagerly, so the real start is already under way when the hook runs.
        QCoro::Task<QString> start = real.startRecording();
        if (const auto hook = std::exchange(whileStarting, nullptr))
            hook();
        co_return co_await std::move(start);
    }
    std::optional<QString> stopRecording() override { return real.stopRecording(); }
    void cancelRecording() override { real.cancelRecording(); }
    float getCurrentLevel() const override { return real.getCurrentLevel(); }
    std::optional<QString> recordingSource() const override { return real.recordingSource(); }

    // Public so tests can check the real recorder's state directly.
    HALInputRecorder real;
    std::function<void()> whileStarting;
};

class OrchestratorStartIntegrationTest : public RealSoundOrchestratorFixture
{
protected:
    void SetUp() override
    {
        // No transcription happens in these tests, so a fake service stands in for it.
        buildOrchestrator(recorder, std::make_shared<FakeTranscriptionService>());
        // Records each announced isRecording value; a true would mean a start that should have
        // been cancelled was announced.
        NotificationCenter::defaultCenter().addObserver(QStringLiteral("RecordingStateChanged"), &observerContext,
            [this](const QVariantMap &info) { announced.append(info.value(QStringLiteral("isRecording")).toBool()); });
    }

    std::shared_ptr<HookedRecorder> recorder = std::make_shared<HookedRecorder>();
    QObject observerContext;
    QList<bool> announced;
    LogCapture log;
};

} // namespace

// Cancels a start at three moments; after each, nothing may stay open, announced or left on disk,
// and a final start must still work.
TEST_F(OrchestratorStartIntegrationTest, ACancelAnywhereInTheStartLeavesTheMicrophoneClosed)
{
    // The first moment cancels right after the toggle; the second cancels inside the hook, while
    // the stream opens; the third queues the cancel with a zero timer, so it runs only after
    // control returns to the event loop, once the stream has opened.
    const QList<std::pair<const char *, std::function<void()>>> moments {
        { "while the microphone is checked", [this]() { orchestrator->cancelRecording(); } },
        { "while the stream opens",
            [this]() { recorder->whileStarting = [this]() { orchestrator->cancelRecording(); }; } },
        { "just after the stream opened",
            [this]() {
                recorder->whileStarting = [this]() {
                    QTimer::singleShot(0, orchestrator.get(), [this]() { orchestrator->cancelRecording(); });
                };
            } },
    };
    for (const auto &[name, cancel] : moments) {
        SCOPED_TRACE(name);
        orchestrator->toggleRecording();
        // Each moment assumes the start is still in progress when its cancel is issued.
        ASSERT_TRUE(orchestrator->isStartingRecording());
        cancel();
        ASSERT_TRUE(waitForQuiet());

        EXPECT_FALSE(orchestrator->isRecording());
        EXPECT_FALSE(orchestrator->isStartingRecording());
        EXPECT_FALSE(recorder->real.isRecording());
        // The stream's closing is polled, since the sound server reports it on its own.
        EXPECT_TRUE(waitUntil([]() { return !ownStreamOpen(); }));
        EXPECT_EQ(recordingsLeft(), QStringList());
        // No start may have been announced at any point in the loop so far.
        EXPECT_FALSE(announced.contains(true));
        EXPECT_EQ(indicator->largeWindow(), nullptr);
        // Cleared for the next moment: the first moment never set a hook, and a hook that was set
        // but never reached must not leak into the next start.
        recorder->whileStarting = nullptr;
    }

    // After all that, a start records from the microphone as usual.
    orchestrator->toggleRecording();
    ASSERT_TRUE(waitUntil([this]() { return orchestrator->isRecording(); }));
    EXPECT_TRUE(waitUntil([]() { return ownStreamOpen(); }));
    orchestrator->cancelRecording();
    ASSERT_TRUE(waitForQuiet());
    EXPECT_TRUE(waitUntil([]() { return !ownStreamOpen(); }));
    EXPECT_EQ(recordingsLeft(), QStringList());
}

TEST_F(OrchestratorStartIntegrationTest, AFourChannelMicrophoneIsRecordedByTheStreamRecorderFromItself)
{
    // An extra source with 4 channels at 48000 Hz, used as the chosen microphone.
    ExtraMicrophone array(QStringLiteral("quadmic"), 4, 48000);
    ASSERT_TRUE(array.isLoaded());
    ASSERT_TRUE(waitUntil([] { return Platform::service<AudioSystem>().sourceNamed("quadmic").has_value(); }));
    const quint32 arrayIndex = Platform::service<AudioSystem>().sourceNamed("quadmic")->index;
    selectMicrophone(QStringLiteral("quadmic"));
    // Its destructor undoes the selection even when an ASSERT below returns early.
    struct Unselect
    {
        ~Unselect() { selectMicrophone(std::nullopt); }
    } unselect;

    orchestrator->toggleRecording();
    ASSERT_TRUE(waitUntil([this]() { return orchestrator->isRecording(); }));
    EXPECT_TRUE(recorder->real.isRecording()) << "the stream recorder, not the fallback, records";
    // The stream must read from the chosen source, not the default one.
    EXPECT_TRUE(waitUntil([&]() { return ownStreamSource() == arrayIndex; }))
        << "recording from source " << ownStreamSource().value_or(0) << ", not the chosen " << arrayIndex;
    // The fallback's log line must not appear: the stream recorder handles the four channels
    // itself.
    EXPECT_FALSE(
        log.contains(QStringLiteral("🟡 [Recording] Call detected — recording via legacy AVAudioRecorder")));

    orchestrator->cancelRecording();
    ASSERT_TRUE(waitForQuiet());
    EXPECT_TRUE(waitUntil([]() { return !ownStreamOpen(); }));
}
