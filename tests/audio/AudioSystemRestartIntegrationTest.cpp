#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "SoundServerTestKit.h"
#include "audio/AudioSystemReset.h"
#include "audio/HALInputRecorder.h"
#include "platform/AdminRunner.h"
#include "platform/AudioInput.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAudioContext.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseAudioSystem.h"
#include "platform/linux/SoundServerRestartRunner.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The program's restart, run in the environment of a private server that is
// kept running like a user service: what a user's desktop does, on a server
// the other tests do not share.
TEST(AudioSystemRestartIntegrationTest, CaptureWorksAgainAfterTheSoundServerRestarts)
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
    HALInputRecorder recorder;
    awaitTask(recorder.startPreview(std::nullopt));
    ASSERT_TRUE(recorder.isPreviewActive());
    const qint64 daemonBefore = server.processId();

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
    // The preview's stream went with the old server.
    EXPECT_TRUE(waitUntil([&] { return !recorder.isPreviewActive(); }));

    // Sound played into the restarted server reaches the meter and a recording.
    QTemporaryDir scratch;
    const QString tone = scratch.path() + "/tone.wav";
    ASSERT_TRUE(
        runTool("sox", { "-n", "-r", "48000", "-c", "1", tone, "synth", "20", "sine", "440", "vol", "0.5" }).ok());
    QProcess player;
    player.start("paplay", { "--server", server.address(), "--latency-msec=30", "-d", "out", tone });
    ASSERT_TRUE(player.waitForStarted());

    awaitTask(recorder.startPreview(std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return recorder.getCurrentLevel() > -30.0f; }, std::chrono::seconds(10)));
    const QString path = awaitTask(recorder.startRecording());
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(recorder.stopRecording(), path);
    recorder.stopPreview();
    player.kill();
    player.waitForFinished();

    const auto wav = readFloatWav(path);
    ASSERT_TRUE(wav);
    EXPECT_GT(rmsOf(wav->samples), 0.05);
}

} // namespace
