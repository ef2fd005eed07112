#include "file_transcription/AudioTranscoder.h"

#include "MediaFixtures.h"
#include "audio/AacFileWriter.h"
#include "audio/AudioFileDecoder.h"
#include "audio/AudioFileError.h"
#include "audio/AudioToolRunner.h"
#include "audio/MediaFileSource.h"
#include "platform/CancellationError.h"
#include "support/LogCapture.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

using namespace MediaFixtures;
using TranscodeError = AudioTranscoder::TranscodeError;
using TimeRange = AudioTranscoder::TimeRange;

namespace {

// Packets handed to a decoder in this process so far: the work of decoding,
// which reading on to a stretch spends on everything before it.
std::atomic<qint64> packetsDecoded { 0 };

} // namespace

// Stands in for FFmpeg's avcodec_send_packet in this test program (the
// program's own code is linked into it), counts the packet, then makes the
// real call.
extern "C" int avcodec_send_packet(AVCodecContext *codec, const AVPacket *packet)
{
    using Send = int (*)(AVCodecContext *, const AVPacket *);
    static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "avcodec_send_packet"));
    if (packet)
        packetsDecoded.fetch_add(1);
    return real(codec, packet);
}

namespace {

const QRegularExpression chunkName(
    QStringLiteral("^xcr_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"));

// The converted file is what the relay's file endpoint takes, and it starts
// at zero whatever stretch of the source it holds.
void expectUploadFormat(const QString &path, double seconds)
{
    const Probe probed = probe(path);
    EXPECT_EQ(probed.stream, "aac,16000,1") << path.toStdString();
    EXPECT_EQ(probed.audioStreams, 1);
    EXPECT_DOUBLE_EQ(probed.startTime, 0.0);
    EXPECT_DOUBLE_EQ(probed.streamStartTime, 0.0);
    EXPECT_NEAR(probed.duration, seconds, 0.05);
}

class AudioTranscoderTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return folder.path() + QLatin1Char('/') + name; }

    template<typename Error>
    std::optional<Error> conversionError(const QString &input)
    {
        std::exception_ptr thrown;
        try {
            AudioTranscoder::convert(input);
        } catch (...) {
            thrown = std::current_exception();
        }
        return errorOf<Error>(thrown);
    }

    PrivateTemporaryFolder temporary; // first: the chunks and `folder` go inside
    QTemporaryDir folder;
};

// The three chunks of a 4000 s file, converted as the service asks for them:
// with the length its measuring found.
class LongFileChunkTest : public AudioTranscoderTest
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        s_source = s_folder->path() + QStringLiteral("/long recording.flac");
        ASSERT_TRUE(makeToneSteps(s_source, 4000));
        s_length = AudioTranscoder::length(s_source);
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    static inline QTemporaryDir *s_folder = nullptr;
    static inline QString s_source;
    static inline AudioTranscoder::Length s_length;
};

TEST_F(LongFileChunkTest, EachChunkHoldsItsOwnStretchFromTimeZeroAtTheUploadFormat)
{
    struct Case
    {
        TimeRange range;
        int tone; // the only tone of the source in that stretch
    };
    const Case cases[] = {
        { { 0, 1800 }, 300 },
        { { 1800, 1800 }, 700 },
        { { 3600, 400 }, 1100 },
    };
    QSet<QString> names;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range.startSeconds);
        LogCapture log;
        const AudioTranscoder::Result result = AudioTranscoder::convert(s_source, c.range, s_length);
        const QFileInfo chunk(result.url);
        EXPECT_EQ(chunk.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(chunkName.match(chunk.fileName()).hasMatch()) << chunk.fileName().toStdString();
        names.insert(chunk.fileName());
        EXPECT_DOUBLE_EQ(result.durationSeconds, c.range.durationSeconds);
        expectUploadFormat(result.url, c.range.durationSeconds);
        EXPECT_TRUE(
            log.contains(QStringLiteral("🎙️ [FileXcr] Transcoded long recording.flac → %1 (%2s, %3 bytes)")
                             .arg(chunk.fileName())
                             .arg(c.range.durationSeconds, 0, 'f', 0)
                             .arg(chunk.size())));

        // Cut at the stretch's edges: its first and last moments are its own
        // tone, not the neighbour's.
        const std::vector<float> samples = decodeTo16kMono(result.url);
        const double length = static_cast<double>(samples.size()) / 16000;
        EXPECT_NEAR(length, c.range.durationSeconds, 0.05);
        EXPECT_EQ(strongestTone(samples, 0.02, 0.3, { 300, 700, 1100 }), c.tone);
        EXPECT_EQ(strongestTone(samples, length - 0.3, length - 0.02, { 300, 700, 1100 }), c.tone);
        QFile::remove(result.url);
    }
    EXPECT_EQ(names.size(), 3);
}

// None of these files states a length to trust (the MP3s lack the header
// that would), so each is measured before it is cut into chunks. Decoding it
// all for that took a quarter of the whole conversion's time; the packets of
// FLAC and MP3 tell the same length read but not decoded, so measuring them
// decodes none. Their times hold, so a late chunk is found by a seek:
// reading on to it decodes everything before it, for every chunk again (the
// chunks of ten hours would decode over a hundred), while the seek decodes
// little more than the chunk's own part of the file.
TEST_F(AudioTranscoderTest, ALongFileIsMeasuredWithoutDecodingAndALateChunkIsFoundBySeeking)
{
    struct Case
    {
        const char *name;
        QStringList codec;
        bool measuredFromPackets;
    };
    const Case cases[] = {
        { "long.flac", { "-c:a", "flac" }, true },
        { "long.mp3", { "-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0" }, true },
        { "long vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "6", "-write_xing", "0" }, true },
        // Vorbis packets leave their lengths to the decoder.
        { "long.ogg", { "-c:a", "libvorbis" }, false },
    };
    constexpr double fileSeconds = 1200;
    const TimeRange last { 1100, 100 };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = path(QString::fromUtf8(c.name));
        ASSERT_TRUE(makeTone(input, fileSeconds, 440, c.codec));
        const auto packetsDecodedBy = [](const auto &work) {
            const qint64 before = packetsDecoded.load();
            work();
            return static_cast<double>(packetsDecoded.load() - before);
        };
        const double wholeFile = packetsDecodedBy(
            [&]() { AudioFileDecoder(input, 16000).measured(std::numeric_limits<double>::infinity()); });
        AudioTranscoder::Length length;
        const double measuring = packetsDecodedBy([&]() { length = AudioTranscoder::length(input); });
        EXPECT_NEAR(length.seconds, fileSeconds, 0.1);
        EXPECT_TRUE(length.seekable);
        // Opening a file decodes a packet or two to learn its format.
        if (c.measuredFromPackets) {
            EXPECT_LT(measuring, 10) << "of " << wholeFile << " packets";
        }

        const auto packetsFor = [&](const std::optional<AudioTranscoder::Length> &given) {
            std::vector<float> samples;
            const double decodedPackets = packetsDecodedBy([&]() {
                const AudioTranscoder::Result chunk = AudioTranscoder::convert(input, last, given);
                samples = decodeTo16kMono(chunk.url);
                QFile::remove(chunk.url);
            });
            const double seconds = static_cast<double>(samples.size()) / 16000;
            EXPECT_NEAR(seconds, last.durationSeconds, 0.1);
            return decodedPackets;
        };
        const double seeking = packetsFor(length);
        // Not told that its times hold, the conversion reads on from the
        // start: the count sees the whole file go by.
        const double readingOn = packetsFor(std::nullopt);
        EXPECT_GT(readingOn, 0.9 * wholeFile);
        EXPECT_LT(seeking, 0.2 * wholeFile) << "of " << wholeFile << " packets, reading on decoded " << readingOn;
    }
}

TEST_F(LongFileChunkTest, ConvertsOffTheMainThreadWhileTheEventLoopRuns)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks]() { ++ticks; });
    ticker.start(10);
    auto run = startTask<AudioTranscoder::Result>([]() {
        return AudioTranscoder::transcode(s_source, TimeRange { 1800, 1800 });
    });
    ASSERT_TRUE(waitUntil([&run]() { return run->finished; }, std::chrono::minutes(2)));
    run->rethrow();
    // A conversion of half an hour takes a good while; the loop kept turning.
    EXPECT_GT(ticks, 5);
    expectUploadFormat(run->value->url, 1800);
}

TEST_F(AudioTranscoderTest, ExactLengthsAreKeptAndARangePastTheEndGivesWhatIsThere)
{
    // A file a little over one chunk: its measured length and its tiny last chunk.
    const QString overChunk = path("over a chunk.flac");
    ASSERT_TRUE(makeToneSteps(overChunk, 1800.4));
    const AudioTranscoder::Length overChunkLength = AudioTranscoder::length(overChunk);
    EXPECT_NEAR(overChunkLength.seconds, 1800.4, 1e-6);
    const AudioTranscoder::Result tail = AudioTranscoder::convert(overChunk, TimeRange { 1800, 0.4 }, overChunkLength);
    EXPECT_DOUBLE_EQ(tail.durationSeconds, 0.4);
    expectUploadFormat(tail.url, 0.4);
    EXPECT_EQ(strongestTone(decodeTo16kMono(tail.url), 0.05, 0.35, { 300, 700 }), 700);

    const QString source = path("short.flac");
    ASSERT_TRUE(makeTone(source, 10.0, 440));
    struct Case
    {
        std::optional<TimeRange> range;
        double reported;
        double written;
    };
    const Case cases[] = {
        { std::nullopt, 10.0, 10.0 },
        { TimeRange { 2.5, 0.4 }, 0.4, 0.4 },
        { TimeRange { 8.0, 5.0 }, 5.0, 2.0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported);
        const AudioTranscoder::Result result = AudioTranscoder::convert(source, c.range);
        EXPECT_NEAR(result.durationSeconds, c.reported, 1e-9);
        expectUploadFormat(result.url, c.written);
        QFile::remove(result.url);
    }
}

TEST_F(AudioTranscoderTest, DecodingBesideEncodingWritesTheSameFileAsOneAfterTheOther)
{
    // Stereo 44.1 kHz with a change of tone, cut out of its middle: the
    // resampler, the seek and the cut all take part.
    const QString source = path("steps.flac");
    ASSERT_TRUE(makeToneSteps(source, 40.0));
    for (const std::optional<TimeRange> &range :
        { std::optional<TimeRange>(), std::optional(TimeRange { 12.3, 20.0 }) }) {
        SCOPED_TRACE(range ? "a stretch" : "the whole file");
        const QString reference = path("reference.m4a");
        {
            AudioFileDecoder decoder(source, 16000, AudioFileDecoder::StreamChoice::firstInIndexOrder);
            if (range)
                decoder.restrictTo(range->startSeconds, range->durationSeconds);
            AacFileWriter writer;
            ASSERT_TRUE(writer.open(reference, 16000, 32000));
            decoder.run([&writer](const float *samples, int frames) { ASSERT_TRUE(writer.write(samples, frames)); });
            ASSERT_TRUE(writer.finish());
        }
        const AudioTranscoder::Result result = AudioTranscoder::convert(source, range);
        QFile ours(result.url);
        QFile expected(reference);
        ASSERT_TRUE(ours.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        EXPECT_GT(ours.size(), 10000);
        EXPECT_TRUE(ours.readAll() == expected.readAll());
        QFile::remove(result.url);
        QFile::remove(reference);
    }
}

TEST_F(AudioTranscoderTest, TheFirstAudioStreamOfAVideoIsConvertedAtTheUploadBitRate)
{
    // Video first, then a mono 8 kHz 440 Hz track, then a stereo 48 kHz
    // 1000 Hz one marked default, which FFmpeg's own choice of the "best"
    // stream (and the ffmpeg tool's) would take.
    const QString video = path("clip.mkv");
    ASSERT_TRUE(make(video,
        { "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=6", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=6:sample_rate=8000", "-f", "lavfi", "-i",
            "sine=frequency=1000:duration=6:sample_rate=48000", "-filter_complex",
            "[2:a]aformat=channel_layouts=stereo[st]", "-map", "0:v", "-map", "1:a", "-map", "[st]", "-c:v", "mpeg4",
            "-c:a", "flac", "-disposition:a:0", "0", "-disposition:a:1", "default" }));
    const AudioTranscoder::Result result = AudioTranscoder::convert(video);
    EXPECT_NEAR(result.durationSeconds, 6.0, 0.05);
    expectUploadFormat(result.url, 6.0);
    const Probe probed = probe(result.url);
    EXPECT_NEAR(static_cast<double>(probed.streamBitRate), 32000, 4000);
    const std::vector<float> samples = decodeTo16kMono(result.url);
    EXPECT_EQ(strongestTone(samples, 1, 5, { 440, 1000 }), 440);
}

TEST_F(AudioTranscoderTest, SoundThatStartsLateInAVideoIsTakenFromItsOwnStart)
{
    // The picture runs from 0 s, the sound from 2 s to 6 s: a seek to 1 s
    // lands on the sound's first packet, after the stretch's start.
    const QString video = path("late sound.mkv");
    ASSERT_TRUE(make(video,
        { "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=6", "-itsoffset", "2", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=4", "-c:v", "mpeg4", "-c:a", "flac" }));
    struct Case
    {
        TimeRange range;
        double written;
    };
    const Case cases[] = { { { 1, 2 }, 1.0 }, { { 3, 2 }, 2.0 }, { { 5, 4 }, 1.0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range.startSeconds);
        const AudioTranscoder::Result result = AudioTranscoder::convert(video, c.range);
        EXPECT_EQ(result.durationSeconds, c.range.durationSeconds);
        expectUploadFormat(result.url, c.written);
    }
}

TEST_F(AudioTranscoderTest, FilesWithoutSoundFailWithTheNoAudioTextAndLeaveNothingBehind)
{
    const QString silentVideo = path("silent.mp4");
    ASSERT_TRUE(make(silentVideo, { "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-c:v", "mpeg4" }));
    const QString picture = path("picture.png");
    ASSERT_TRUE(make(picture, { "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1" }));
    for (const QString &input : { silentVideo, picture }) {
        SCOPED_TRACE(input.toStdString());
        const std::optional<TranscodeError> error = conversionError<TranscodeError>(input);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), TranscodeError::Kind::noAudioTrack);
        EXPECT_EQ(error->errorDescription(), "That file doesn't contain any audio to transcribe.");
    }
    EXPECT_TRUE(chunkFilesLeft().isEmpty());
}

TEST_F(AudioTranscoderTest, AFileThatIsNotMediaFailsWithTheLibrarysOwnErrorNotTheTranscoders)
{
    QFile text(path("notes.m4a"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are words, not sound\n");
    text.close();
    // A pipe nobody writes to would block the open for good: it must be
    // refused before the library touches it, as a folder is.
    const QString pipe = path("stream.flac");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.flac")));
    for (const QString &input : { text.fileName(), path("missing.flac"), pipe, path("folder.flac") }) {
        SCOPED_TRACE(input.toStdString());
        const std::optional<AudioFileError> error = conversionError<AudioFileError>(input);
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->localizedDescription().isEmpty());
        EXPECT_THROW(AudioTranscoder::length(input), AudioFileError);
    }
    EXPECT_TRUE(chunkFilesLeft().isEmpty());
}

// A chosen file is read as itself alone. Left to choose the format, FFmpeg
// plays a playlist or a list of files instead: it reloads a live playlist for
// good, waits on a pipe the list names, fetches a web address. Each is
// refused at once, measuring and converting alike, in words for the user;
// nothing it names is opened, and a cancel would end whatever reading began.
TEST_F(AudioTranscoderTest, PlaylistsAreRefusedAtOnceAndNothingTheyNameIsOpened)
{
    // A connection to the web address is counted and dropped, so a decoder
    // that fetches fails here rather than waiting for an answer.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&]() {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    const QString pipe = path("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case
    {
        const char *name;
        QByteArray text; // empty: the one-file live playlist
    };
    const Case cases[] = {
        { "one.mp3", {} },
        { "pipe list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\npipe.mp3\n" },
        { "pipe list.ffconcat", "ffconcat version 1.0\nfile pipe.mp3\n" },
        { "web list.m3u8",
            QStringLiteral(
                "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:%1/a.aac\n#EXT-X-ENDLIST\n")
                .arg(listener.serverPort())
                .toUtf8() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = path(QString::fromUtf8(c.name));
        if (c.text.isEmpty()) {
            ASSERT_TRUE(makeSelfNamingLivePlaylist(input));
        } else {
            QFile file(input);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        CancelToken token;
        auto measuring = startTask<AudioTranscoder::Length>([input, token]() {
            return AudioTranscoder::loadLength(input, std::numeric_limits<double>::infinity(), token);
        });
        auto converting = startTask<AudioTranscoder::Result>(
            [input, token]() { return AudioTranscoder::transcode(input, std::nullopt, std::nullopt, token); });
        const auto ended = [&]() { return measuring->finished && converting->finished; };
        const bool refused = waitUntil(ended, std::chrono::seconds(20));
        if (!refused) {
            token.cancel();
            // A reader a list made wait on the pipe is let go.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        ASSERT_TRUE(waitUntil(ended, std::chrono::seconds(20))) << "a cancel ends the work";
        EXPECT_TRUE(refused) << "still reading after 20 s";
        for (const std::exception_ptr &error : { measuring->error, converting->error }) {
            const std::optional<AudioFileError> refusal = errorOf<AudioFileError>(error);
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->localizedDescription(), MediaFileSource::playlistText);
        }
    }
    drainEvents();
    EXPECT_EQ(connections, 0);
    EXPECT_TRUE(chunkFilesLeft().isEmpty());
}

TEST_F(AudioTranscoderTest, AFileWhoseNameLooksLikeAnAddressIsStillReadAsAFile)
{
    const QString colon = path("http:tone.flac");
    ASSERT_TRUE(makeTone(colon, 1.0, 440));
    expectUploadFormat(AudioTranscoder::convert(colon).url, 1.0);
}

// A cancel stops a conversion where it stands, so neither Cancel nor a quit
// waits for the rest of a long chunk, and the partial file goes with it.
TEST_F(LongFileChunkTest, ACancelStopsAConversionWhereItStands)
{
    CancelToken token;
    auto run = startTask<AudioTranscoder::Result>([token]() {
        return AudioTranscoder::transcode(s_source, TimeRange { 1800, 1800 }, std::nullopt, token);
    });
    ASSERT_TRUE(waitUntil([&run]() { return !chunkFilesLeft().isEmpty() || run->finished; }));
    token.cancel();
    ASSERT_TRUE(waitUntil([&run]() { return run->finished; }));
    EXPECT_TRUE(run->errorAs<CancellationError>().has_value()) << "the conversion ran to its end";
    EXPECT_TRUE(chunkFilesLeft().isEmpty());
}

// Files joined end to end as users join them, with cat: chained Ogg links
// (Vorbis, Opus, FLAC), MPEG-TS, Matroska and FLAC recordings, a raw AAC
// stream whose rate changes. Each states the length of one part, or a guess,
// while decoding goes on through all of it. The length is the one that
// decodes, and the stretches of a plan cut from it each decode in their
// place: together, the whole file. Their times start again or run apart at
// the join, so no seek by them could find a stretch: each is reached by
// reading on.
TEST_F(AudioTranscoderTest, AJoinedFileIsAsLongAsWhatDecodesAndEachStretchOfItIsReached)
{
    struct Case
    {
        const char *name;
        QStringList codec;
        int firstRate;
        int secondRate;
        // What decodes is exactly its parts' four seconds, as FLAC adds no
        // encoder delay or padding; the ffmpeg tool drops a fifth of a
        // second of it as its times run backwards at the join.
        bool exactlyItsParts = false;
    };
    const Case cases[] = {
        { "chained.ogg", { "-c:a", "libvorbis" }, 44100, 44100 },
        { "chained.opus", { "-c:a", "libopus" }, 48000, 48000 },
        { "joined.ts", { "-c:a", "aac" }, 44100, 44100 },
        { "joined.mkv", { "-c:a", "flac" }, 44100, 44100 },
        { "joined.flac", { "-c:a", "flac" }, 44100, 44100, true },
        { "chained.oga", { "-c:a", "flac" }, 44100, 44100 },
        { "rates.aac", { "-c:a", "aac" }, 44100, 22050 },
    };
    constexpr double stretchSeconds = 1.5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString joined = path(QString::fromUtf8(c.name));
        QByteArray bytes;
        // Two seconds of 440 Hz, then two of 660 Hz, each a file of its own.
        for (const auto &[tone, rate] : { std::pair(440, c.firstRate), std::pair(660, c.secondRate) }) {
            const QString part = joined + QStringLiteral(".part.") + QFileInfo(joined).suffix();
            ASSERT_TRUE(make(part,
                QStringList { "-f", "lavfi", "-i",
                    QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=2").arg(tone).arg(rate) }
                    + c.codec));
            QFile file(part);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            bytes += file.readAll();
        }
        QFile out(joined);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const double decodes = c.exactlyItsParts ? 4.0 : static_cast<double>(decodeTo16kMono(joined).size()) / 16000;
        ASSERT_GT(decodes, 3.9);

        const AudioTranscoder::Length length = AudioTranscoder::length(joined);
        EXPECT_NEAR(length.seconds, decodes, 0.05);
        EXPECT_FALSE(length.seekable);
        double covered = 0;
        for (double start = 0; start < length.seconds; start += stretchSeconds) {
            SCOPED_TRACE(start);
            const TimeRange range { start, std::min(stretchSeconds, length.seconds - start) };
            const AudioTranscoder::Result stretch = AudioTranscoder::convert(joined, range, length);
            const std::vector<float> samples = decodeTo16kMono(stretch.url);
            const double seconds = static_cast<double>(samples.size()) / 16000;
            EXPECT_NEAR(seconds, range.durationSeconds, 0.05);
            covered += seconds;
            // Each edge of the stretch holds the tone of its place in the file.
            const auto toneAt = [](double second) { return second < 2.0 ? 440 : 660; };
            EXPECT_EQ(strongestTone(samples, 0.05, 0.3, { 440, 660 }), toneAt(start + 0.2));
            EXPECT_EQ(
                strongestTone(samples, seconds - 0.3, seconds - 0.05, { 440, 660 }), toneAt(start + seconds - 0.2));
            QFile::remove(stretch.url);
        }
        EXPECT_NEAR(covered, decodes, 0.1) << "the stretches together are the whole file";
    }
}

TEST_F(AudioTranscoderTest, DurationIsTheContainersElseTheLongestStreamsAndAnEstimateIsMeasured)
{
    // Two MP3 streams of different bit rates laid end to end, without the
    // header that states the length: FFmpeg estimates from the first bit rate
    // alone and is far off; the packets tell the truth.
    const QString slow = path("slow.mp3");
    const QString fast = path("fast.mp3");
    ASSERT_TRUE(makeTone(slow, 10, 440, { "-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0" }));
    ASSERT_TRUE(make(fast,
        { "-filter_complex",
            "sine=frequency=1000:duration=5[a];sine=frequency=1500:duration=5[b];[a][b]concat=n=2:v=0:a=1", "-c:a",
            "libmp3lame", "-b:a", "256k", "-write_xing", "0" }));
    QFile joined(path("joined.mp3"));
    ASSERT_TRUE(joined.open(QIODevice::WriteOnly));
    for (const QString &part : { slow, fast }) {
        QFile file(part);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        joined.write(file.readAll());
    }
    joined.close();
    const AudioTranscoder::Length length = AudioTranscoder::length(joined.fileName());
    EXPECT_NEAR(length.seconds, 20.0, 0.1);
    // A join drops a frame's samples: its times run apart from them.
    EXPECT_FALSE(length.seekable);
    const AudioTranscoder::Result whole = AudioTranscoder::convert(joined.fileName());
    EXPECT_NEAR(whole.durationSeconds, 20.0, 0.1);
    expectUploadFormat(whole.url, 20.0);

    // Each stretch of it, as the service asks for them, is in its place: 16 s
    // in is the last tone.
    const AudioTranscoder::Result late = AudioTranscoder::convert(joined.fileName(), TimeRange { 16, 3 }, length);
    expectUploadFormat(late.url, 3.0);
    const std::vector<float> lateSamples = decodeTo16kMono(late.url);
    EXPECT_EQ(strongestTone(lateSamples, 0.05, 2.95, { 440, 1000, 1500 }), 1500);
    const AudioTranscoder::Result early = AudioTranscoder::convert(joined.fileName(), TimeRange { 11, 3 }, length);
    EXPECT_EQ(strongestTone(decodeTo16kMono(early.url), 0.05, 2.95, { 440, 1000, 1500 }), 1000);

    // A stream that lasts longer than the video beside it.
    const QString video = path("longer sound.mkv");
    ASSERT_TRUE(make(video,
        { "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=7", "-c:v", "mpeg4", "-c:a", "flac" }));
    EXPECT_NEAR(AudioTranscoder::length(video).seconds, 7.0, 0.05);

    // A still picture states no playing time worth the name.
    const QString picture = path("picture.png");
    ASSERT_TRUE(make(picture, { "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1" }));
    const double still = AudioTranscoder::length(picture).seconds;
    EXPECT_TRUE(std::isnan(still) || still < 0.1) << still;
}

TEST_F(AudioTranscoderTest, ErrorsCarryTheirTextsForTheUser)
{
    struct Case
    {
        TranscodeError error;
        TranscodeError::Kind kind;
        const char *text;
    };
    const Case cases[] = {
        { TranscodeError::readFailed("bad packet"), TranscodeError::Kind::readFailed,
            "Couldn't read the audio: bad packet" },
        { TranscodeError::writeFailed("disk full"), TranscodeError::Kind::writeFailed,
            "Couldn't convert the audio: disk full" },
        { TranscodeError::noAudioTrack(), TranscodeError::Kind::noAudioTrack,
            "That file doesn't contain any audio to transcribe." },
        { TranscodeError::readerSetupFailed(), TranscodeError::Kind::readerSetupFailed,
            "Couldn't prepare the file for transcription." },
        { TranscodeError::writerSetupFailed(), TranscodeError::Kind::writerSetupFailed,
            "Couldn't prepare the file for transcription." },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST_F(AudioTranscoderTest, AWriteThatFailsHalfwayIsTheWritersOwnErrorAndLeavesNoPartialFile)
{
    const QString source = path("two minutes.flac");
    ASSERT_TRUE(makeTone(source, 120.0, 440));
    // Files of this process may not grow past 16 KB, far less than two minutes
    // of upload audio; with the signal ignored, the write fails instead.
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 16 * 1024;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<TranscodeError> error = conversionError<TranscodeError>(source);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), TranscodeError::Kind::writeFailed);
    // The system's own words for the refused write ("File too large").
    EXPECT_EQ(error->errorDescription(), "Couldn't convert the audio: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_TRUE(chunkFilesLeft().isEmpty()) << "the caller never learns the partial file's name";
}

// The chunk lies in the temporary folder that every user of the computer
// shares: made with the umask's mode and restricted afterwards, anyone could
// open it in between and read the whole chunk through that descriptor later.
TEST_F(AudioTranscoderTest, TheChunkFileIsPrivateFromTheMomentItIsMade)
{
    const QString source = path("tone.flac");
    ASSERT_TRUE(makeTone(source, 1.0, 440));
    // Every open of a file in the temporary folder waits for this test's word,
    // which first looks at the mode the file has at that moment.
    const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
    if (watch < 0)
        GTEST_SKIP() << "watching opens needs CAP_SYS_ADMIN: " << std::strerror(errno);
    ASSERT_EQ(::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                  QFile::encodeName(temporary.path()).constData()),
        0)
        << std::strerror(errno);
    const mode_t previousMask = ::umask(022); // the usual one: what it makes, everyone may read

    std::atomic<bool> done = false;
    std::exception_ptr failure;
    AudioTranscoder::Result result;
    std::thread conversion([&]() {
        try {
            result = AudioTranscoder::convert(source);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    std::optional<mode_t> firstMode;
    QString firstName;
    while (!done) {
        pollfd waiting { watch, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        alignas(fanotify_event_metadata) char buffer[4096];
        ssize_t length = ::read(watch, buffer, sizeof buffer);
        for (auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
             length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
            if (event->fd < 0)
                continue;
            const QString name
                = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(event->fd))).fileName();
            struct stat status = {};
            if (!firstMode && name.startsWith(QStringLiteral("xcr_")) && ::fstat(event->fd, &status) == 0) {
                firstMode = status.st_mode & 07777;
                firstName = name;
            }
            const fanotify_response allow { event->fd, FAN_ALLOW };
            if (::write(watch, &allow, sizeof allow) != sizeof allow)
                ADD_FAILURE() << "could not let an open go on: " << std::strerror(errno);
            ::close(event->fd);
        }
    }
    conversion.join();
    ::umask(previousMask);
    ::close(watch);

    if (failure)
        std::rethrow_exception(failure);
    ASSERT_TRUE(firstMode.has_value()) << "no chunk file was opened";
    EXPECT_EQ(firstName, QFileInfo(result.url).fileName());
    EXPECT_EQ(*firstMode, 0600u) << "mode at its first open: " << std::oct << *firstMode;
    struct stat written = {};
    ASSERT_EQ(::stat(QFile::encodeName(result.url).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0600u);
}

TEST_F(AudioTranscoderTest, AnUnwritableTemporaryFolderFailsSetup)
{
    const QString source = path("tone.flac");
    ASSERT_TRUE(makeTone(source, 1.0, 440));
    const QByteArray previous = qgetenv("TMPDIR");
    // A file where the folder should be, and a folder that is not there.
    qputenv("TMPDIR", source.toUtf8());
    const std::optional<TranscodeError> inFile = conversionError<TranscodeError>(source);
    qputenv("TMPDIR", path("no such folder").toUtf8());
    const std::optional<TranscodeError> error = conversionError<TranscodeError>(source);
    qputenv("TMPDIR", previous);
    ASSERT_TRUE(inFile.has_value());
    EXPECT_EQ(inFile->kind(), TranscodeError::Kind::writerSetupFailed);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), TranscodeError::Kind::writerSetupFailed);
    EXPECT_EQ(error->errorDescription(), "Couldn't prepare the file for transcription.");
}

} // namespace
