// Dictations from sources that a filter makes over the microphone, on the real
// sound server with the real stream recorder and the real speech-to-text
// client talking to the relay stand-in. An echo canceller's source is
// digitally silent until the user speaks; that silence must not end the
// dictation before its first word, while a microphone that delivers digital
// silence still moves to the fallback recorder and gives up.

#include "audio/AudioTestSupport.h"
#include "audio/AudioToolRunner.h"
#include "audio/HALInputRecorder.h"
#include "history/HistoryService.h"
#include "pipeline/OrchestratorFixture.h"
#include "pipeline/RecordingOrchestrator.h"
#include "pipeline/TranscriptionService.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/InMemoryUserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

const QString recordingStarted = QStringLiteral("✅ [Recording] Recording started successfully");
const QString fellBack = QStringLiteral(
    "🟡 [EarlyMicDetection] Dead mic — falling back to legacy AVAudioRecorder (call); ducking restored");
const QString gaveUp = QStringLiteral("🔴 [EarlyMicDetection] Cancelling recording — dead mic");

// The source this process records from; none while it records nothing.
std::optional<quint32> ownStreamSource()
{
    for (const AudioInputClient &client : Platform::service<AudioSystem>().inputClients()) {
        if (client.processId == ::getpid())
            return client.sourceIndex;
    }
    return std::nullopt;
}

class OrchestratorFilterSourceIntegrationTest : public RealSoundOrchestratorFixture
{
protected:
    void SetUp() override
    {
        relay.setDefaultResponse(RelayStandIn::Route::frontDoor,
            RelayStandIn::Response::transcript(QStringLiteral("hello world this is a test")));
        buildOrchestrator(recorder, client.service);
    }

    void TearDown() override
    {
        for (QProcess *process : { &room, &voice }) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        RealSoundOrchestratorFixture::TearDown();
        // A dictation that arrived may keep its audio; the next test starts without it.
        clearRecordingsFolder();
    }

    // Plays `file` into the virtual microphone with `process`, mixed with
    // whatever else plays there.
    static bool play(QProcess &process, const QString &file)
    {
        process.start(QStringLiteral("paplay"),
            { QStringLiteral("--latency-msec=30"), QStringLiteral("-d"), QStringLiteral("micfeed"), file });
        return process.waitForStarted();
    }

    // The room the microphone hears for the whole test: white noise at about
    // -66 dB full scale, as a real microphone's floor.
    bool playRoomNoise()
    {
        const QString file = folder.filePath(QStringLiteral("room.wav"));
        return runTool(QStringLiteral("sox"),
                   { "-n", "-r", "16000", "-c", "1", "-b", "16", file, "synth", "120", "whitenoise", "vol", "0.0005" })
                   .ok()
            && play(room, file);
    }

    // The recording has started and its first second has been judged.
    bool startAndWaitForTheEarlyCheck(const QString &verdict)
    {
        orchestrator->toggleRecording();
        return waitUntil([&] { return log.contains(recordingStarted) && log.contains(verdict); }, 30s);
    }

    // Settings, and so the chosen microphone, live only as long as the test.
    ScopedService<UserDefaults> defaults { std::make_shared<InMemoryUserDefaults>() };
    std::shared_ptr<FakeUserNotificationCenter> notifications = std::make_shared<FakeUserNotificationCenter>();
    ScopedService<UserNotificationCenter> notificationsScope { notifications };
    RelayTranscription client { Platform::service<UserDefaults>() };
    RelayStandIn &relay = client.relay;
    std::shared_ptr<HALInputRecorder> recorder = std::make_shared<HALInputRecorder>();
    LogCapture log;
    QProcess room;
    QProcess voice;
};

} // namespace

TEST_F(OrchestratorFilterSourceIntegrationTest, ADictationThroughAnEchoCancelSourceArrives)
{
    ASSERT_TRUE(playRoomNoise());
    EchoCancelSource canceller(QStringLiteral("ecdict"), QStringLiteral("webrtc"));
    ASSERT_TRUE(canceller.isLoaded());
    AudioSystem &audio = Platform::service<AudioSystem>();
    ASSERT_TRUE(waitUntil([&] { return audio.sourceNamed(QStringLiteral("ecdict")).has_value(); }, serverPatience));
    const quint32 echoIndex = audio.sourceNamed(QStringLiteral("ecdict"))->index;
    selectMicrophone(QStringLiteral("ecdict"));
    const QString speech
        = makeSpeech(folder.path(), QStringLiteral("speech"), QStringLiteral("hello world this is a test"), 16000, 1);
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng or sox failed";

    // Nothing is said yet: the canceller suppresses the room's noise to
    // digital silence, as it does for every user before the first word.
    // Mostly the canceller's output is digital silence; now and then the
    // room's noise gets through, far below speech. Either way the early check
    // lets the recording go on from the chosen source.
    const QStringList goesOn { QStringLiteral("🟢 [EarlyMicDetection] Silence from filter source — recording goes on: "),
        QStringLiteral("🟡 [EarlyMicDetection] Low volume. Max level: "),
        QStringLiteral("🟢 [EarlyMicDetection] Audio detected. Max level: "), fellBack };
    orchestrator->toggleRecording();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!log.contains(recordingStarted))
                return false;
            const QStringList lines = log.lines();
            return std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
                return std::any_of(goesOn.begin(), goesOn.end(),
                    [&](const QString &verdict) { return line.startsWith(verdict); });
            });
        },
        30s))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(orchestrator->isRecording());
    EXPECT_EQ(&orchestrator->activeRecorder(), recorder.get()) << "the chosen microphone's recorder, no fallback";
    // The server tells of the stream's source on its own time, after the stream opened.
    EXPECT_TRUE(waitUntil([&] { return ownStreamSource() == echoIndex; }, serverPatience))
        << "recording from source " << ownStreamSource().value_or(0) << ", not the chosen echo canceller " << echoIndex;
    EXPECT_FALSE(log.contains(fellBack));
    EXPECT_FALSE(log.contains(QStringLiteral("🔊 [Ducking] skipped → recording via call recorder (call active)")));

    // Then the user speaks, and stops when done.
    ASSERT_TRUE(play(voice, speech));
    ASSERT_TRUE(waitUntil([&] { return voice.state() == QProcess::NotRunning; }, 30s));
    ASSERT_EQ(voice.exitCode(), 0);
    orchestrator->toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !insertion->inserted.isEmpty(); }, 30s))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(waitForQuiet());

    EXPECT_EQ(relay.requests().size(), 1);
    const QString typed = TranscriptionService::postProcess(QStringLiteral("hello world this is a test"));
    EXPECT_EQ(insertion->inserted, QStringList { typed });
    const QList<TranscriptionEntry> rows = history->getRecent(10);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status(), TranscriptionStatus::success);
    EXPECT_EQ(rows.first().text(), typed);
    EXPECT_FALSE(log.contains(gaveUp));
    EXPECT_TRUE(notifications->titles().isEmpty());
}

TEST_F(OrchestratorFilterSourceIntegrationTest, ASilentMicrophoneStillFallsBackAndGivesUp)
{
    // The virtual microphone, with nothing played into it, delivers digital
    // silence as a dead microphone does: it is no filter, so that silence
    // means what it says.
    selectMicrophone(QStringLiteral("vmic"));
    ASSERT_TRUE(startAndWaitForTheEarlyCheck(fellBack)) << log.lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(waitUntil([&] { return log.contains(gaveUp); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return !notifications->titles().isEmpty(); }, 30s));
    ASSERT_TRUE(waitForQuiet());

    EXPECT_TRUE(log.contains(QStringLiteral("🟢 [EarlyMicDetection] Fallback recording started")));
    EXPECT_FALSE(orchestrator->isRecording());
    EXPECT_EQ(notifications->titles(), QStringList { QStringLiteral("No Microphone Input") });
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(history->getRecent(10).isEmpty());
    EXPECT_TRUE(insertion->inserted.isEmpty());
}
