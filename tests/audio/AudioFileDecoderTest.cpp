#include "audio/AudioFileDecoder.h"

#include "AudioToolRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct Stretch
{
    double start;
    double duration;
};

// The decoder's whole output at 16 kHz, as the conversions take it.
std::vector<float> decoded(
    const QString &path, AudioFileDecoder::ChannelChoice channels, const std::optional<Stretch> &stretch = std::nullopt)
{
    AudioFileDecoder decoder(path, 16000, AudioFileDecoder::StreamChoice::best, channels);
    if (stretch)
        decoder.restrictTo(stretch->start, stretch->duration);
    std::vector<float> samples;
    decoder.run([&samples](const float *block, int frames) { samples.insert(samples.end(), block, block + frames); });
    return samples;
}

// Which of the two tones is the stronger one over [from, until) seconds.
int strongerTone(const std::vector<float> &samples, double from, double until)
{
    const double low = tonePower(samples, from, until, 440);
    const double high = tonePower(samples, from, until, 660);
    if (std::max(low, high) < 1e-6)
        return 0;
    return low > high ? 440 : 660;
}

} // namespace

// MP3 files joined end to end (and TV recordings that switch between 5.1 and
// stereo) change their channel count, and joined ones their rate, between
// frames: each frame is converted as what it is, at its place in the file.
TEST(AudioFileDecoderTest, FramesWhoseFormatChangesMidFileAreEachConvertedInTheirPlace)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case
    {
        const char *name;
        std::vector<Mp3Stretch> stretches;
    };
    // 3 s of 440 Hz, then 2 s of 660 Hz.
    const Case cases[] = {
        { "stereo then mono", { { 440, 3, 44100, 2 }, { 660, 2, 44100, 1 } } },
        { "mono then stereo", { { 440, 3, 44100, 1 }, { 660, 2, 44100, 2 } } },
        { "44.1 kHz stereo then 48 kHz mono", { { 440, 3, 44100, 2 }, { 660, 2, 48000, 1 } } },
        { "48 kHz mono then 32 kHz stereo", { { 440, 3, 48000, 1 }, { 660, 2, 32000, 2 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("joined.mp3"));
        ASSERT_TRUE(makeJoinedMp3(path, c.stretches));
        for (const auto channels :
            { AudioFileDecoder::ChannelChoice::mixAll, AudioFileDecoder::ChannelChoice::firstOnly }) {
            SCOPED_TRACE(channels == AudioFileDecoder::ChannelChoice::mixAll ? "all channels" : "the first channel");
            const std::vector<float> whole = decoded(path, channels);
            // Each MP3 brings its encoder's delay and padding: a few hundredths.
            EXPECT_NEAR(static_cast<double>(whole.size()) / 16000, 5.0, 0.15);
            EXPECT_EQ(strongerTone(whole, 0.5, 2.5), 440);
            EXPECT_EQ(strongerTone(whole, 3.5, 4.5), 660);
        }
        // A stretch across the join is cut at its exact length.
        const std::vector<float> across = decoded(path, AudioFileDecoder::ChannelChoice::mixAll, Stretch { 2.0, 2.0 });
        EXPECT_NEAR(static_cast<double>(across.size()), 32000, 16);
        EXPECT_EQ(strongerTone(across, 0.1, 0.9), 440);
        EXPECT_EQ(strongerTone(across, 1.2, 1.9), 660);
    }
}
