// A microphone unplugged in the middle of a dictation, on the real sound
// server with the real stream recorder: what was recorded up to then stays as
// a failed history entry with its audio (so it can be retried), and the user
// is told with a desktop notification, not only a toast in a window that may
// be closed.

#include "audio/AVAudioRecorderInputRecorder.h"
#include "audio/AudioTestSupport.h"
#include "audio/AudioToolRunner.h"
#include "audio/HALInputRecorder.h"
#include "core/RecordingStateManager.h"
#include "history/HistoryService.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "pipeline/OrchestratorFixture.h"
#include "pipeline/RecordingOrchestrator.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/UserNotificationCenter.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OrchestratorInterruptionIntegrationTest : public RealSoundOrchestratorFixture
{
protected:
    void SetUp() override { buildOrchestrator(recorder, speech); }

    void TearDown() override
    {
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished();
        }
        RealSoundOrchestratorFixture::TearDown();
        selectMicrophone(std::nullopt);
    }

    std::shared_ptr<FakeUserNotificationCenter> notifications = std::make_shared<FakeUserNotificationCenter>();
    ScopedService<UserNotificationCenter> notificationsScope { notifications };
    std::shared_ptr<HALInputRecorder> recorder = std::make_shared<HALInputRecorder>();
    std::shared_ptr<FakeTranscriptionService> speech = std::make_shared<FakeTranscriptionService>();
    QProcess player;
};

} // namespace

TEST_F(OrchestratorInterruptionIntegrationTest, UnpluggedMicrophoneKeepsTheDictationForARetryAndTellsTheUser)
{
    ExtraMicrophone microphone(QStringLiteral("unplugmic"), 1, 16000);
    ASSERT_TRUE(microphone.isLoaded());
    AudioSystem &audio = Platform::service<AudioSystem>();
    ASSERT_TRUE(waitUntil([&] { return audio.sourceNamed(QStringLiteral("unplugmic")).has_value(); }));
    selectMicrophone(QStringLiteral("unplugmic"));
    // A steady tone into the microphone for the whole dictation, so the early
    // dead-microphone check keeps the recording on it.
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
        { "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20:sample_rate=16000",
            "-ac", "1", tone })
                    .ok());
    player.start(QStringLiteral("paplay"), { QStringLiteral("--device=unplugmicfeed"), tone });
    ASSERT_TRUE(player.waitForStarted());

    orchestrator->toggleRecording();
    ASSERT_TRUE(waitUntil([this]() { return orchestrator->isRecording(); }, std::chrono::seconds(20)));
    const QString recording = *orchestrator->currentRecordingURL();
    ASSERT_TRUE(QFileInfo(recording).fileName().startsWith(QStringLiteral("halrec_")));
    // Past the early check, with well over a second of audio in the file.
    ASSERT_TRUE(waitUntil([&]() { return QFileInfo(recording).size() > 44 + 4 * 24000; }, std::chrono::seconds(20)));
    ASSERT_EQ(&orchestrator->activeRecorder(), recorder.get());

    ASSERT_TRUE(microphone.remove());
    ASSERT_TRUE(waitUntil([this]() { return history->getRecent(10).size() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForQuiet());

    EXPECT_FALSE(orchestrator->isRecording());
    EXPECT_TRUE(speech->calls.isEmpty()); // nothing is sent without the user asking
    const TranscriptionEntry entry = history->getRecent(10).first();
    EXPECT_EQ(entry.status(), TranscriptionStatus::failed);
    EXPECT_EQ(entry.targetApp(), QStringLiteral("Editor"));
    ASSERT_TRUE(entry.audioFileURL());
    const QString upload = *entry.audioFileURL();
    EXPECT_EQ(upload, recording.chopped(4) + QStringLiteral(".m4a"));
    EXPECT_EQ(probeAudioStream(upload), QStringLiteral("aac,16000,1"));
    const std::vector<float> kept = decodeTo16kMono(upload);
    EXPECT_GT(kept.size(), size_t(16000)); // the tone recorded before the unplugging
    EXPECT_GT(tonePower(kept, 0.2, 1.0, 440.0), 1e-3);
    // The recording became its upload; nothing half-written is left.
    EXPECT_EQ(recordingsFolderFiles(), QStringList { QFileInfo(upload).fileName() });
    ASSERT_EQ(notifications->titles(), QStringList { QStringLiteral("Recording Interrupted") });

    // The entry is retryable: its kept audio is what a retry sends.
    auto retry = runTask<bool>([this, entry]() -> QCoro::Task<bool> {
        QCoro::Task<void> retrying = orchestrator->retryTranscription(entry);
        co_await std::move(retrying);
        co_return true;
    });
    ASSERT_TRUE(retry->finished);
    EXPECT_EQ(speech->calls, QStringList { upload });
    EXPECT_EQ(history->getEntry(entry.id())->status(), TranscriptionStatus::success);
}
