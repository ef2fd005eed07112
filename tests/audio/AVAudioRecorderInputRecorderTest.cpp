/*
 * Drives the legacy recorder against fake audio services and checks its files with an external
 * probe. The fixture sets up a virtual microphone and an empty recordings folder; each test then
 * starts a recording, feeds it blocks of 160 samples through the fake input and stops, cancels, or
 * makes the input or the disk fail. The checks cover the returned path, the level meter, the
 * interruption notification with its info, the log lines, and which files are left in the
 * recordings folder.
 */
#include "audio/AVAudioRecorderInputRecorder.h"

#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "audio/AudioRecordingError.h"
#include "platform/AppPaths.h"
#include "platform/Platform.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioSystem.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <numbers>

namespace {

// The services come from FakeAudioServices: `system` holds the sources, `input` records open
// requests and delivers samples, `platform` owns the clock that the tests move forward.
class AVAudioRecorderInputRecorderTest : public ::testing::Test, protected FakeAudioServices
{
protected:
    void SetUp() override
    {
        // A single microphone, which is also the default source, so a request without a source
        // name ends up on it.
        system->setSources({ FakeAudioSystem::microphone("vmic", 0) }, QStringLiteral("vmic"));
        // Files left by earlier tests would break the checks below that expect an empty folder.
        clearRecordingsFolder();
    }

    AVAudioRecorderInputRecorder recorder;
};

TEST_F(AVAudioRecorderInputRecorderTest, EncodesSixteenKilohertzMonoAacWhileRecording)
{
    const QString path = awaitTask(recorder.startRecording());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("legacy_"));
    EXPECT_TRUE(path.endsWith(".m4a"));
    EXPECT_EQ(input->requests().back().sampleRate, 16000u);
    EXPECT_EQ(input->requests().back().channels, 1u);
    // The recorder asks for the default source rather than naming one.
    EXPECT_FALSE(input->requests().back().sourceName.has_value());
    // At 16 kHz each block of 160 samples is 10 ms, so 100 blocks make one second of a 440 Hz tone
    // at half amplitude.
    std::vector<float> tone(160);
    for (int block = 0; block < 100; ++block) { // one second
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(block * 160 + i) / 16000.0f);
        input->deliver(tone);
    }
    EXPECT_EQ(recorder.stopRecording(), path);
    EXPECT_EQ(probeAudioStream(path), "aac,16000,1");

    // The clock moves on one second before the second start, and the second recording must get a
    // different path from the first.
    platform.clock().advanceBySeconds(1);
    const QString next = awaitTask(recorder.startRecording());
    EXPECT_NE(next, path);
    recorder.cancelRecording();
    EXPECT_FALSE(QFileInfo::exists(next));
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(AVAudioRecorderInputRecorderTest, LevelIsAveragePowerClampedToMinus160)
{
    // -160 is the floor of the level, returned while idle and for pure silence.
    EXPECT_EQ(recorder.getCurrentLevel(), -160.0f);
    awaitTask(recorder.startRecording());
    input->deliverSilence(160);
    EXPECT_EQ(recorder.getCurrentLevel(), -160.0f);
    input->deliver(constantBlock(160, 0.5f));
    // An amplitude of 0.5 gives 20·log10(0.5) ≈ -6.02 dB.
    EXPECT_NEAR(recorder.getCurrentLevel(), 20 * std::log10(0.5f), 0.01f);
    input->deliver(constantBlock(160, 2.0f));
    // An amplitude of 2.0 would be about +6 dB, so 0.0 here shows that the level is clamped at the
    // top as well.
    EXPECT_EQ(recorder.getCurrentLevel(), 0.0f);
    recorder.stopRecording();
    EXPECT_EQ(recorder.getCurrentLevel(), -160.0f);
}

TEST_F(AVAudioRecorderInputRecorderTest, LostInputEndsTheRecordingKeepingItsAudioAndPostsInterruption)
{
    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    const QString path = awaitTask(recorder.startRecording());
    for (int block = 0; block < 50; ++block)
        input->deliver(constantBlock(160, 0.5f));
    // Once the input fails, the recording must stop by itself: the notification names the file as
    // kept and the probe shows it is still a readable AAC stream.
    input->failAll();
    EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.getCurrentLevel(), -160.0f);
    EXPECT_EQ(keptRecording(interrupted.lastInfo()), path);
    EXPECT_EQ(probeAudioStream(path), "aac,16000,1");
}

// A full disk: the recording ends as a failure the pipeline is told of. An
// M4A that could not be finished cannot be read, so it goes. A disk that
// refuses even the file's header ends the recording as soon as it has begun.
TEST_F(AVAudioRecorderInputRecorderTest, AFileThatRefusesWritesEndsTheRecordingAndSaysWhy)
{
    std::vector<float> tone(160);
    int delivered = 0;
    // `delivered` counts blocks across calls, so every second continues the tone's phase from the
    // second before.
    const auto deliverSecond = [&] {
        for (int block = 0; block < 100; ++block, ++delivered) {
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i]
                    = 0.5f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(delivered * 160 + i) / 16000.0f);
            input->deliver(tone);
        }
    };
    enum class When { header, encoding, finish };
    struct Case
    {
        const char *what;
        When when;
    };
    const QList<Case> cases {
        { "the header refused", When::header },
        { "the encoder's writes fail", When::encoding },
        { "only the finish of the file fails", When::finish },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own clock second, so the case's recording has a path of its own.
        platform.clock().advanceBySeconds(1);
        NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
        if (c.when == When::header) {
            // The limit only lasts as long as `full` is in scope, which here is just the start of
            // the recording.
            FileSizeLimit full(16);
            ASSERT_TRUE(full.isSet());
            awaitTask(recorder.startRecording());
            // Ended before the caller had it, it would be a recording the pipeline waits for in vain.
            EXPECT_TRUE(recorder.isRecording()) << "the caller has the recording before it ends";
            EXPECT_EQ(interrupted.count(), 0);
            // The interruption is posted as an event, so it arrives only after the start has
            // returned to the caller.
            drainEvents();
            EXPECT_EQ(interrupted.count(), 1) << "ended once it has begun, before any audio";
            // Audio delivered after the end is ignored, and a later stop finds nothing to return.
            deliverSecond();
            EXPECT_EQ(recorder.stopRecording(), std::nullopt);
            EXPECT_EQ(interrupted.lastInfo().value(QStringLiteral("writeError")).toString(),
                qt_error_string(EFBIG));
        } else {
            awaitTask(recorder.startRecording());
        }
        if (c.when == When::finish) {
            // One second of audio is written first, with no limit set.
            deliverSecond(); // well within what the muxer holds before it writes
            // The limit is set only now, so the only thing refused is the write that finishes the
            // file during the stop.
            FileSizeLimit full(1024);
            ASSERT_TRUE(full.isSet());
            EXPECT_EQ(recorder.stopRecording(), std::nullopt) << "no dictation to transcribe";
            EXPECT_EQ(interrupted.count(), 1) << "told before the stop returns";
        } else if (c.when == When::encoding) {
            FileSizeLimit full(8 * 1024); // about two seconds of the file
            ASSERT_TRUE(full.isSet());
            // Delivers whole seconds until the notification arrives, giving up after 20 seconds.
            EXPECT_TRUE(waitUntil(
                [&] {
                    deliverSecond();
                    return interrupted.count() == 1;
                },
                std::chrono::seconds(20)));
        }
        // The checks from here on apply to all three cases: the capture is closed, the level is
        // back at the floor, and the info carries a write error but no kept recording.
        drainEvents();
        EXPECT_EQ(interrupted.count(), 1);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.getCurrentLevel(), -160.0f);
        EXPECT_EQ(input->openCaptureCount(), 0);
        EXPECT_FALSE(interrupted.lastInfo().value(QStringLiteral("writeError")).toString().isEmpty());
        EXPECT_EQ(keptRecording(interrupted.lastInfo()), QString());
        EXPECT_EQ(recordingsFolderFiles(), QStringList());
    }
}

TEST_F(AVAudioRecorderInputRecorderTest, CancelMidRecordingLeavesNoFile)
{
    awaitTask(recorder.startRecording());
    for (int block = 0; block < 50; ++block)
        input->deliver(constantBlock(160, 0.5f));
    recorder.cancelRecording();
    EXPECT_EQ(recordingsFolderFiles(), QStringList());
}

TEST_F(AVAudioRecorderInputRecorderTest, SecondStartFailsAndIdleStopDoesNothing)
{
    LogCapture log;
    // Stopping and cancelling while idle must return nothing and log nothing.
    EXPECT_EQ(recorder.stopRecording(), std::nullopt);
    recorder.cancelRecording();
    EXPECT_TRUE(log.lines().isEmpty());
    const QString path = awaitTask(recorder.startRecording());
    try {
        // The second start must throw without touching the recording already running, which then
        // still stops with its own path.
        awaitTask(recorder.startRecording());
        FAIL() << "expected alreadyRecording";
    } catch (const AudioRecordingError &error) {
        EXPECT_EQ(error.code(), AudioRecordingError::Code::alreadyRecording);
    }
    EXPECT_EQ(recorder.stopRecording(), path);
}

TEST_F(AVAudioRecorderInputRecorderTest, RefusedStreamFailsTheStartAndLeavesNoFile)
{
    // Only the next open of the input fails.
    input->setOpenFailures(1);
    LogCapture log;
    try {
        awaitTask(recorder.startRecording());
        FAIL() << "expected failedToStart";
    } catch (const AudioRecordingError &error) {
        EXPECT_EQ(error.code(), AudioRecordingError::Code::failedToStart);
    }
    EXPECT_TRUE(log.contains("🔴 [LegacyRec] AVAudioRecorder.record() returned false"));
    EXPECT_TRUE(log.contains("🔴 [LegacyRec] start failed: failedToStart"));
    EXPECT_FALSE(recorder.isRecording());
    // The failed start leaves no file behind in the recordings folder.
    EXPECT_TRUE(QDir(AppPaths::recordingsFolder()).entryList({ "legacy_*" }).isEmpty());
}

} // namespace
