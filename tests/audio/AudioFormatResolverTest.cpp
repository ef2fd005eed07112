/*
 * Checks the audio format resolver's pure rules and the recording-file helpers. It covers whether
 * a frame count at a rate is under the minimum duration, when a source and a call mean voice
 * processing, the mono float format picked for a device rate, the text form of a timestamp, and
 * that the recordings folder is created when missing.
 */
#include "audio/AudioFormatResolver.h"

#include "audio/RecordingFiles.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

TEST(AudioFormatResolverTest, TooShortAtTheMinimumBoundaryAndForUnusableRates)
{
    struct Case
    {
        qint64 frames;
        double rate;
        bool tooShort;
    };
    // At 48000 per second, 14400 frames is exactly 0.3 s, so 14399 falls just under the minimum
    // and 14400 meets it; a zero, NaN or negative rate is too short at any frame count.
    for (const Case &c : { Case { 14399, 48000, true }, Case { 14400, 48000, false }, Case { 1000000, 0, true },
             Case { 1000000, std::numeric_limits<double>::quiet_NaN(), true }, Case { 1000000, -48000, true } }) {
        EXPECT_EQ(AudioFormatResolver::isTooShort(c.frames, c.rate, AudioFormatResolver::minimumRecordingDuration),
            c.tooShort)
            << c.frames << " frames at " << c.rate;
    }
}

TEST(AudioFormatResolverTest, OnlyACallOnAnEchoCancellersSourceMeansVoiceProcessing)
{
    // Channel count is varied to show it plays no part: only an echo-cancelling source together
    // with a call gives true.
    for (quint32 channels : { 1U, 2U, 3U, 4U, 9U }) {
        for (const bool echoCancelling : { false, true }) {
            for (const bool call : { false, true }) {
                AudioDevice source { 1, QStringLiteral("mic"), QStringLiteral("Mic"), false, channels, 48000 };
                source.echoCancelling = echoCancelling;
                EXPECT_EQ(AudioFormatResolver::indicatesVoiceProcessing(source, call), echoCancelling && call)
                    << channels << " channels, echo cancelling " << echoCancelling << ", call " << call;
            }
        }
    }
}

TEST(AudioFormatResolverTest, ResolvesOneChannelFloatAtTheDeviceRate)
{
    const auto resolved = AudioFormatResolver::resolve(48000);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->sampleRate, 48000);
    EXPECT_EQ(resolved->channelCount, 1);
    // One float channel takes 4 bytes per frame; a rate of zero yields no format at all.
    EXPECT_EQ(resolved->bytesPerFrame, 4u);
    EXPECT_TRUE(resolved->isFloat);
    EXPECT_FALSE(resolved->isInterleaved);
    EXPECT_FALSE(AudioFormatResolver::resolve(0));
}

TEST(RecordingFilesTest, TimeTextIsShortestWithoutExponentAndAlwaysWithAFraction)
{
    EXPECT_EQ(RecordingFiles::timeText(1765700000.0), "1765700000.0");
    EXPECT_EQ(RecordingFiles::timeText(1765700000.5), "1765700000.5");
    EXPECT_EQ(RecordingFiles::timeText(1765700000.123), "1765700000.123");
}

TEST(RecordingFilesTest, RecordingsFolderIsCreatedWhenMissing)
{
    // Removing the folder first makes the first call create it; the second call shows an existing
    // folder comes back as the same path.
    QDir(AppPaths::recordingsFolder()).removeRecursively();
    EXPECT_EQ(RecordingFiles::recordingsDirectory(), AppPaths::recordingsFolder());
    EXPECT_TRUE(QFileInfo(AppPaths::recordingsFolder()).isDir());
    EXPECT_EQ(RecordingFiles::recordingsDirectory(), AppPaths::recordingsFolder());
}
