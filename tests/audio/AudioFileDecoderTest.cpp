#include "audio/AudioFileDecoder.h"

#include "AudioToolRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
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

// Measuring a long file by decoding it all takes seconds an hour; its
// packets, read but not decoded, take a fraction of a second. They are taken
// at their word only where the answer is the one decoding gives, to the
// millisecond, and whether a seek may go by the file's times with it. Where
// a frame decodes to less than its packet claims (cut short, joined onto
// bytes of another file, samples the container drops) or the times jump,
// the packets tell nothing and the file is decoded.
TEST(AudioFileDecoderTest, PacketsTellTheLengthThatDecodingFindsOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto make = [](const QString &path, double seconds, int rate, const QStringList &codec) {
        return runTool(QStringLiteral("ffmpeg"),
            QStringList { "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                QStringLiteral("anoisesrc=d=%1:c=pink:r=%2:seed=7:a=0.3").arg(seconds).arg(rate) }
                + codec + QStringList { path })
            .ok();
    };
    const auto bytesOf = [](const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    };

    enum class Shape {
        whole,    // 20 s
        cutShort, // 20 s less its last 1000 bytes, mid-frame
        joined,   // 3 s, then 2 s at `secondRate`, joined with cat
    };
    struct Case
    {
        const char *name;
        QStringList codec;
        bool told = true;
        int rate = 44100;
        Shape shape = Shape::whole;
        int secondRate = 44100;
    };
    const QStringList flac { "-c:a", "flac" };
    const QStringList mp3 { "-c:a", "libmp3lame", "-write_xing", "0" };
    const Case cases[] = {
        { "noise.flac", flac },
        { "noise.mp3", mp3 },
        { "noise vbr.mp3", mp3 + QStringList { "-q:a", "4" } },
        // MPEG-2 and MPEG-2.5 frames, at half and a quarter of the rates.
        { "noise 22 kHz.mp3", mp3, true, 22050 },
        { "noise 8 kHz.mp3", mp3, true, 8000 },
        { "noise.mp2", { "-c:a", "mp2" }, true, 48000 },
        { "tag at the end.mp3", mp3 + QStringList { "-write_id3v1", "1" } },
        { "noise.mkv", flac },
        { "noise.oga", flac },
        // The decoder takes an MP3 frame cut short as a whole one, but
        // refuses a FLAC frame cut short (a download broken off).
        { "cut short.mp3", mp3, true, 44100, Shape::cutShort },
        { "cut short.flac", flac, false, 44100, Shape::cutShort },
        { "joined.flac", flac, false, 44100, Shape::joined },
        // Each part keeps its tags: the first frame after the join comes
        // with the second file's tag before it.
        { "joined.mp3", mp3, false, 44100, Shape::joined },
        { "joined at another rate.mp3", mp3 + QStringList { "-id3v2_version", "0" }, false, 44100, Shape::joined,
            48000 },
        // Matroska names the encoder's delay, which decoding drops.
        { "mp3 in.mkv", { "-c:a", "libmp3lame" }, false },
        // Vorbis packets leave their lengths to the decoder.
        { "noise.ogg", { "-c:a", "libvorbis" }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromUtf8(c.name));
        const QString first = path + QStringLiteral(".1.") + QFileInfo(path).suffix();
        const QString second = path + QStringLiteral(".2.") + QFileInfo(path).suffix();
        switch (c.shape) {
        case Shape::whole:
            ASSERT_TRUE(make(path, 20, c.rate, c.codec));
            break;
        case Shape::cutShort:
            ASSERT_TRUE(make(first, 20, c.rate, c.codec));
            ASSERT_TRUE(write(path, bytesOf(first).chopped(1000)));
            break;
        case Shape::joined:
            ASSERT_TRUE(make(first, 3, c.rate, c.codec));
            ASSERT_TRUE(make(second, 2, c.secondRate, c.codec));
            ASSERT_TRUE(write(path, bytesOf(first) + bytesOf(second)));
            break;
        }
        const AudioFileDecoder::Measured decoding
            = AudioFileDecoder(path, 16000).measured(std::numeric_limits<double>::infinity());
        ASSERT_GT(decoding.seconds, 4.0);
        const std::optional<AudioFileDecoder::Measured> read
            = AudioFileDecoder(path, 16000).measuredFromPackets(std::numeric_limits<double>::infinity());
        EXPECT_EQ(read.has_value(), c.told) << "decoding finds " << decoding.seconds << " s, the packets "
                                            << (read ? std::to_string(read->seconds) + " s" : std::string("nothing"));
        if (read) {
            EXPECT_NEAR(read->seconds, decoding.seconds, 0.001);
            EXPECT_EQ(read->timesHold, decoding.timesHold);
        }
    }

    // Past the limit, the rest is not read: more than the limit, and not
    // known to hold its times.
    const std::optional<AudioFileDecoder::Measured> limited
        = AudioFileDecoder(folder.filePath(QStringLiteral("noise.flac")), 16000).measuredFromPackets(5);
    ASSERT_TRUE(limited.has_value());
    EXPECT_GT(limited->seconds, 5.0);
    EXPECT_LT(limited->seconds, 5.2);
    EXPECT_FALSE(limited->timesHold);
}
