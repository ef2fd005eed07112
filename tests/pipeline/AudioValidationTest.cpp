// The silence check of an upload file.

#include "audio/AudioRecordingService.h"
#include "audio/WavFileWriter.h"
#include "pipeline/TranscriptionService.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

class AudioValidationTest : public ::testing::Test
{
protected:
    // A WAV file of `frames` frames at 16 kHz whose channel c of frame i is sample(i, c).
    QString wav(
        const QString &name, qsizetype frames, const std::function<float(qsizetype, int)> &sample, int channels = 1)
    {
        // Samples are interleaved frame by frame at index frame * channels + channel; with two
        // channels, frame 3's second channel lands at index 7.
        std::vector<float> samples(static_cast<size_t>(frames * channels));
        for (qsizetype frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                samples[static_cast<size_t>(frame * channels + channel)] = sample(frame, channel);
        const QString path = folder.filePath(name);
        WavFileWriter writer;
        // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros only compile in
        // functions returning void and this helper returns the path.
        EXPECT_TRUE(writer.open(path, 16000, static_cast<quint32>(channels)));
        // The count passed is frames, not samples; the writer takes the channel count from open().
        writer.write(samples.data(), frames);
        writer.close();
        return path;
    }

    // A 440 Hz tone at 16 kHz; at amplitude 1.0 its RMS is 1/√2, about -3.01 dB, and its peak is 0
    // dB, the values the tests below expect.
    static float sine(qsizetype frame, double amplitude)
    {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * frame / 16000.0));
    }

    QTemporaryDir folder;
    LogCapture log;
};

} // namespace

TEST_F(AudioValidationTest, DigitalSilenceIsInvalidAtTheFloor)
{
    const auto result
        = TranscriptionService::validateAudio(wav("silence.wav", 16000, [](qsizetype, int) { return 0.0f; }));
    EXPECT_FALSE(result.isValid);
    // Digital silence reports -200 dB, unlike the -100 dB an empty file reports below, so the two
    // cases can be told apart.
    EXPECT_DOUBLE_EQ(result.averageDBLevel, -200.0);
    EXPECT_DOUBLE_EQ(result.peakDBLevel, -200.0);
    EXPECT_GE(result.analysisTimeMs, 0.0);
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("🔊 [AudioValidation] RMS: -200.0 dB | Peak: -200.0 dB | Valid: false"))
                  .size(),
        1);
}

TEST_F(AudioValidationTest, FullScaleSineIsValid)
{
    const auto result = TranscriptionService::validateAudio(
        wav("sine.wav", 16000, [](qsizetype frame, int) { return sine(frame, 1.0); }));
    EXPECT_TRUE(result.isValid);
    EXPECT_NEAR(result.averageDBLevel, -3.01, 0.05);
    EXPECT_NEAR(result.peakDBLevel, 0.0, 0.05);
}

TEST_F(AudioValidationTest, TheThresholdIsMinus55DecibelsExclusive)
{
    // A constant signal's RMS is its value: 10^(-55/20) sits exactly on the line.
    const float atThreshold = static_cast<float>(std::pow(10.0, -55.0 / 20.0));
    // The constant is bracketed at 0.999 and 1.01 of the line (about 0.00178), so float rounding
    // of the exact value cannot decide the case.
    const auto at = TranscriptionService::validateAudio(
        wav("at.wav", 16000, [atThreshold](qsizetype, int) { return atThreshold * 0.999f; }));
    EXPECT_FALSE(at.isValid);
    const auto above = TranscriptionService::validateAudio(
        wav("above.wav", 16000, [atThreshold](qsizetype, int) { return atThreshold * 1.01f; }));
    EXPECT_TRUE(above.isValid);
}

// One 0.3 sample in 80000 frames gives a peak of about -10.5 dB, but an RMS of 0.3 / √80000 ≈
// 0.00106, about -59.5 dB, so the average alone decides.
TEST_F(AudioValidationTest, LoudClicksInSilenceStayInvalid)
{
    const auto result = TranscriptionService::validateAudio(
        wav("clicks.wav", 80000, [](qsizetype frame, int) { return frame == 40000 ? 0.3f : 0.0f; }));
    EXPECT_FALSE(result.isValid);
    EXPECT_LT(result.averageDBLevel, -55.0);
    EXPECT_GT(result.peakDBLevel, -11.0);
}

TEST_F(AudioValidationTest, OnlyTheFirstChannelIsMeasured)
{
    // Speech on the second channel alone does not make the recording audible;
    // on the first it is measured at its own level, not diluted by a silent partner.
    const auto secondOnly = TranscriptionService::validateAudio(wav(
        "second.wav", 16000, [](qsizetype frame, int channel) { return channel == 1 ? sine(frame, 1.0) : 0.0f; }, 2));
    EXPECT_FALSE(secondOnly.isValid);
    EXPECT_DOUBLE_EQ(secondOnly.averageDBLevel, -200.0);

    const auto firstOnly = TranscriptionService::validateAudio(wav(
        "first.wav", 16000, [](qsizetype frame, int channel) { return channel == 0 ? sine(frame, 1.0) : 0.0f; }, 2));
    EXPECT_TRUE(firstOnly.isValid);
    // Averaging both channels would give a mean square of 0.25, an RMS of 0.5 and about -6.02 dB;
    // -3.01 shows only channel 0 was used.
    EXPECT_NEAR(firstOnly.averageDBLevel, -3.01, 0.05);
    EXPECT_NEAR(firstOnly.peakDBLevel, 0.0, 0.05);
}

TEST_F(AudioValidationTest, EmptyFileIsInvalid)
{
    // Zero frames yields a WAV with no samples, which takes the empty-file path rather than the
    // silence floor.
    const auto result = TranscriptionService::validateAudio(wav("empty.wav", 0, [](qsizetype, int) { return 0.0f; }));
    EXPECT_FALSE(result.isValid);
    EXPECT_EQ(result.averageDBLevel, -100.0);
    EXPECT_EQ(result.peakDBLevel, -100.0);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [AudioValidation] Empty audio file")));
}

TEST_F(AudioValidationTest, UnreadableFilesCountAsValid)
{
    const QString garbage = folder.filePath(QStringLiteral("garbage.m4a"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no audio in here");
    file.close();
    // Both the non-audio file and the missing file fall back to valid at 0 dB, and each logs one
    // error line, hence the count of 2.
    for (const QString &path : { garbage, folder.filePath(QStringLiteral("missing.m4a")) }) {
        const auto result = TranscriptionService::validateAudio(path);
        EXPECT_TRUE(result.isValid);
        EXPECT_EQ(result.averageDBLevel, 0.0);
        EXPECT_EQ(result.peakDBLevel, 0.0);
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("🔴 [AudioValidation] Error analyzing audio: ")).size(), 2);
}

TEST_F(AudioValidationTest, MeasuresTheConvertedUploadFile)
{
    // Two seconds of a tone at amplitude 0.1, whose RMS of about 0.0707 is -23.0 dB; the 1.5 dB
    // tolerance allows for changes made by converting to the upload format.
    const QString recording = wav("speech.wav", 32000, [](qsizetype frame, int) { return sine(frame, 0.1); });
    const QString upload = AudioRecordingService::convertToUploadFormat(recording);
    const auto result = TranscriptionService::validateAudio(upload);
    EXPECT_TRUE(result.isValid);
    EXPECT_NEAR(result.averageDBLevel, -23.0, 1.5);
}
