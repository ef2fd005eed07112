// A microphone unplugged, or a disk that fills up, in the middle of a
// dictation, on the real sound server with the real stream recorder: what was
// recorded up to then stays as a failed history entry with its audio (so it
// can be retried), and the user is told with a desktop notification, not only
// a toast in a window that may be closed.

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
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"
#include "ui/ToastManager.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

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

    // Starts a dictation on the loaded microphone `name`, which hears a steady
    // tone throughout, so the early dead-microphone check keeps the recording
    // on it; returns once the recording's file holds a second and a half of
    // audio. Call it inside ASSERT_NO_FATAL_FAILURE.
    void dictateOnToneMicrophone(const QString &name, QString &recording)
    {
        ASSERT_NO_FATAL_FAILURE(playToneInto(name));
        orchestrator->toggleRecording();
        ASSERT_TRUE(waitUntil([this]() { return orchestrator->isRecording(); }, std::chrono::seconds(20)));
        recording = *orchestrator->currentRecordingURL();
        ASSERT_TRUE(QFileInfo(recording).fileName().startsWith(QStringLiteral("halrec_")));
        // Past the early check, with well over a second of audio in the file.
        ASSERT_TRUE(
            waitUntil([&]() { return QFileInfo(recording).size() > 58 + 4 * 24000; }, std::chrono::seconds(20)));
        ASSERT_EQ(&orchestrator->activeRecorder(), recorder.get());
    }

    // Chooses the loaded microphone `name`, which hears a steady tone from now on.
    void playToneInto(const QString &name)
    {
        AudioSystem &audio = Platform::service<AudioSystem>();
        ASSERT_TRUE(waitUntil([&] { return audio.sourceNamed(name).has_value(); }));
        selectMicrophone(name);
        const QString tone = folder.filePath(QStringLiteral("tone.wav"));
        ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
            { "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20:sample_rate=16000",
                "-ac", "1", tone })
                        .ok());
        player.start(QStringLiteral("paplay"), { QStringLiteral("--device=") + name + QStringLiteral("feed"), tone });
        ASSERT_TRUE(player.waitForStarted());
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
    QString recording;
    ASSERT_NO_FATAL_FAILURE(dictateOnToneMicrophone(QStringLiteral("unplugmic"), recording));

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

TEST_F(OrchestratorInterruptionIntegrationTest, AFullDiskStopsTheDictationKeepingWhatWasRecordedAndTellsTheUser)
{
    QStringList toasts;
    QObject context;
    QObject::connect(&ToastManager::shared(), &ToastManager::currentToastChanged, &context, [&toasts]() {
        if (const auto &toast = ToastManager::shared().currentToast())
            toasts.append(toast->message);
    });
    ExtraMicrophone microphone(QStringLiteral("fullmic"), 1, 16000);
    ASSERT_TRUE(microphone.isLoaded());
    QString recording;
    ASSERT_NO_FATAL_FAILURE(dictateOnToneMicrophone(QStringLiteral("fullmic"), recording));
    {
        // The disk fills up: the recording can grow by another half second.
        FileSizeLimit full(QFileInfo(recording).size() + 4 * 8000);
        ASSERT_TRUE(full.isSet());
        ASSERT_TRUE(waitUntil([this]() { return !orchestrator->isRecording(); }, std::chrono::seconds(20)));
    }
    ASSERT_TRUE(waitUntil([this]() { return history->getRecent(10).size() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForQuiet());

    EXPECT_TRUE(speech->calls.isEmpty()) << "no transcript of part of what was said";
    EXPECT_EQ(toasts,
        QStringList {
            QStringLiteral("Recording stopped — it couldn't be written to disk. Free up space and try again.") });
    const TranscriptionEntry entry = history->getRecent(10).first();
    EXPECT_EQ(entry.status(), TranscriptionStatus::failed);
    EXPECT_EQ(entry.errorMessage(),
        QStringLiteral("Recording stopped — it couldn't be written to disk: ") + qt_error_string(EFBIG));
    ASSERT_TRUE(entry.audioFileURL());
    const QString upload = *entry.audioFileURL();
    EXPECT_EQ(upload, recording.chopped(4) + QStringLiteral(".m4a"));
    const std::vector<float> kept = decodeTo16kMono(upload);
    EXPECT_GT(kept.size(), size_t(24000)) << "what reached the disk before it was full";
    EXPECT_LT(kept.size(), size_t(16000 * 10));
    EXPECT_GT(tonePower(kept, 0.2, 1.4, 440.0), 1e-3);
    EXPECT_EQ(recordingsFolderFiles(), QStringList { QFileInfo(upload).fileName() });
    ASSERT_EQ(notifications->titles(), QStringList { QStringLiteral("Recording Interrupted") });
    EXPECT_EQ(notifications->posted().first().body,
        QStringLiteral("The recording couldn't be written to disk. What was recorded is saved to history for retry."));
    // The recordings folder outlives the test.
    QFile::remove(upload);
}

// The disk is already full when the dictation starts: not even the header of
// the recording's file fits. The recording ends at once, as one whose writes
// the disk refused, the user is told that nothing of it was kept, and nothing
// stays behind that claims a file which is not there.
TEST_F(OrchestratorInterruptionIntegrationTest, ADiskFullBeforeTheStartEndsTheDictationAtOnceKeepingNothing)
{
    QStringList toasts;
    QList<bool> recording;
    QObject context;
    QObject::connect(&ToastManager::shared(), &ToastManager::currentToastChanged, &context, [&toasts]() {
        if (const auto &toast = ToastManager::shared().currentToast())
            toasts.append(toast->message);
    });
    QObject::connect(orchestrator.get(), &RecordingOrchestrator::isRecordingChanged, &context,
        [&recording](bool value) { recording.append(value); });
    ExtraMicrophone microphone(QStringLiteral("fullstartmic"), 1, 16000);
    ASSERT_TRUE(microphone.isLoaded());
    ASSERT_NO_FATAL_FAILURE(playToneInto(QStringLiteral("fullstartmic")));
    const QStringList filesBefore = recordingsFolderFiles();
    LogCapture log;
    {
        FileSizeLimit full(16);
        ASSERT_TRUE(full.isSet());
        orchestrator->toggleRecording();
        ASSERT_TRUE(waitUntil([&]() { return recording.size() == 2; }, std::chrono::seconds(20)));
    }
    ASSERT_TRUE(waitForQuiet());

    EXPECT_EQ(recording, (QList<bool> { true, false }));
    EXPECT_FALSE(orchestrator->isRecording());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_EQ(toasts, QStringList { RecordingOrchestrator::recordingNotKeptMessage() });
    EXPECT_TRUE(history->getRecent(10).isEmpty()) << "no entry for audio that does not exist";
    EXPECT_TRUE(notifications->posted().isEmpty());
    EXPECT_EQ(recordingsFolderFiles(), filesBefore);
    const QStringList failures = log.lines().filter(QStringLiteral("🔴 [HALRec] Failed to create AVAudioFile at "));
    EXPECT_EQ(failures.size(), 1) << failures.join(QLatin1Char('\n')).toStdString();
}
