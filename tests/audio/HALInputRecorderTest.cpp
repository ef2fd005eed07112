/*
 * Drives HALInputRecorder against a fake audio system and a fake capture input, feeding it blocks
 * of samples and reading back the WAV files it leaves in the recordings folder. SetUp gives every
 * test a fresh recorder, an empty folder and three sources: the default microphone vmic (device
 * 0), a two-channel 44.1 kHz microphone usb (device 5) and a monitor. The record helper wraps one
 * start, feed and stop. Tests about the stop's tail, a lost device or a full disk first wait for
 * the upload encoder's .partial file, which appears only a moment after the start. Preview and
 * restart tests drain events and then step the fake clock so that the recorder's pauses can end.
 */
#include "audio/HALInputRecorder.h"

#include "AudioTestSupport.h"
#include "audio/AudioFileDecoder.h"
#include "audio/AudioRecordingError.h"
#include "audio/AudioRecordingService.h"
#include "audio/AudioStorageManager.h"
#include "audio/PreparedUploads.h"
#include "audio/RecordingFiles.h"
#include "platform/AppPaths.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <atomic>
#include <future>
#include <limits>
#include <thread>
#include <numbers>

namespace {

// Files are mono, so each delivered block that passes the warm-up adds exactly 480 frames, and
// every expected sample count below is a multiple of this.
constexpr qsizetype block = 480; // 10 ms at 48 kHz

// The recorder is rebuilt for every test, so no stream, gain or recording carries over from one
// test to the next.
class HALInputRecorderTest : public ::testing::Test, protected FakeAudioServices
{
protected:
    void SetUp() override
    {
        // The usb entry gives index 5, two channels and 44100 Hz; the restart test expects exactly
        // that device to be opened at its own rate with a single channel.
        system->setSources({ FakeAudioSystem::microphone("vmic", 0), FakeAudioSystem::microphone("usb", 5, 2, 44100),
                               FakeAudioSystem::monitor("spk.monitor", 1) },
            QStringLiteral("vmic"));
        // Emptied first, so every check on recordingsFolderFiles sees only what the current test
        // made.
        clearRecordingsFolder();
        recorder = std::make_unique<HALInputRecorder>();
    }

    QString record(const std::function<void()> &feed)
    {
        // File names carry the start time down to the millisecond, so two recordings started at
        // the same fake instant would share a path.
        platform.clock().advanceBySeconds(1); // a new name for each recording
        const QString path = awaitTask(recorder->startRecording());
        feed();
        // ASSERT macros cannot return a value from a non-void helper, so a mismatch is only
        // reported, and the path that was started is still returned for the caller's checks.
        const auto stopped = recorder->stopRecording();
        EXPECT_EQ(stopped, path);
        return path;
    }

    // The upload encoder is set up beside the recording, a moment after the start.
    static bool uploadBeingEncoded()
    {
        const QStringList files = recordingsFolderFiles();
        // Any name ending in .partial in the recordings folder is taken as the sign that the
        // upload encoder has begun writing beside the WAV.
        return std::any_of(files.begin(), files.end(), [](const QString &name) { return name.endsWith(".partial"); });
    }

    std::unique_ptr<HALInputRecorder> recorder;
};

// The name is built from the wall time in seconds since the epoch plus its millisecond part, and
// the file is always 32-bit float (WAV format tag 3), mono, 48000 Hz.
TEST_F(HALInputRecorderTest, NamesTheFileAfterTheStartTimeInTheRecordingsFolder)
{
    struct Case
    {
        qint64 msecs;
        QString name;
    };
    // The millisecond part is written without padding: 0 ms gives .0 and 125 ms gives .125.
    for (const Case &c :
        { Case { 1765700000000, "halrec_1765700000.0.wav" }, Case { 1765700000125, "halrec_1765700000.125.wav" } }) {
        platform.clock().setWallTime(QDateTime::fromMSecsSinceEpoch(c.msecs, QTimeZone::utc()));
        const QString path = awaitTask(recorder->startRecording());
        EXPECT_EQ(path, AppPaths::recordingsFolder() + "/" + c.name);
        // One non-silent block, so the warm-up keeps something and the header has samples to
        // describe.
        input->deliver(constantBlock(block, 0.25f));
        EXPECT_EQ(recorder->stopRecording(), path);
        const auto wav = readFloatWav(path);
        ASSERT_TRUE(wav);
        EXPECT_EQ(wav->format, 3);
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->sampleRate, 48000u);
        EXPECT_EQ(wav->bitsPerSample, 32);
    }
}

// Leading blocks that are exactly zero are dropped, but at most twenty of them; the first block
// above zero ends the warm-up, and everything after it is written, silent or not.
TEST_F(HALInputRecorderTest, WarmUpDropsLeadingSilenceUpToTwentyBlocks)
{
    struct Case
    {
        const char *what;
        std::vector<float> leadingLevels; // one block each, before the tone
        size_t expectedLeadingFrames;     // of those, what reaches the file
    };
    const std::vector<float> twentyFiveSilent(25, 0.0f);
    for (const Case &c : {
             // Tracing the cases: 25 zeros lose 20 and keep 5 × 480 = 2400 frames; in 0, 0, 1e-6,
             // 0 the tiny 1e-6 block counts as sound, so it and the zero after it are kept (960
             // frames); with no lead-in nothing is dropped.
             Case { "25 silent blocks: the first 20 dropped", twentyFiveSilent, 5 * block },
             Case { "2 silent, then one at the floor: that one and all later written", { 0.0f, 0.0f, 1e-6f, 0.0f },
                 2 * block },
             Case { "speech at once: nothing dropped", {}, 0 },
         }) {
        SCOPED_TRACE(c.what);
        const QString path = record([&] {
            for (float level : c.leadingLevels)
                input->deliver(constantBlock(block, level));
            input->deliver(constantBlock(block, 0.5f));
            input->deliverSilence(block, 3); // silence after warm-up is kept
        });
        const auto wav = readFloatWav(path);
        ASSERT_TRUE(wav);
        // Every case ends with one 0.5 block and three silent ones, hence 4 × block on top of the
        // kept lead-in; for 25 zeros that gives 2400 + 1920 = 4320 samples.
        ASSERT_EQ(wav->samples.size(), c.expectedLeadingFrames + 4 * block);
        // The first sample after the kept lead-in must be the tone, which proves that exactly that
        // many frames came before it.
        EXPECT_FLOAT_EQ(wav->samples[c.expectedLeadingFrames], 0.5f);
        // The RMS from the end of the tone block onward is exactly zero, so the trailing silence
        // was written as is.
        EXPECT_EQ(rmsOf(wav->samples, c.expectedLeadingFrames + block), 0.0);
    }
}

// The stop goes on recording for a moment, so the last word spoken as the key
// goes down still reaches the file: blocks that arrive after the stop was
// asked for are written. Each block carries its own number.
TEST_F(HALInputRecorderTest, TheStopKeepsRecordingForItsTail)
{
    platform.clock().advanceBySeconds(1);
    const QString path = awaitTask(recorder->startRecording());
    // Shared with the feeding thread: delivered counts the blocks handed to the input so far, and
    // feeding tells the thread when to stop.
    std::atomic<int> delivered = 0;
    std::atomic<bool> feeding = true;
    std::thread microphone([&] {
        while (feeding.load()) {
            // Levels run from 0.01 to 0.50 and repeat every 50 blocks, so no block is silent and
            // the warm-up drops nothing; every delivered block should therefore reach the file.
            input->deliver(constantBlock(block, 0.01f * static_cast<float>(delivered.load() % 50 + 1)));
            delivered.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The stop also waits for an upload encoder still being set up: once it runs, only the tail is left.
    ASSERT_TRUE(waitUntil([&] { return delivered.load() >= 3 && uploadBeingEncoded(); }));
    // Counted just before the stop. Feeding ends only after stopRecording returns, so any block
    // that arrives during the stop's tail can still be written.
    const int deliveredBeforeStop = delivered.load();
    EXPECT_EQ(recorder->stopRecording(), path);
    feeding.store(false);
    microphone.join();

    const auto wav = readFloatWav(path);
    ASSERT_TRUE(wav);
    // Mono 480-frame blocks, so the sample count divided by the block size gives the number of
    // whole blocks written.
    const auto written = static_cast<int>(wav->samples.size() / block);
    // A block every 2 ms or so: without the tail one or two more get in, with it about a hundred.
    EXPECT_GE(written, deliveredBeforeStop + 20) << "blocks before the stop: " << deliveredBeforeStop;
}

// The gain multiplies each sample. A gain of 2 turns 0.6 into 1.2 in the file, not 1.0, and the
// level reported while recording rises by 20·log10(2) ≈ 6.02 dB.
TEST_F(HALInputRecorderTest, InputGainScalesSamplesWithoutClippingAndRaisesTheLevel)
{
    const QString plain = record([&] { input->deliver(constantBlock(block, 0.6f)); });
    // The gain stays set on the recorder for the next recording; the first file was made at the
    // default gain, which leaves 0.6 unchanged.
    recorder->setInputGain(2.0f);
    float level = 0;
    const QString louder = record([&] {
        input->deliver(constantBlock(block, 0.6f));
        // Read inside the feed while still recording, because stopping sets the level back to the
        // idle -160.
        level = recorder->getCurrentLevel();
    });
    EXPECT_FLOAT_EQ(readFloatWav(plain)->samples.front(), 0.6f);
    EXPECT_FLOAT_EQ(readFloatWav(louder)->samples.front(), 1.2f);
    // For a constant block, the level is 20·log10 of the gained value: 20·log10(1.2) ≈ 1.58 and
    // 20·log10(0.6) ≈ -4.44, a difference of about 6.02.
    EXPECT_NEAR(level - 20.0f * std::log10(0.6f), 6.02f, 0.01f);
}

// The gain comes from the settings file, which no one checks: whatever it
// says, the samples written stay numbers that the encoder takes.
TEST_F(HALInputRecorderTest, InputGainOutsideItsRangeIsTakenAtTheNearestBound)
{
    struct Case
    {
        const char *what;
        float gain;
        float taken;
    };
    // NaN falls back to 1, every value below 0 (including minus infinity) becomes 0, and anything
    // above maxInputGain (including infinity) becomes maxInputGain; values in range are kept
    // exactly.
    const QList<Case> cases {
        { "not a number: no gain", std::numeric_limits<float>::quiet_NaN(), 1.0f },
        { "infinite", std::numeric_limits<float>::infinity(), HALInputRecorder::maxInputGain },
        { "negative", -2.0f, 0.0f },
        { "minus infinity", -std::numeric_limits<float>::infinity(), 0.0f },
        { "too large", 1e30f, HALInputRecorder::maxInputGain },
        { "within the range", 2.5f, 2.5f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recorder->setInputGain(c.gain);
        // Compared exactly, because the stored value must be precisely the bound or the input
        // itself.
        EXPECT_EQ(recorder->inputGain(), c.taken);
        const QString path = record([&] { input->deliver(constantBlock(block, 0.6f)); });
        // With a gain of 0, the single 0.6 block arrives as zeros, the warm-up drops it, and no
        // file is left at the returned path.
        if (c.taken == 0.0f) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "silence, which the warm-up drops";
            continue;
        }
        const auto wav = readFloatWav(path);
        ASSERT_TRUE(wav);
        ASSERT_FALSE(wav->samples.empty());
        EXPECT_FLOAT_EQ(wav->samples.front(), 0.6f * c.taken);
        // Removed so that each case leaves the folder as empty as the zero-gain cases do.
        QFile::remove(path);
    }
}

// -160 means no measurement: before a start, after a start with no audio yet, and again after the
// stop. A measured zero block gives -200, and a block at full scale gives 0 dB.
TEST_F(HALInputRecorderTest, LevelIsIdleThenMeasuredThenIdleAgain)
{
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
    awaitTask(recorder->startRecording());
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f); // nothing measured yet
    input->deliverSilence(block);
    // An all-zero block is reported as -200, where log10 of zero would give minus infinity.
    EXPECT_EQ(recorder->getCurrentLevel(), -200.0f);
    input->deliver(constantBlock(block, 1.0f));
    EXPECT_NEAR(recorder->getCurrentLevel(), 0.0f, 1e-4f);
    recorder->stopRecording();
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
}

TEST_F(HALInputRecorderTest, PreviewKeepsTheStreamAndTheLiveLevelAcrossARecording)
{
    // Captured from the start, because the reuse message is logged by startRecording and the
    // stop's timing line is logged by stopRecording.
    LogCapture log;
    awaitTask(recorder->startPreview(std::nullopt));
    input->deliver(constantBlock(block, 0.1f));
    // 20·log10(0.1) = -20 dB, measured by the preview alone, before any recording.
    EXPECT_NEAR(recorder->getCurrentLevel(), -20.0f, 0.01f);

    const QString path = awaitTask(recorder->startRecording());
    // The recording attaches to the stream that the preview already opened on device 0 instead of
    // opening a second one, as the open counts below confirm.
    EXPECT_TRUE(log.contains("🔵 [HALRec] Recording: reusing AU already running on device 0"));
    input->deliver(constantBlock(block, 0.5f));
    recorder->stopRecording();
    const QStringList lines = log.lines();
    // The stop logs its duration and whether the stream is still alive; with a preview running,
    // that must be true.
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(), [](const QString &line) { return line.endsWith("ms (AU still alive: true)"); }));
    EXPECT_EQ(input->totalOpens(), 1);
    EXPECT_EQ(input->openCaptureCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(path));

    input->deliver(constantBlock(block, 1.0f)); // still live after the stop
    EXPECT_NEAR(recorder->getCurrentLevel(), 0.0f, 1e-4f);
    recorder->stopPreview();
    EXPECT_EQ(input->openCaptureCount(), 0);
    // Unlike stopRecording, which resets the level to -160, stopPreview leaves the last measured
    // value in place.
    EXPECT_NEAR(recorder->getCurrentLevel(), 0.0f, 1e-4f); // the last value stays
}

// A second startPreview on a running preview keeps the current device, even when asked for another
// one; only restartPreview closes the stream and reopens it on the new device.
TEST_F(HALInputRecorderTest, StartPreviewWhileActiveIgnoresAnotherDeviceButRestartMovesToIt)
{
    awaitTask(recorder->startPreview(std::nullopt));
    EXPECT_EQ(recorder->currentDeviceID(), 0u);
    awaitTask(recorder->startPreview(QStringLiteral("usb")));
    EXPECT_EQ(recorder->currentDeviceID(), 0u);

    auto restart = recorder->restartPreview(QStringLiteral("usb"));
    // Lets the restart task run until its pause, so that the clock step below is what ends the
    // pause.
    drainEvents();
    platform.clock().advanceBy(std::chrono::milliseconds(100));
    awaitTask(std::move(restart));
    EXPECT_EQ(recorder->currentDeviceID(), 5u);
    EXPECT_EQ(input->openCaptureCount(), 1);
    EXPECT_EQ(input->lastSampleRate(), 44100u); // the device's own rate, one channel
    EXPECT_EQ(input->requests().back().channels, 1u);
}

// A stopPreview made while a restart waits in its pause must win: when the pause ends, the restart
// opens nothing, so the only open ever made is the first preview's.
TEST_F(HALInputRecorderTest, StopDuringARestartsPauseKeepsThePreviewStopped)
{
    awaitTask(recorder->startPreview(std::nullopt));
    auto restart = recorder->restartPreview(QStringLiteral("usb"));
    drainEvents();
    recorder->stopPreview(); // the meters went away meanwhile
    platform.clock().advanceBy(std::chrono::milliseconds(100));
    awaitTask(std::move(restart));
    EXPECT_FALSE(recorder->isPreviewActive());
    EXPECT_EQ(input->openCaptureCount(), 0);
    EXPECT_EQ(input->totalOpens(), 1);
}

// The stored selection wins when that device exists; a selection that is not present falls back to
// the default; a default that is a monitor is refused as no microphone.
TEST_F(HALInputRecorderTest, ResolvesTheStoredMicrophoneElseTheDefaultElseFails)
{
    selectMicrophone(QStringLiteral("usb"));
    awaitTask(recorder->startRecording());
    EXPECT_EQ(recorder->currentDeviceID(), 5u);
    // Cancelled each time so that the next start does not fail with alreadyRecording.
    recorder->cancelRecording();

    selectMicrophone(QStringLiteral("unplugged"));
    awaitTask(recorder->startRecording());
    EXPECT_EQ(recorder->currentDeviceID(), 0u);
    recorder->cancelRecording();

    system->setSources({ FakeAudioSystem::monitor("spk.monitor", 1) }, QStringLiteral("spk.monitor"));
    try {
        awaitTask(recorder->startRecording());
        FAIL() << "a monitor is not a microphone";
    } catch (const AudioRecordingError &error) {
        EXPECT_EQ(error.code(), AudioRecordingError::Code::deviceSelectionFailed);
    }
    EXPECT_FALSE(recorder->isRecording());
}

// The refused second start must not touch the first recording: both 0.5 blocks, the one before and
// the one after it, reach the same file.
TEST_F(HALInputRecorderTest, SecondStartFailsAndLeavesTheFirstRecordingAlone)
{
    const QString path = awaitTask(recorder->startRecording());
    input->deliver(constantBlock(block, 0.5f));
    try {
        awaitTask(recorder->startRecording());
        FAIL() << "expected alreadyRecording";
    } catch (const AudioRecordingError &error) {
        EXPECT_EQ(error.code(), AudioRecordingError::Code::alreadyRecording);
        EXPECT_EQ(error.localizedDescription(), "Recording is already in progress");
    }
    input->deliver(constantBlock(block, 0.5f));
    EXPECT_EQ(recorder->stopRecording(), path);
    EXPECT_EQ(readFloatWav(path)->samples.size(), size_t(2 * block));
}

TEST_F(HALInputRecorderTest, StopAndCancelWhileIdleDoNothing)
{
    LogCapture log;
    EXPECT_EQ(recorder->stopRecording(), std::nullopt);
    recorder->cancelRecording();
    // No log lines at all: with nothing recording, neither call does any work.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(HALInputRecorderTest, CancelDeletesTheFile)
{
    const QString path = awaitTask(recorder->startRecording());
    input->deliver(constantBlock(block, 0.5f));
    recorder->cancelRecording();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(recorder->isRecording());
    // Cancel deletes the file, clears the recording state and closes the capture stream.
    EXPECT_EQ(input->openCaptureCount(), 0);
}

TEST_F(HALInputRecorderTest, FailedStreamStartLeavesNothingAndTheNextStartBuildsAgain)
{
    // Only the next open fails, so the retry below gets a working stream.
    input->setOpenFailures(1);
    try {
        awaitTask(recorder->startRecording());
        FAIL() << "expected failedToStart";
    } catch (const AudioRecordingError &error) {
        EXPECT_EQ(error.code(), AudioRecordingError::Code::failedToStart);
    }
    EXPECT_FALSE(recorder->isRecording());
    // A failed start leaves no device behind, so the next start builds its stream from nothing.
    EXPECT_EQ(recorder->currentDeviceID(), std::nullopt);
    awaitTask(recorder->startRecording());
    EXPECT_TRUE(recorder->isRecording());
    recorder->cancelRecording();
}

// Both ways of losing the device end the recording on their own, close the stream and post one
// audioRecordingInterrupted notification; its info names the kept file, and that file still
// converts through the prepared upload.
TEST_F(HALInputRecorderTest, LostDeviceEndsTheRecordingKeepingItsAudioAndPostsInterruption)
{
    struct Case
    {
        const char *what;
        std::function<void()> loseDevice;
    };
    for (const Case &c : { Case { "removed from the device list", [&] { system->removeSource("vmic"); } },
             Case { "its stream ended", [&] { input->failAll(); } } }) {
        SCOPED_TRACE(c.what);
        // Sources are reset for every case, because the first case removes vmic.
        system->setSources({ FakeAudioSystem::microphone("vmic", 0) }, QStringLiteral("vmic"));
        platform.clock().advanceBySeconds(1);
        NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
        const QString path = awaitTask(recorder->startRecording());
        // The loss comes only after the upload encoder has started, so its partial output must be
        // dealt with along with the WAV.
        ASSERT_TRUE(waitUntil(uploadBeingEncoded));
        input->deliver(constantBlock(block, 0.5f));
        c.loseDevice();
        EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(input->openCaptureCount(), 0);
        // What was recorded up to the loss is kept, its upload ready for the pipeline.
        EXPECT_EQ(keptRecording(interrupted.lastInfo()), path);
        const auto wav = readFloatWav(path);
        ASSERT_TRUE(wav);
        // The single 0.5 block delivered before the loss: 480 frames.
        EXPECT_EQ(wav->samples.size(), size_t(block));
        const QString upload = AudioRecordingService::convertToUploadFormat(path);
        EXPECT_EQ(upload, path.chopped(4) + ".m4a");
        // After conversion, only the .m4a is left in the folder: neither the WAV nor the .partial
        // remains.
        EXPECT_EQ(recordingsFolderFiles(), QStringList { QFileInfo(upload).fileName() });
        QFile::remove(upload);
    }
}

// A loss while only silence has arrived leaves no file: the notification names an empty path, and
// neither the WAV nor its partial upload remains.
TEST_F(HALInputRecorderTest, LostDeviceBeforeAnyAudioKeepsNothing)
{
    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    awaitTask(recorder->startRecording());
    ASSERT_TRUE(waitUntil(uploadBeingEncoded));
    input->deliverSilence(block, 3); // warm-up only: nothing reaches the file
    input->failAll();
    EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
    EXPECT_EQ(keptRecording(interrupted.lastInfo()), QString());
    EXPECT_EQ(recordingsFolderFiles(), QStringList());
}

// A full disk: the recording ends there as a failure the pipeline is told
// of, with the system's reason, and what reached the file is kept, whole
// frames only, with a header that says so. A disk that refuses even the
// file's header keeps nothing, and tries no more.
TEST_F(HALInputRecorderTest, AFileThatRefusesWritesEndsTheRecordingKeepingWhatReachedIt)
{
    // Each case from fullDisks gives a file size limit and whether to stop at once;
    // recordOntoAFullDisk feeds blocks until the write fails and returns the interruption info.
    for (const FullDisk &c : fullDisks()) {
        SCOPED_TRACE(c.what);
        platform.clock().advanceBySeconds(1);
        const QString path = awaitTask(recorder->startRecording());
        ASSERT_TRUE(waitUntil(uploadBeingEncoded));
        LogCapture log;
        const QVariantMap info = recordOntoAFullDisk(*recorder, *input, block, c.fileBytes, c.stopAtOnce);
        // qt_error_string gives the system's text for EFBIG, the errno a write past the file size
        // limit reports, and the info carries that text as writeError.
        EXPECT_EQ(info.value(QStringLiteral("writeError")).toString(), qt_error_string(EFBIG));
        if (c.refusesHeader()) {
            // Exactly one failed creation is logged, however many blocks arrive after it.
            EXPECT_EQ(log.count(QStringLiteral("🔴 [HALRec] Failed to create AVAudioFile at ") + path), 1)
                << "no new attempt at every block";
            EXPECT_EQ(keptRecording(info), QString());
            EXPECT_EQ(recordingsFolderFiles(), QStringList()) << "nor its upload begun beside it";
            continue;
        }
        ASSERT_EQ(keptRecording(info), path);
        const auto wav = readFloatWav(path);
        ASSERT_TRUE(wav);
        // The header's frame count must match the file's length: 58 bytes of header and 4 bytes
        // per mono float frame, so for example 192,058 bytes hold 48,000 frames.
        EXPECT_EQ(qint64(wav->samples.size()), (QFileInfo(path).size() - 58) / 4);
        EXPECT_GE(wav->samples.size(), size_t(48000)) << "the first second is kept";
        // 200 blocks are 96,000 frames, or two seconds at 48 kHz, an upper bound on what the full
        // disk let through.
        EXPECT_LT(wav->samples.size(), size_t(200 * block));
        EXPECT_EQ(rmsOf(wav->samples), 0.5);
        const QString upload = AudioRecordingService::convertToUploadFormat(path);
        qint64 uploaded = 0;
        AudioFileDecoder(upload, 16000).run([&uploaded](const float *, int count) { uploaded += count; });
        // At the 16 kHz decode rate, 16000 frames is again at least one second of audio in the
        // upload.
        EXPECT_GE(uploaded, 16000);
        QFile::remove(upload);
    }
}

// The upload encoded during recording must be byte for byte what converting the finished WAV would
// give. Its recorded length and its levels are left for the pipeline, and each is taken only once.
TEST_F(HALInputRecorderTest, UploadEncodedWhileRecordingIsTheConvertedRecording)
{
    const QString path = record([&] {
        ASSERT_TRUE(waitUntil(uploadBeingEncoded));
        std::vector<float> tone(block);
        for (int b = 0; b < 150; ++b) { // 1.5 s at 48 kHz
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = 0.4f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(b * block + i) / 48000.0f);
            input->deliver(tone);
        }
    });
    // The same recording converted afterwards, as it was before encoding while recording.
    const QString copy = path.chopped(4) + "_copy.wav";
    // The copy has no prepared upload of its own, so converting it takes the full route and serves
    // as the reference.
    ASSERT_TRUE(QFile::copy(path, copy));
    const QString converted = AudioRecordingService::convertToUploadFormat(copy);

    // Its length, from what the encoder was given, is the recording's own:
    // the too-short check after the stop takes it from there.
    const auto known = PreparedUploads::recordingLength(path);
    ASSERT_TRUE(known.has_value());
    // The pair is the frame count and the sample rate; here the count is 150 × 480 = 72,000
    // frames.
    EXPECT_EQ(known->second, 48000);
    EXPECT_EQ(known->first, AudioFileDecoder(path, 48000).lengthInFrames());

    LogCapture log;
    const QString upload = AudioRecordingService::convertToUploadFormat(path);
    EXPECT_EQ(upload, path.chopped(4) + ".m4a");
    // The WAV is gone once converted, and its stored length goes with it.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(PreparedUploads::recordingLength(path).has_value()); // taken by the conversion
    EXPECT_TRUE(log.contains("🔵 [Audio] Converting: 48000.0Hz → 16000Hz (72000 frames)"));
    QFile ours(upload);
    QFile theirs(converted);
    ASSERT_TRUE(ours.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
    EXPECT_GT(ours.size(), 1000);
    EXPECT_TRUE(ours.readAll() == theirs.readAll()) << "the upload differs from the converted recording";
    // The copied WAV is gone as well, removed by its own conversion; only the two converted files
    // remain.
    EXPECT_EQ(recordingsFolderFiles(), (QStringList { QFileInfo(upload).fileName(), QFileInfo(converted).fileName() }));

    // Its level, measured as it was encoded, is what decoding the file gives
    // (the silence check reads it from there).
    const auto measured = PreparedUploads::takeLevels(upload);
    ASSERT_TRUE(measured);
    double sumOfSquares = 0;
    float peak = 0;
    qint64 frames = 0;
    // Decoded at 16 kHz from the first channel only, and the same three figures are summed from
    // what comes out.
    AudioFileDecoder decoder(upload, 16000, AudioFileDecoder::StreamChoice::best, AudioFileDecoder::ChannelChoice::firstOnly);
    decoder.run([&](const float *samples, int count) {
        for (int index = 0; index < count; ++index) {
            sumOfSquares += static_cast<double>(samples[index]) * samples[index];
            peak = std::max(peak, std::fabs(samples[index]));
        }
        frames += count;
    });
    EXPECT_EQ(measured->frames, frames);
    EXPECT_DOUBLE_EQ(measured->sumOfSquares, sumOfSquares);
    EXPECT_FLOAT_EQ(measured->peak, peak);
    // A second take finds nothing, because the first one removed the stored levels.
    EXPECT_FALSE(PreparedUploads::takeLevels(upload).has_value()); // asked once
}

// However the recording ends without being used, the .partial upload must go along with the WAV,
// and the folder ends empty.
TEST_F(HALInputRecorderTest, CancelledOrDiscardedRecordingLeavesNoPartialUpload)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &path)> end;
    };
    for (const Case &c : {
             Case { "cancelled mid-recording", [&](const QString &) { recorder->cancelRecording(); } },
             Case { "stopped, then discarded by the pipeline",
                 [&](const QString &path) {
                     EXPECT_EQ(recorder->stopRecording(), path);
                     // Deleting the WAV through the storage manager must also remove the upload
                     // prepared beside it.
                     AudioStorageManager::deleteRecording(path);
                 } },
         }) {
        SCOPED_TRACE(c.what);
        platform.clock().advanceBySeconds(1);
        const QString path = awaitTask(recorder->startRecording());
        for (int b = 0; b < 20; ++b)
            input->deliver(constantBlock(block, 0.3f));
        // The recording and its upload being encoded.
        EXPECT_TRUE(waitUntil([] { return recordingsFolderFiles().size() == 2; }));
        c.end(path);
        EXPECT_EQ(recordingsFolderFiles(), QStringList());
    }
}

TEST_F(HALInputRecorderTest, DeviceListChangeThatKeepsTheDeviceChangesNothing)
{
    awaitTask(recorder->startRecording());
    // Only usb leaves the device list; the recording is on vmic and must go on with its one
    // stream.
    system->removeSource("usb");
    drainEvents();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(input->openCaptureCount(), 1);
    recorder->cancelRecording();
}

// Asking for a preview on another device while recording rebuilds the shared stream. If that open
// fails, startPreview throws, and the recording ends at once, keeping its file and posting the
// interruption before the call returns.
TEST_F(HALInputRecorderTest, RecordingEndsWhenAPreviewRebuildForAnotherDeviceFails)
{
    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    const QString path = awaitTask(recorder->startRecording());
    input->deliver(constantBlock(block, 0.5f));
    input->setOpenFailures(1);
    EXPECT_THROW(awaitTask(recorder->startPreview(QStringLiteral("usb"))), AudioRecordingError);
    // Checked right away, with no wait, since the notification is posted before startPreview's
    // task completes.
    EXPECT_EQ(interrupted.count(), 1);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(keptRecording(interrupted.lastInfo()), path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(input->openCaptureCount(), 0);
}

TEST_F(HALInputRecorderTest, MainThreadCallsNeverWaitForAStreamThatIsStarting)
{
    // A preview on one microphone; the recording wants another, and the
    // server takes its time to start that stream.
    awaitTask(recorder->startPreview(std::nullopt));
    // The recording is to use usb while the preview runs on vmic, so the start must replace the
    // stream instead of reusing it.
    selectMicrophone(QStringLiteral("usb"));
    input->holdOpens();
    auto start = recorder->startRecording();
    // The new open is now held inside the fake input, so the start is stuck partway.
    ASSERT_TRUE(waitUntil([&] { return input->waitingOpens() == 1; }));

    // Should a call wait for the start after all, this lets it go after 3 s
    // and the test fails instead of hanging.
    std::promise<void> answered;
    std::atomic<bool> rescued = false;
    // If the calls below fail to answer within 3 s, the watchdog releases the held open so that a
    // blocked call can return, and it marks the test as rescued.
    std::thread watchdog([&, done = answered.get_future()] {
        if (done.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
            rescued = true;
            input->releaseOpens();
        }
    });
    // The preview's stream is already closed while the new one is still opening, so no device is
    // current.
    EXPECT_EQ(recorder->currentDeviceID(), std::nullopt); // the preview's stream made way
    EXPECT_EQ(recorder->stopRecording(), std::nullopt);   // not recording yet
    recorder->stopPreview();
    EXPECT_FALSE(recorder->isPreviewActive());
    answered.set_value();
    watchdog.join();
    EXPECT_FALSE(rescued) << "a main-thread call waited for the stream to start";

    // The held open is released only now, after every main-thread call has returned on its own.
    input->releaseOpens();
    const QString path = awaitTask(std::move(start));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->currentDeviceID(), 5u);
    input->deliver(constantBlock(block, 0.5f));
    EXPECT_EQ(recorder->stopRecording(), path);
    // The preview was stopped while the start was pending, so stopping the recording leaves no
    // capture open.
    EXPECT_EQ(input->openCaptureCount(), 0); // the stopped preview does not hold it
}

// When the start's blocking work runs only after stopPreview, it must see the stop and open no
// stream at all.
TEST_F(HALInputRecorderTest, PreviewStartThatRunsAfterItsStopOpensNothing)
{
    // One worker, kept busy, so the start's blocking part runs only after the stop.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    // With a single thread in the pool, the start's work must queue behind the busy task below.
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    // Occupies the pool's only thread until release is set.
    auto busy = QtConcurrent::run([gate = release.get_future().share()] { gate.wait(); });
    auto start = recorder->startPreview(std::nullopt);
    recorder->stopPreview();
    release.set_value();
    awaitTask(std::move(start));
    busy.waitForFinished();
    // The global pool's thread count is put back so that later tests get their usual threads.
    pool.setMaxThreadCount(threads);
    EXPECT_FALSE(recorder->isPreviewActive());
    EXPECT_EQ(input->totalOpens(), 0);
}

} // namespace

// shared() and sharedInstance() must reach the same object.
TEST(HALInputRecorderSharedTest, OneInstanceBehindBothAccessors)
{
    EXPECT_EQ(&HALInputRecorder::shared(), HALInputRecorder::sharedInstance().get());
}
