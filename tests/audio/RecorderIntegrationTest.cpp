/*
 * Exercises three recorder implementations against a live sound server: each test starts a
 * recording through awaitTask, feeds speech or waits on levels, stops, and checks the file
 * written. The fixture clears the chosen microphone before and after every test and renders a
 * one-channel 16000 Hz speech clip into a temporary directory that lives as long as the fixture.
 * The last test gives each recorder its own private sound server through ScopedService and kills
 * it mid-recording. It then checks that exactly one interruption notification arrives and that the
 * partial file is kept.
 */
#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "SoundServerTestKit.h"
#include "audio/AVAudioRecorderInputRecorder.h"
#include "audio/AudioRecordingService.h"
#include "audio/AudioStorageManager.h"
#include "audio/HALInputRecorder.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAudioContext.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseAudioSystem.h"
#include "core/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class RecorderIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a connected server every later step would hang or fail obscurely, so the test
        // stops here with a hint on how to run it.
        ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
        // Clearing the microphone choice makes recorders use the server's default source, so each
        // test starts from the same state.
        selectMicrophone(std::nullopt);
        // An empty path means the clip could not be made, and the next assertion stops the test.
        speech = makeSpeech(scratch.path(), "speech", "hello world this is a test", 16000, 1);
        ASSERT_FALSE(speech.isEmpty());
    }
    void TearDown() override { selectMicrophone(std::nullopt); }

    // QTemporaryDir removes its directory when the fixture is destroyed, taking the speech file
    // with it.
    QTemporaryDir scratch;
    QString speech;
};

TEST_F(RecorderIntegrationTest, EngineRecorderWritesSpeechIntoARecordingFile)
{
    AudioRecordingService recorder(AppSettings::load());
    // startRecording returns a task; awaitTask blocks until it yields the path the recorder writes
    // to.
    const QString path = awaitTask(recorder.startRecording());
    // The pattern needs two digit runs around a dot and a .wav suffix, so a name such as
    // recording_12.34.wav matches.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^recording_\\d+\\.\\d+\\.wav$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch());
    ASSERT_TRUE(playIntoMicrophone(speech));
    // stopRecording must hand back the same path that the start reported.
    EXPECT_EQ(recorder.stopRecording(), path);
    const auto wav = readFloatWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sampleRate, 16000u);
    // An RMS above 0.01 shows the played speech reached the file rather than silence.
    EXPECT_GT(rmsOf(wav->samples), 0.01);
}

TEST_F(RecorderIntegrationTest, EngineRecorderSwapsTheDefaultToTheChosenMicrophoneAndBack)
{
    // A second source with two channels at 22050 Hz, a format unlike vmic's, so the file's format
    // shows which source was recorded.
    ExtraMicrophone extra(QStringLiteral("othermic"), 2, 22050);
    ASSERT_TRUE(extra.isLoaded());
    // The new device shows up in the AudioSystem's view asynchronously, and selecting it earlier
    // could find no such source.
    ASSERT_TRUE(waitUntil([] { return Platform::service<AudioSystem>().sourceNamed("othermic").has_value(); }));
    selectMicrophone(QStringLiteral("othermic"));
    // Reads the default through pactl, independently of the program's own AudioSystem view.
    auto defaultSource
        = [] { return QString::fromUtf8(runTool("pactl", { "get-default-source" }).standardOutput).trimmed(); };
    {
        // The inner scope destroys the recorder before the ExtraMicrophone goes away at the end of
        // the test.
        AudioRecordingService recorder(AppSettings::load());
        const QString path = awaitTask(recorder.startRecording());
        // While recording, the service has made the chosen microphone the server default.
        EXPECT_EQ(defaultSource(), "othermic");
        EXPECT_TRUE(waitUntil([&] { return recorder.getCurrentLevel() == -200.0f; })); // samples arrive
        recorder.stopRecording();
        // Stopping puts the previous default, vmic, back.
        EXPECT_EQ(defaultSource(), "vmic");
        const auto wav = readFloatWav(path);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->channels, 2); // the chosen microphone's own format
        EXPECT_EQ(wav->sampleRate, 22050u);
    }
}

TEST_F(RecorderIntegrationTest, CallRecorderEncodesSpeechAsSixteenKilohertzMonoAac)
{
    AVAudioRecorderInputRecorder recorder;
    const QString path = awaitTask(recorder.startRecording());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^legacy_\\d+\\.\\d+\\.m4a$")).match(QFileInfo(path).fileName()).hasMatch());
    EXPECT_TRUE(waitUntil([&] { return recorder.getCurrentLevel() == -160.0f; })); // digital silence
    // loudest starts at the -160 floor and keeps the highest level polled while the player runs.
    float loudest = -160.0f;
    QProcess player;
    // paplay pushes the speech into the micfeed sink as a separate process, so levels can be
    // sampled while it plays.
    player.start("paplay", { "--latency-msec=30", "-d", "micfeed", speech });
    EXPECT_TRUE(waitUntil(
        [&] {
            loudest = std::max(loudest, recorder.getCurrentLevel());
            return player.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(recorder.stopRecording(), path);
    // A peak above -40 shows the speech was heard; after the stop the level falls back to the
    // floor.
    EXPECT_GT(loudest, -40.0f);
    EXPECT_EQ(recorder.getCurrentLevel(), -160.0f);
    // probeAudioStream answers with codec, sample rate and channel count joined by commas.
    EXPECT_EQ(probeAudioStream(path), "aac,16000,1");

    // The pipeline's next step: the call recording converted in place.
    EXPECT_EQ(AudioRecordingService::convertToUploadFormat(path), path);
    // Already in the upload format, the file keeps both its path and its stream.
    EXPECT_EQ(probeAudioStream(path), "aac,16000,1");
}

TEST_F(RecorderIntegrationTest, InputRecordingConvertsToTheUploadFile)
{
    HALInputRecorder recorder;
    const QString path = awaitTask(recorder.startRecording());
    ASSERT_TRUE(playIntoMicrophone(speech));
    recorder.stopRecording();
    // Conversion writes a sibling file: chopped(4) drops a four-character extension such as .wav,
    // so x.wav becomes x.m4a, and the original is gone afterwards.
    const QString upload = AudioRecordingService::convertToUploadFormat(path);
    EXPECT_EQ(upload, path.chopped(4) + ".m4a");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(probeAudioStream(upload), "aac,16000,1");
}

TEST_F(RecorderIntegrationTest, SoundServerThatDiesInterruptsEveryRecorderWithoutHanging)
{
    // Each case names a recorder for the trace and builds a fresh one behind the shared
    // AudioRecordingServiceProtocol interface.
    struct Case
    {
        const char *what;
        std::function<std::unique_ptr<AudioRecordingServiceProtocol>()> make;
    };
    for (const Case &c : {
             Case { "input recorder", [] { return std::make_unique<HALInputRecorder>(); } },
             Case { "engine recorder", [] { return std::make_unique<AudioRecordingService>(AppSettings::load()); } },
             Case { "call recorder", [] { return std::make_unique<AVAudioRecorderInputRecorder>(); } },
         }) {
        SCOPED_TRACE(c.what);
        // A private server with one microphone at its own address, so killing it leaves the
        // session server alone.
        PrivateSoundServer server(oneMicrophoneScript());
        ASSERT_TRUE(server.start());
        auto context = std::make_shared<PulseAudioContext>(server.address());
        // ScopedService installs an AudioSystem and an AudioInput bound to the private server for
        // the rest of this iteration.
        ScopedService<AudioSystem> audio(std::make_shared<PulseAudioSystem>(context));
        ScopedService<AudioInput> input(std::make_shared<PulseAudioInput>(context));
        ASSERT_TRUE(audio->isConnected());

        const auto recorder = c.make();
        // The counter is created before recording starts so no interruption notification can be
        // missed.
        NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
        const QString path = awaitTask(recorder->startRecording());
        // A level below -150 and an existing file show that capture is really running before the
        // server dies.
        EXPECT_TRUE(waitUntil([&] { return recorder->getCurrentLevel() < -150.0f && QFileInfo::exists(path); }));
        server.kill();
        EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
        EXPECT_FALSE(recorder->isRecording());
        // What was recorded until the server died is kept for the pipeline.
        EXPECT_EQ(keptRecording(interrupted.lastInfo()), path);
        EXPECT_TRUE(QFileInfo::exists(path));
        AudioStorageManager::deleteRecording(path);
        // After an interruption, stop has no recording left to return.
        EXPECT_EQ(recorder->stopRecording(), std::nullopt);
        // drainEvents delivers any queued notification, so the final count would catch a second
        // interruption.
        drainEvents();
        EXPECT_EQ(interrupted.count(), 1);
    }
}

} // namespace
