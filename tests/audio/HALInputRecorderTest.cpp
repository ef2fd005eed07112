#include "audio/HALInputRecorder.h"

#include "AudioTestSupport.h"
#include "audio/AudioRecordingError.h"
#include "audio/RecordingFiles.h"
#include "platform/AppPaths.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <future>

namespace {

constexpr qsizetype block = 480; // 10 ms at 48 kHz

class HALInputRecorderTest : public ::testing::Test, protected FakeAudioServices
{
protected:
    void SetUp() override
    {
        system->setSources({ FakeAudioSystem::microphone("vmic", 0), FakeAudioSystem::microphone("usb", 5, 2, 44100),
                               FakeAudioSystem::monitor("spk.monitor", 1) },
            QStringLiteral("vmic"));
        recorder = std::make_unique<HALInputRecorder>();
    }

    QString record(const std::function<void()> &feed)
    {
        platform.clock().advanceBySeconds(1); // a new name for each recording
        const QString path = awaitTask(recorder->startRecording());
        feed();
        const auto stopped = recorder->stopRecording();
        EXPECT_EQ(stopped, path);
        return path;
    }

    std::unique_ptr<HALInputRecorder> recorder;
};

TEST_F(HALInputRecorderTest, NamesTheFileAfterTheStartTimeInTheRecordingsFolder)
{
    struct Case
    {
        qint64 msecs;
        QString name;
    };
    for (const Case &c :
        { Case { 1765700000000, "halrec_1765700000.0.wav" }, Case { 1765700000125, "halrec_1765700000.125.wav" } }) {
        platform.clock().setWallTime(QDateTime::fromMSecsSinceEpoch(c.msecs, QTimeZone::utc()));
        const QString path = awaitTask(recorder->startRecording());
        EXPECT_EQ(path, AppPaths::recordingsFolder() + "/" + c.name);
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
        ASSERT_EQ(wav->samples.size(), c.expectedLeadingFrames + 4 * block);
        EXPECT_FLOAT_EQ(wav->samples[c.expectedLeadingFrames], 0.5f);
        EXPECT_EQ(rmsOf(wav->samples, c.expectedLeadingFrames + block), 0.0);
    }
}

TEST_F(HALInputRecorderTest, InputGainScalesSamplesWithoutClippingAndRaisesTheLevel)
{
    const QString plain = record([&] { input->deliver(constantBlock(block, 0.6f)); });
    recorder->setInputGain(2.0f);
    float level = 0;
    const QString louder = record([&] {
        input->deliver(constantBlock(block, 0.6f));
        level = recorder->getCurrentLevel();
    });
    EXPECT_FLOAT_EQ(readFloatWav(plain)->samples.front(), 0.6f);
    EXPECT_FLOAT_EQ(readFloatWav(louder)->samples.front(), 1.2f);
    EXPECT_NEAR(level - 20.0f * std::log10(0.6f), 6.02f, 0.01f);
}

TEST_F(HALInputRecorderTest, LevelIsIdleThenMeasuredThenIdleAgain)
{
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
    awaitTask(recorder->startRecording());
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f); // nothing measured yet
    input->deliverSilence(block);
    EXPECT_EQ(recorder->getCurrentLevel(), -200.0f);
    input->deliver(constantBlock(block, 1.0f));
    EXPECT_NEAR(recorder->getCurrentLevel(), 0.0f, 1e-4f);
    recorder->stopRecording();
    EXPECT_EQ(recorder->getCurrentLevel(), -160.0f);
}

TEST_F(HALInputRecorderTest, PreviewKeepsTheStreamAndTheLiveLevelAcrossARecording)
{
    LogCapture log;
    awaitTask(recorder->startPreview(std::nullopt));
    input->deliver(constantBlock(block, 0.1f));
    EXPECT_NEAR(recorder->getCurrentLevel(), -20.0f, 0.01f);

    const QString path = awaitTask(recorder->startRecording());
    EXPECT_TRUE(log.contains("🔵 [HALRec] Recording: reusing AU already running on device 0"));
    input->deliver(constantBlock(block, 0.5f));
    recorder->stopRecording();
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(), [](const QString &line) { return line.endsWith("ms (AU still alive: true)"); }));
    EXPECT_EQ(input->totalOpens(), 1);
    EXPECT_EQ(input->openCaptureCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(path));

    input->deliver(constantBlock(block, 1.0f)); // still live after the stop
    EXPECT_NEAR(recorder->getCurrentLevel(), 0.0f, 1e-4f);
    recorder->stopPreview();
    EXPECT_EQ(input->openCaptureCount(), 0);
    EXPECT_NEAR(recorder->getCurrentLevel(), 0.0f, 1e-4f); // the last value stays
}

TEST_F(HALInputRecorderTest, StartPreviewWhileActiveIgnoresAnotherDeviceButRestartMovesToIt)
{
    awaitTask(recorder->startPreview(std::nullopt));
    EXPECT_EQ(recorder->currentDeviceID(), 0u);
    awaitTask(recorder->startPreview(QStringLiteral("usb")));
    EXPECT_EQ(recorder->currentDeviceID(), 0u);

    auto restart = recorder->restartPreview(QStringLiteral("usb"));
    drainEvents();
    platform.clock().advanceBy(std::chrono::milliseconds(100));
    awaitTask(std::move(restart));
    EXPECT_EQ(recorder->currentDeviceID(), 5u);
    EXPECT_EQ(input->openCaptureCount(), 1);
    EXPECT_EQ(input->lastSampleRate(), 44100u); // the device's own rate, one channel
    EXPECT_EQ(input->requests().back().channels, 1u);
}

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

TEST_F(HALInputRecorderTest, ResolvesTheStoredMicrophoneElseTheDefaultElseFails)
{
    selectMicrophone(QStringLiteral("usb"));
    awaitTask(recorder->startRecording());
    EXPECT_EQ(recorder->currentDeviceID(), 5u);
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
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(HALInputRecorderTest, CancelDeletesTheFile)
{
    const QString path = awaitTask(recorder->startRecording());
    input->deliver(constantBlock(block, 0.5f));
    recorder->cancelRecording();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(input->openCaptureCount(), 0);
}

TEST_F(HALInputRecorderTest, FailedStreamStartLeavesNothingAndTheNextStartBuildsAgain)
{
    input->setOpenFailures(1);
    try {
        awaitTask(recorder->startRecording());
        FAIL() << "expected failedToStart";
    } catch (const AudioRecordingError &error) {
        EXPECT_EQ(error.code(), AudioRecordingError::Code::failedToStart);
    }
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->currentDeviceID(), std::nullopt);
    awaitTask(recorder->startRecording());
    EXPECT_TRUE(recorder->isRecording());
    recorder->cancelRecording();
}

TEST_F(HALInputRecorderTest, LostDeviceCancelsTheRecordingAndPostsInterruption)
{
    struct Case
    {
        const char *what;
        std::function<void()> loseDevice;
    };
    for (const Case &c : { Case { "removed from the device list", [&] { system->removeSource("vmic"); } },
             Case { "its stream ended", [&] { input->failAll(); } } }) {
        SCOPED_TRACE(c.what);
        system->setSources({ FakeAudioSystem::microphone("vmic", 0) }, QStringLiteral("vmic"));
        NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
        const QString path = awaitTask(recorder->startRecording());
        input->deliver(constantBlock(block, 0.5f));
        c.loseDevice();
        EXPECT_TRUE(waitUntil([&] { return interrupted.count() == 1; }));
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(input->openCaptureCount(), 0);
    }
}

TEST_F(HALInputRecorderTest, DeviceListChangeThatKeepsTheDeviceChangesNothing)
{
    awaitTask(recorder->startRecording());
    system->removeSource("usb");
    drainEvents();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(input->openCaptureCount(), 1);
    recorder->cancelRecording();
}

TEST_F(HALInputRecorderTest, RecordingEndsWhenAPreviewRebuildForAnotherDeviceFails)
{
    NotificationCounter interrupted(QStringLiteral("audioRecordingInterrupted"));
    const QString path = awaitTask(recorder->startRecording());
    input->setOpenFailures(1);
    EXPECT_THROW(awaitTask(recorder->startPreview(QStringLiteral("usb"))), AudioRecordingError);
    EXPECT_EQ(interrupted.count(), 1);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(input->openCaptureCount(), 0);
}

TEST_F(HALInputRecorderTest, PreviewStartThatRunsAfterItsStopOpensNothing)
{
    // One worker, kept busy, so the start's blocking part runs only after the stop.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    auto busy = QtConcurrent::run([gate = release.get_future().share()] { gate.wait(); });
    auto start = recorder->startPreview(std::nullopt);
    recorder->stopPreview();
    release.set_value();
    awaitTask(std::move(start));
    busy.waitForFinished();
    pool.setMaxThreadCount(threads);
    EXPECT_FALSE(recorder->isPreviewActive());
    EXPECT_EQ(input->totalOpens(), 0);
}

} // namespace

TEST(HALInputRecorderSharedTest, OneInstanceBehindBothAccessors)
{
    EXPECT_EQ(&HALInputRecorder::shared(), HALInputRecorder::sharedInstance().get());
}
