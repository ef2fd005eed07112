#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "audio/HALInputRecorder.h"
#include "platform/AppPaths.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool ownStreamOpen()
{
    const auto clients = Platform::service<AudioSystem>().inputClients();
    return std::any_of(
        clients.begin(), clients.end(), [](const AudioInputClient &client) { return client.processId == ::getpid(); });
}

class HALInputRecorderIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
        selectMicrophone(std::nullopt);
    }
    void TearDown() override { recorder.reset(); }

    QTemporaryDir scratch;
    std::unique_ptr<HALInputRecorder> recorder = std::make_unique<HALInputRecorder>();
};

TEST_F(HALInputRecorderIntegrationTest, SpeechIntoTheMicrophoneLandsInAHalrecFile)
{
    const QString speech = makeSpeech(scratch.path(), "speech", "hello world this is a test", 16000, 1);
    ASSERT_FALSE(speech.isEmpty());

    const QString path = awaitTask(recorder->startRecording());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^halrec_\\d+\\.\\d+\\.wav$")).match(QFileInfo(path).fileName()).hasMatch());
    EXPECT_EQ(QFileInfo(path).absolutePath(), AppPaths::recordingsFolder());
    ASSERT_TRUE(playIntoMicrophone(speech));
    EXPECT_EQ(recorder->stopRecording(), path);

    const auto wav = readFloatWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sampleRate, 16000u); // the microphone's own rate
    EXPECT_GT(wav->samples.size(), size_t(16000));
    EXPECT_GT(rmsOf(wav->samples), 0.01); // speech, far above silence
    EXPECT_TRUE(waitUntil([] { return !ownStreamOpen(); }));
}

// How many leading blocks the warm-up drops is counted in the unit tests; the
// real server's silence is dropped up to there and kept after it.
TEST_F(HALInputRecorderIntegrationTest, SilentMicrophoneReadsMinus200AndKeepsTheSilenceAfterTheWarmUp)
{
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
    const QString path = awaitTask(recorder->startRecording());
    EXPECT_TRUE(waitUntil([&] { return recorder->getCurrentLevel() == -200.0f; }));
    // Half a second of samples past the header: the silence after the warm-up reaches the file.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 44 + 16000 * 4 / 2; }));
    recorder->stopRecording();
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);

    const auto wav = readFloatWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(rmsOf(wav->samples), 0.0);
    EXPECT_GE(wav->samples.size(), size_t(16000 / 2));
}

TEST_F(HALInputRecorderIntegrationTest, RemovedMicrophoneInterruptsTheRecordingKeepsItsAudioAndLeavesNoStream)
{
    ExtraMicrophone gone(QStringLiteral("gonemic"), 1, 16000);
    ASSERT_TRUE(gone.isLoaded());
    AudioSystem &audio = Platform::service<AudioSystem>();
    ASSERT_TRUE(waitUntil([&] { return audio.sourceNamed("gonemic").has_value(); }));
    selectMicrophone(QStringLiteral("gonemic"));

    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    const QString path = awaitTask(recorder->startRecording());
    EXPECT_EQ(recorder->currentDeviceID(), audio.sourceNamed("gonemic")->index);
    EXPECT_TRUE(waitUntil(ownStreamOpen));
    // Some audio in the file first: the monitor of an idle sink is digital
    // silence, which the warm-up drops for its first 20 blocks.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(path).size() > 44; }));
    ASSERT_TRUE(gone.remove());
    EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(keptRecording(interrupted.lastInfo()), path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(waitUntil([] { return !ownStreamOpen(); }));
    selectMicrophone(std::nullopt);
}

} // namespace
