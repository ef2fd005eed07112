#include "audio/AudioFileDecoder.h"

#include "AudioToolRunner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// Where `part` lies in `whole`, in samples, searched within `around` ± `reach`:
// the offset at which a second of it from half a second in agrees best with
// `whole`, and how well (normalised correlation, 1 for the very same samples).
struct Placement
{
    qint64 at = -1;
    double agreement = -1;
};
Placement placeIn(const std::vector<float> &whole, const std::vector<float> &part, qint64 around, qint64 reach)
{
    constexpr qint64 from = 8000;
    constexpr qint64 length = 16000;
    Placement best;
    if (static_cast<qint64>(part.size()) < from + length)
        return best;
    for (qint64 at = around - reach; at <= around + reach; ++at) {
        if (at < 0 || at + from + length > static_cast<qint64>(whole.size()))
            continue;
        double product = 0;
        double partPower = 0;
        double wholePower = 0;
        for (qint64 i = from; i < from + length; ++i) {
            const double a = part[static_cast<size_t>(i)];
            const double b = whole[static_cast<size_t>(at + i)];
            product += a * b;
            partPower += a * a;
            wholePower += b * b;
        }
        const double agreement = product / std::sqrt(partPower * wholePower + 1e-30);
        if (agreement > best.agreement)
            best = Placement { at, agreement };
    }
    return best;
}

} // namespace

// A file whose times agree with its samples all through is cut by seeking,
// as the file transcription does for every chunk but the first. Each stretch
// found so starts where reading on would put it, and two stretches one after
// the other meet at the very sample: chunks neither overlap nor leave a gap.
// The containers here state no length that bounds what decodes, so the times
// are known to hold only from measuring.
TEST(AudioFileDecoderTest, AStretchOfAFileWhoseTimesHoldIsFoundBySeekingAtItsOwnSample)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case
    {
        const char *name;
        QStringList codec;
        // Samples at 16 kHz. Matroska keeps times in whole milliseconds: a
        // seek places a stretch to within one, as it always did.
        qint64 placedWithin;
    };
    const Case cases[] = {
        { "noise.flac", { "-c:a", "flac" }, 0 },
        { "noise.ogg", { "-c:a", "libvorbis" }, 0 },
        { "noise.opus", { "-c:a", "libopus" }, 0 },
        // Without the header that states its length, as from many recorders.
        { "noise.mp3", { "-c:a", "libmp3lame", "-write_xing", "0" }, 0 },
        { "noise-vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0" }, 0 },
        { "noise.aac", { "-c:a", "aac" }, 0 },
        { "noise.ts", { "-c:a", "aac" }, 0 },
        { "noise.mkv", { "-c:a", "flac" }, 16 },
        { "noise.webm", { "-c:a", "libopus" }, 16 },
    };
    constexpr double stretchSeconds = 4;
    constexpr qint64 stretchSamples = 4 * 16000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromUtf8(c.name));
        // Noise, unlike a tone, matches itself at one offset only.
        ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
            QStringList {
                "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=44100:seed=7:a=0.3" }
                + c.codec + QStringList { path })
                        .ok());
        AudioFileDecoder measuring(path, 16000);
        const AudioFileDecoder::Measured measured = measuring.measured(std::numeric_limits<double>::infinity());
        EXPECT_NEAR(measured.seconds, 20, 0.1);
        ASSERT_TRUE(measured.timesHold);

        const std::vector<float> whole = decoded(path, AudioFileDecoder::ChannelChoice::mixAll);
        const auto placed = [&](double start, bool seeking) {
            AudioFileDecoder decoder(path, 16000);
            if (seeking)
                decoder.seekByTimes();
            decoder.restrictTo(start, stretchSeconds);
            std::vector<float> stretch;
            decoder.run(
                [&stretch](const float *block, int frames) { stretch.insert(stretch.end(), block, block + frames); });
            EXPECT_NEAR(static_cast<double>(stretch.size()), stretchSamples, 1);
            return placeIn(whole, stretch, std::llround(start * 16000), 320);
        };
        std::vector<Placement> sought;
        for (const double start : { 8.0, 12.0 }) {
            SCOPED_TRACE(start);
            const Placement readOn = placed(start, false);
            sought.push_back(placed(start, true));
            EXPECT_GT(readOn.agreement, 0.99);
            // A stretch placed a fraction of a sample off agrees less.
            EXPECT_GT(sought.back().agreement, c.placedWithin == 0 ? 0.99 : 0.9)
                << "the stretch is not the file's own audio there";
            EXPECT_NEAR(static_cast<double>(sought.back().at), static_cast<double>(readOn.at), c.placedWithin)
                << "not where reading on puts it";
        }
        ASSERT_EQ(sought.size(), 2u);
        EXPECT_NEAR(static_cast<double>(sought[1].at - sought[0].at), stretchSamples, c.placedWithin)
            << "a gap or an overlap between the stretches";
    }
}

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
