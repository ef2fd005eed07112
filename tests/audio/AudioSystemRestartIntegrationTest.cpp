#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "SoundServerTestKit.h"
#include "audio/AudioSystemReset.h"
#include "audio/HALInputRecorder.h"
#include "indicator/AudioLevelBarOnly.h"
#include "indicator/AudioLevelMonitor.h"
#include "platform/AdminRunner.h"
#include "platform/AudioInput.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAudioContext.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseAudioSystem.h"
#include "platform/linux/SoundServerRestartRunner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The program's restart, run in the environment of a private server that is
// kept running like a user service: what a user's desktop does, on a server
// the other tests do not share. The Settings page's level meter stays on
// screen throughout; nobody but the meter itself starts its preview.
TEST(AudioSystemRestartIntegrationTest, CaptureAndTheLevelMeterComeBackAfterTheSoundServerRestarts)
{
    PrivateSoundServer server(oneMicrophoneScript());
    server.superviseLikeAService();
    ASSERT_TRUE(server.start());
    auto context = std::make_shared<PulseAudioContext>(server.address());
    ScopedService<AudioSystem> audio(std::make_shared<PulseAudioSystem>(context));
    ScopedService<AudioInput> input(std::make_shared<PulseAudioInput>(context));
    ScopedService<AdminRunner> runner(
        std::make_shared<SoundServerRestartRunner>(SoundServerRestartRunner::processRunner(server.environment())));
    selectMicrophone(std::nullopt);
    ASSERT_TRUE(audio->isConnected());
    const auto recorder = std::make_shared<HALInputRecorder>();
    AudioLevelMonitor::setLevelSource(recorder);
    struct SourceReset
    {
        ~SourceReset() { AudioLevelMonitor::setLevelSource(nullptr); }
    } sourceReset;
    AudioLevelMeter meter(std::nullopt);
    meter.show();
    ASSERT_TRUE(waitUntil([&] { return recorder->isPreviewActive(); }, std::chrono::seconds(15)));
    const qint64 daemonBefore = server.processId();

    LogCapture log;
    int completions = 0;
    std::exception_ptr error;
    AudioSystemReset::resetCoreAudio([&](std::exception_ptr outcome) {
        ++completions;
        error = outcome;
    });
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(error);
    // A new daemon, and the program's connection back on it by itself.
    EXPECT_TRUE(waitUntil(
        [&] { return server.processId() != 0 && server.processId() != daemonBefore; }, std::chrono::seconds(15)));
    ASSERT_TRUE(waitUntil(
        [&] { return audio->isConnected() && audio->sourceNamed("mic").has_value(); }, std::chrono::seconds(15)));
    // The preview's stream went with the old server, and the meter started a new one.
    EXPECT_TRUE(
        waitUntil([&] { return log.contains(QStringLiteral("🔴 [HALRec] Active device disappeared mid-session")); },
            std::chrono::seconds(15)));
    ASSERT_TRUE(waitUntil([&] { return recorder->isPreviewActive(); }, std::chrono::seconds(15)));
    EXPECT_LT(meter.level(), 0.5) << "nothing plays yet";

    // Sound played into the restarted server reaches the meter and a recording.
    QTemporaryDir scratch;
    const QString tone = scratch.path() + "/tone.wav";
    ASSERT_TRUE(
        runTool("sox", { "-n", "-r", "48000", "-c", "1", tone, "synth", "20", "sine", "440", "vol", "0.5" }).ok());
    QProcess player;
    player.start("paplay", { "--server", server.address(), "--latency-msec=30", "-d", "out", tone });
    ASSERT_TRUE(player.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return meter.level() > 0.5; }, std::chrono::seconds(15)));

    const QString path = awaitTask(recorder->startRecording());
    // A second of audio in the file: the writer puts the sizes in its header every second.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto partial = readFloatWav(path);
            return partial && partial->sampleRate > 0 && partial->samples.size() >= partial->sampleRate;
        },
        serverPatience));
    EXPECT_EQ(recorder->stopRecording(), path);
    meter.hide();
    EXPECT_FALSE(recorder->isPreviewActive());
    player.kill();
    player.waitForFinished();

    const auto wav = readFloatWav(path);
    ASSERT_TRUE(wav);
    EXPECT_GT(rmsOf(wav->samples), 0.05);
}

} // namespace
