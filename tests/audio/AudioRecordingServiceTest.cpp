/*
 * Drives the recording service against a fake audio system and fake input. It checks how the
 * service picks, swaps and puts back the default microphone, and how it writes captured blocks to
 * a float WAV in the device's own format. It also checks how a recording ends when the stream
 * moves, fails or the disk fills. Each test starts with two sources and a service built from the
 * loaded settings. The fake system logs every default-source request, so tests assert the exact
 * swap-and-restore sequence.
 */
#include "audio/AudioRecordingService.h"

#include "AudioTestSupport.h"
#include "audio/AudioRecordingError.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

class AudioRecordingServiceTest : public ::testing::Test, protected FakeAudioServices
{
protected:
    void SetUp() override
    {
        // "vmic" is named the system default; "usb" has id 5, two channels and 44100 Hz, so a test
        // can tell which device was used from the capture rate.
        system->setSources({ FakeAudioSystem::microphone("vmic", 0), FakeAudioSystem::microphone("usb", 5, 2, 44100) },
            QStringLiteral("vmic"));
        recorder = std::make_unique<AudioRecordingService>(AppSettings::load());
    }

    std::unique_ptr<AudioRecordingService> recorder;
};

TEST_F(AudioRecordingServiceTest, RecordsTheDefaultInputInItsOwnFormat)
{
    // With "usb" already the default and no microphone chosen, the service follows the default
    // without any swap and records its two-channel 44100 Hz format.
    system->setSources(system->sources(), QStringLiteral("usb"));
    const QString path = awaitTask(recorder->startRecording());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("recording_"));
    EXPECT_TRUE(path.endsWith(".wav"));
    EXPECT_FALSE(input->requests().back().sourceName.has_value()); // follows the default
    // Four samples make two stereo frames, and the file keeps them in the order delivered.
    input->deliver({ 0.25f, -0.25f, 0.5f, -0.5f });
    EXPECT_EQ(recorder->stopRecording(), path);
    const auto wav = readFloatWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sampleRate, 44100u);
    EXPECT_EQ(wav->samples, std::vector<float>({ 0.25f, -0.25f, 0.5f, -0.5f }));
    EXPECT_TRUE(system->defaultSourceRequests().isEmpty());
}

TEST_F(AudioRecordingServiceTest, ChosenMicrophoneIsTheDefaultForTheRecordingOnly)
{
    selectMicrophone(QStringLiteral("usb"));
    LogCapture log;
    awaitTask(recorder->startRecording());
    // Once in the log file (echoed to the system log) and once more in the system log.
    EXPECT_EQ(log.count("🔍 [Audio] DIAG: Engine actually using device=usb microphone (ID:5)"), 2);
    EXPECT_EQ(system->defaultSourceName(), "usb");
    EXPECT_EQ(input->lastSampleRate(), 44100u);
    recorder->stopRecording();
    // Stopping puts "vmic" back, so the request log holds exactly one swap and one restore.
    EXPECT_EQ(system->defaultSourceName(), "vmic");
    EXPECT_EQ(system->defaultSourceRequests(), QStringList({ "usb", "vmic" }));
}

TEST_F(AudioRecordingServiceTest, UnpluggedChosenMicrophoneRecordsTheCurrentDefault)
{
    // A chosen name that matches no source only logs a warning; capture falls back to the default
    // at 48000 Hz and no swap is requested.
    selectMicrophone(QStringLiteral("unplugged"));
    LogCapture log;
    awaitTask(recorder->startRecording());
    EXPECT_TRUE(log.contains("⚠️ [Audio] Could not find device for UID: unplugged"));
    EXPECT_EQ(input->lastSampleRate(), 48000u);
    recorder->stopRecording();
    EXPECT_TRUE(system->defaultSourceRequests().isEmpty());
}

TEST_F(AudioRecordingServiceTest, ChosenMicrophoneThatIsAlreadyTheDefaultIsNotSwapped)
{
    selectMicrophone(QStringLiteral("vmic"));
    LogCapture log;
    awaitTask(recorder->startRecording());
    recorder->stopRecording();
    EXPECT_TRUE(system->defaultSourceRequests().isEmpty());
    EXPECT_FALSE(log.contains("✅ [Audio] Restored system default input device"));
}

TEST_F(AudioRecordingServiceTest, FailedStartPutsTheUsersDefaultBackAtOnce)
{
    selectMicrophone(QStringLiteral("usb"));
    // Two open failures make both starts below fail after their swap.
    input->setOpenFailures(2);
    EXPECT_THROW(awaitTask(recorder->startRecording()), AudioInputError);
    EXPECT_EQ(system->defaultSourceName(), "vmic");
    // A second failed start must not take the swapped-in microphone for the user's default.
    EXPECT_THROW(awaitTask(recorder->startRecording()), AudioInputError);
    EXPECT_EQ(system->defaultSourceName(), "vmic");
    EXPECT_FALSE(recorder->isRecording());
    // Each failed start swaps in "usb" and then restores "vmic", so the pair appears twice.
    EXPECT_EQ(system->defaultSourceRequests(), QStringList({ "usb", "vmic", "usb", "vmic" }));
}

TEST_F(AudioRecordingServiceTest, RefusedSwapRecordsFromTheCurrentDefault)
{
    selectMicrophone(QStringLiteral("usb"));
    // When the system refuses the change, capture stays on the default at 48000 Hz, and since the
    // default never moved there is no restore request.
    system->setRefuseDefaultChanges(true);
    awaitTask(recorder->startRecording());
    EXPECT_EQ(input->lastSampleRate(), 48000u);
    recorder->stopRecording();
    EXPECT_EQ(system->defaultSourceRequests(), QStringList({ "usb" })); // nothing to put back
}

TEST_F(AudioRecordingServiceTest, SurvivesTwoMovesAndGivesUpOnTheThird)
{
    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    const QString path = awaitTask(recorder->startRecording());
    // 480 samples at 48000 Hz put 10 ms into the file before the moves, giving the third move
    // something to keep.
    input->deliver(constantBlock(480, 0.5f));
    for (int move = 1; move <= 2; ++move) {
        input->moveAll();
        // Draining events lets the service handle each move before the check that it still
        // records.
        drainEvents();
        EXPECT_TRUE(recorder->isRecording()) << move;
    }
    input->moveAll();
    EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
    EXPECT_FALSE(recorder->isRecording());
    // What was recorded before is kept for the pipeline.
    EXPECT_EQ(keptRecording(interrupted.lastInfo()), path);
    EXPECT_TRUE(QFileInfo::exists(path));
    // No capture stays open once the service gives up.
    EXPECT_EQ(input->openCaptureCount(), 0);
}

TEST_F(AudioRecordingServiceTest, EndedStreamEndsTheRecordingAndPostsInterruption)
{
    selectMicrophone(QStringLiteral("usb"));
    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    const QString path = awaitTask(recorder->startRecording());
    // The stream fails before any delivery, so the file holds no audio; the chosen "usb" must
    // still be swapped back to "vmic".
    input->failAll();
    EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
    // No audio reached the file: nothing is kept.
    EXPECT_EQ(keptRecording(interrupted.lastInfo()), QString());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(system->defaultSourceName(), "vmic");
}

// A full disk: the recording ends there as a failure the pipeline is told of,
// with the system's reason, and what reached the file is kept. A disk that
// refuses even the file's header keeps nothing and tries no more.
TEST_F(AudioRecordingServiceTest, AFileThatRefusesWritesEndsTheRecordingKeepingWhatReachedIt)
{
    for (const FullDisk &c : fullDisks()) {
        SCOPED_TRACE(c.what);
        // Each case starts one second later on the fake clock.
        platform.clock().advanceBySeconds(1);
        const QString path = awaitTask(recorder->startRecording());
        LogCapture log;
        const QVariantMap info = recordOntoAFullDisk(*recorder, *input, 480, c.fileBytes, c.stopAtOnce);
        // The interruption info carries the system's text for the file-too-large error as the
        // write failure.
        EXPECT_EQ(info.value(QStringLiteral("writeError")).toString(), qt_error_string(EFBIG));
        if (c.refusesHeader()) {
            EXPECT_EQ(log.count("🔴 [Audio] Failed to create audio file!"), 1) << "no new attempt at every block";
            EXPECT_EQ(keptRecording(info), QString());
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        ASSERT_EQ(keptRecording(info), path);
        const auto wav = readFloatWav(path);
        ASSERT_TRUE(wav);
        // After a 58-byte header each float sample takes 4 bytes, so the sample count must match
        // the file size; 48000 samples is the first second at the default's rate, and fewer than
        // 200 blocks of 480 shows writing stopped.
        EXPECT_EQ(qint64(wav->samples.size()), (QFileInfo(path).size() - 58) / 4);
        EXPECT_GE(wav->samples.size(), size_t(48000)) << "the first second is kept";
        EXPECT_LT(wav->samples.size(), size_t(200 * 480));
        QFile::remove(path);
    }
}

TEST_F(AudioRecordingServiceTest, LevelFollowsTheFirstChannel)
{
    // -160 is what is reported while idle or before any block arrives; a block of digital silence
    // reads lower, at -200.
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
    awaitTask(recorder->startRecording());
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
    input->deliverSilence(480);
    EXPECT_EQ(recorder->getCurrentLevel(), -200.0f);
    std::vector<float> square(480);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 ? 1.0f : -1.0f;
    input->deliver(square);
    EXPECT_NEAR(recorder->getCurrentLevel(), 0.0f, 1e-4f);
    recorder->stopRecording();
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
}

TEST_F(AudioRecordingServiceTest, SecondStartFailsAndIdleStopReturnsNothing)
{
    LogCapture log;
    // Stopping while idle returns nothing and only logs a warning.
    EXPECT_EQ(recorder->stopRecording(), std::nullopt);
    EXPECT_TRUE(log.contains("⚠️ stopRecording called but not recording"));
    awaitTask(recorder->startRecording());
    try {
        awaitTask(recorder->startRecording());
        FAIL() << "expected alreadyRecording";
    } catch (const AudioRecordingError &error) {
        EXPECT_EQ(error.code(), AudioRecordingError::Code::alreadyRecording);
    }
    EXPECT_TRUE(recorder->isRecording());
    // Cancelling ends the still-running first recording, so the fixture is torn down idle.
    recorder->cancelRecording();
}

TEST_F(AudioRecordingServiceTest, TeardownPutsTheUsersDefaultBack)
{
    selectMicrophone(QStringLiteral("usb"));
    awaitTask(recorder->startRecording());
    // Destroying the service mid-recording must itself put the user's default back.
    recorder.reset();
    EXPECT_EQ(system->defaultSourceName(), "vmic");
}

} // namespace
