#include "MediaFixtures.h"
#include "TranscriptionRunFixture.h"
#include "audio/AudioToolRunner.h"

#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>

#include <atomic>
#include <cstring>
#include <limits>
#include <optional>

namespace {

using Phase = FileTranscriptionService::Phase;
using Response = RelayStandIn::Response;

// The run fixture, with one helper for reading back the duration each upload declared.
class FileTranscriptionServiceTest : public TranscriptionRunFixture
{
protected:
    // Lists the X-Audio-Duration header of every recorded request, in the order sent. A request
    // without one yields "(none)", so a missing header shows as a wrong entry in a comparison
    // instead of shortening the list and shifting the rest.
    QList<QByteArray> durationHeaders() const
    {
        QList<QByteArray> headers;
        for (const RelayStandIn::Request &request : relay.requests())
            headers.append(request.header("X-Audio-Duration").value_or(QByteArray("(none)")));
        return headers;
    }
};

// Rewrites the length a media file's header claims, leaving its audio as it
// is: the Matroska segment's Duration (a big-endian double of milliseconds),
// or the MP4 movie header's time scale and duration (version 0, 32 bits).
bool forgeClaimedLength(const QString &path, double seconds)
{
    QFile file(path);
    // Opened for reading and writing so the header can be patched in place; a file that cannot be
    // opened makes the forgery fail and the calling test stop.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // Writes `value` most significant byte first into `size` bytes at `at`; for example value 1 in
    // 4 bytes becomes 00 00 00 01. Because it works by shifting, the result is big-endian whatever
    // the host's byte order.
    const auto putBigEndian = [&bytes](qsizetype at, quint64 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char((value >> (8 * (size - 1 - i))) & 0xff);
    };
    if (path.endsWith(QStringLiteral(".mkv"))) {
        // Finds the first occurrence of the marker the comment names; the eight value bytes follow
        // it, at at + 3.
        const qsizetype at = bytes.indexOf(QByteArray("\x44\x89\x88", 3)); // Duration, 8 bytes
        if (at < 0)
            return false;
        // A claim of 1e8 seconds is stored as 1e11 milliseconds. memcpy moves the double's bit
        // pattern into an integer unchanged, so putBigEndian can write it byte by byte.
        const double milliseconds = seconds * 1000;
        quint64 raw = 0;
        std::memcpy(&raw, &milliseconds, sizeof raw);
        putBigEndian(at + 3, raw, 8);
    } else {
        // `at` is where the box type sits, so the version byte follows at at + 4; only version 0
        // has 32-bit fields, and a claim over 2^32 - 1 seconds cannot fit them.
        const qsizetype at = bytes.indexOf("mvhd");
        if (at < 0 || bytes[at + 4] != 0 || seconds > 0xffffffffu)
            return false;
        // After type, version and flags, creation time and modification time, the time scale sits
        // at at + 16 and the duration at at + 20. With a scale of one unit a second, a claim of
        // 1e8 is written as 100000000, and any fraction is cut off.
        putBigEndian(at + 16, 1, 4); // one unit a second
        putBigEndian(at + 20, quint64(seconds), 4);
    }
    // The same number of bytes is written back over the start, so the file keeps its size. The
    // forgery counts as done only if every byte was written.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// An uploaded chunk as a file in `folder`, for the tools to look at.
QString savedUpload(const QString &folder, const QByteArray &bytes)
{
    // A fixed name, opened with Truncate, so each saved upload replaces the one before it in the
    // same folder.
    const QString path = folder + QStringLiteral("/upload.m4a");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// What ffprobe says about an uploaded chunk.
MediaFixtures::Probe probeUpload(const QString &folder, const QByteArray &bytes)
{
    return MediaFixtures::probe(savedUpload(folder, bytes));
}

// 1800 seconds is exactly one chunk; anything past that starts a second one. 4000 gives two full
// chunks and 4000 - 3600 = 400 last. A length as small as 0.01 still makes one chunk.
TEST(FileTranscriptionChunks, PlanCutsThirtyMinuteChunksWithTheRestLast)
{
    using Chunk = FileTranscriptionService::ChunkRange;
    EXPECT_EQ(FileTranscriptionService::chunkPlan(600), (QList<Chunk> { { 0, 600 } }));
    EXPECT_EQ(FileTranscriptionService::chunkPlan(1800), (QList<Chunk> { { 0, 1800 } }));
    const auto justOver = FileTranscriptionService::chunkPlan(1800.4);
    ASSERT_EQ(justOver.size(), 2);
    EXPECT_EQ(justOver[0], (Chunk { 0, 1800 }));
    EXPECT_EQ(justOver[1].startSeconds, 1800);
    // Compared with a tolerance because 1800.4 - 1800 is not exactly 0.4 in double arithmetic.
    EXPECT_NEAR(justOver[1].durationSeconds, 0.4, 1e-9);
    EXPECT_EQ(FileTranscriptionService::chunkPlan(4000), (QList<Chunk> { { 0, 1800 }, { 1800, 1800 }, { 3600, 400 } }));
    EXPECT_EQ(FileTranscriptionService::chunkPlan(0.01), (QList<Chunk> { { 0, 0.01 } }));
}

// Each text is trimmed; texts left empty are dropped; the rest are joined by single spaces. No
// texts, or only blank ones, give an empty string.
TEST(FileTranscriptionChunks, JoinTrimsDropsBlanksAndSeparatesWithOneSpace)
{
    EXPECT_EQ(FileTranscriptionService::joinChunkTexts({ "  alpha", "", "beta\n" }), QStringLiteral("alpha beta"));
    EXPECT_EQ(FileTranscriptionService::joinChunkTexts({ "\tone two \r\n", " \n ", "three" }),
        QStringLiteral("one two three"));
    EXPECT_EQ(FileTranscriptionService::joinChunkTexts({}), QString());
    EXPECT_EQ(FileTranscriptionService::joinChunkTexts({ " ", "\n" }), QString());
}

TEST_F(FileTranscriptionServiceTest, FourThousandSecondsGoUpInThreeChunksAndJoin)
{
    const QString path = makeSilence(QStringLiteral("long talk.flac"), 4000);
    ASSERT_FALSE(path.isEmpty());
    relay.enqueue(Route::direct, Response::transcript(QStringLiteral("  alpha")));
    // The second chunk's empty text is dropped by the join, so the result is "alpha beta" with one
    // space.
    relay.enqueue(Route::direct, Response::transcript(QString()));
    relay.enqueue(Route::direct, Response::transcript(QStringLiteral("beta\n")));

    service.start(urlOf(path));
    // start sets the file name at once but publishes no phase itself; the first phase comes once
    // the run runs.
    EXPECT_EQ(service.phase(), Phase::idle()) << "the phase changes once the run runs";
    EXPECT_EQ(service.currentFileName(), QStringLiteral("long talk.flac"));
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));

    // Preparing comes once, then one transcribing phase per chunk, numbered from 1 out of the
    // plan's count, then done with the joined text.
    EXPECT_EQ(phases,
        (QList<Phase> { Phase::preparing(), Phase::transcribing(1, 3), Phase::transcribing(2, 3),
            Phase::transcribing(3, 3), Phase::done(QStringLiteral("alpha beta")) }));
    const QList<RelayStandIn::Request> requests = relay.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(durationHeaders(), (QList<QByteArray> { "1800.0", "1800.0", "400.0" }));
    const double lengths[] = { 1800, 1800, 400 };
    QSet<QByteArray> names;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RelayStandIn::Request &request = requests[i];
        EXPECT_EQ(request.route, Route::direct);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/transcribe-file");
        EXPECT_FALSE(request.header("X-Device-ID").has_value());
        // Each chunk travels under its own name of the form xcr_ plus an upper-case UUID and .m4a;
        // the set below checks that no name repeats.
        const QByteArray name = uploadedFileName(request);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^xcr_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.m4a$"))
                        .match(QString::fromUtf8(name))
                        .hasMatch())
            << name.toStdString();
        names.insert(name);
        // Each upload is probed as audio: AAC at 16 kHz mono, starting at zero even for later
        // chunks, and as long as the plan's chunk within 0.05 s.
        const MediaFixtures::Probe facts = probeUpload(media.path(), uploadedFileBytes(request));
        EXPECT_EQ(facts.stream, QStringLiteral("aac,16000,1"));
        EXPECT_NEAR(facts.startTime, 0, 0.05) << "each chunk starts at zero";
        EXPECT_NEAR(facts.duration, lengths[i], 0.05);
    }
    EXPECT_EQ(names.size(), 3) << "a new chunk file for every chunk";

    ASSERT_EQ(history.records().size(), 1);
    EXPECT_EQ(history.records().first().fileName, QStringLiteral("long talk.flac"));
    EXPECT_EQ(history.records().first().text, QStringLiteral("alpha beta"));
    // The history keeps the measured length of the whole file, not of any chunk.
    EXPECT_NEAR(history.records().first().durationSeconds, 4000, 0.01);
    EXPECT_EQ(logLines(QStringLiteral("🟢 [FileXcr]")),
        QStringList { QStringLiteral("🟢 [FileXcr] Completed long talk.flac in 3 chunk(s)") });
    EXPECT_EQ(logLines(QStringLiteral("🎙️ [FileXcr] Transcoded long talk.flac → xcr_")).size(), 3);
    EXPECT_TRUE(chunkFilesLeft().isEmpty()) << chunkFilesLeft().join(' ').toStdString();

    // reset returns the service to idle and clears the file name that a finished run leaves in
    // place.
    service.reset();
    EXPECT_EQ(service.phase(), Phase::idle());
    EXPECT_EQ(service.currentFileName(), std::nullopt);
}

TEST_F(FileTranscriptionServiceTest, ChunkBoundaries)
{
    struct Case
    {
        double seconds;
        QList<QByteArray> headers;
    };
    const Case cases[] = {
        { 1800.4, { "1800.0", "0.4" } },
        { 1800.0, { "1800.0" } },
    };
    relay.setDefaultResponse(Route::direct, Response::transcript(QStringLiteral("words")));
    for (const Case &item : cases) {
        SCOPED_TRACE(item.seconds);
        const QString path = makeSilence(QStringLiteral("edge.flac"), item.seconds);
        ASSERT_FALSE(path.isEmpty());
        // The relay keeps requests across cases, so only those after `before` belong to this file.
        const qsizetype before = relay.requests().size();
        ASSERT_TRUE(runToEnd(urlOf(path)));
        EXPECT_EQ(service.phase().kind(), Phase::Kind::done);
        EXPECT_EQ(durationHeaders().mid(before), item.headers);
        if (item.headers.size() == 2) {
            // The 0.4 s remainder really goes up as 0.4 s of audio, not just as a header value.
            const MediaFixtures::Probe last = probeUpload(media.path(), uploadedFileBytes(relay.requests().last()));
            EXPECT_NEAR(last.duration, 0.4, 0.05);
        }
    }
}

// An MP3 without the header that states its length, as from many recorders:
// its length is measured, and its later chunks are found by a seek. Each
// chunk holds its own stretch of the file at the length the plan gives it.
TEST_F(FileTranscriptionServiceTest, ALongMp3GoesUpInChunksThatEachHoldTheirOwnStretch)
{
    const QString path = media.filePath(QStringLiteral("long talk.mp3"));
    // Written with no length header, so the length has to be measured from the audio itself rather
    // than read.
    ASSERT_TRUE(MediaFixtures::makeToneSteps(path, 4000, { "-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0" }));
    relay.setDefaultResponse(Route::direct, Response::transcript(QStringLiteral("words")));
    ASSERT_TRUE(runToEnd(urlOf(path)));
    EXPECT_EQ(service.phase(), Phase::done(QStringLiteral("words words words")));
    const QList<QByteArray> headers = durationHeaders();
    const QList<RelayStandIn::Request> requests = relay.requests();
    ASSERT_EQ(requests.size(), 3);
    // The encoder's padding makes the file a few hundredths longer.
    const double lengths[] = { 1800, 1800, 400 };
    const int tones[] = { 300, 700, 1100 };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Loose to 0.1 s because encoder padding lengthens the file slightly.
        EXPECT_NEAR(headers[i].toDouble(), lengths[i], 0.1);
        // Decoded to 16 kHz mono, the sample count gives the length: 400 s makes 6,400,000
        // samples.
        const std::vector<float> samples = decodeTo16kMono(savedUpload(media.path(), uploadedFileBytes(requests[i])));
        const double seconds = static_cast<double>(samples.size()) / 16000;
        EXPECT_NEAR(seconds, lengths[i], 0.1);
        // The tone is checked near both ends of the chunk. A chunk cut from the wrong offset would
        // show a neighbouring stretch's tone at one of them.
        EXPECT_EQ(MediaFixtures::strongestTone(samples, 0.05, 0.5, { 300, 700, 1100 }), tones[i]);
        EXPECT_EQ(MediaFixtures::strongestTone(samples, seconds - 0.5, seconds - 0.05, { 300, 700, 1100 }), tones[i]);
    }
}

TEST_F(FileTranscriptionServiceTest, OneChunkWithBlankTextIsDoneButNotKept)
{
    const QString path = makeSilence(QStringLiteral("quiet.flac"), 5);
    // A blank text trims to nothing, so the run ends done with an empty text. No history record is
    // added, yet the completion is still logged.
    relay.enqueue(Route::direct, Response::transcript(QStringLiteral(" \n ")));
    service.start(urlOf(path));
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    EXPECT_EQ(phases, (QList<Phase> { Phase::preparing(), Phase::transcribing(1, 1), Phase::done(QString()) }));
    EXPECT_EQ(durationHeaders(), (QList<QByteArray> { "5.0" }));
    EXPECT_TRUE(history.records().isEmpty());
    EXPECT_EQ(logLines(QStringLiteral("🟢 [FileXcr]")),
        QStringList { QStringLiteral("🟢 [FileXcr] Completed quiet.flac in 1 chunk(s)") });
}

TEST_F(FileTranscriptionServiceTest, ReplyFaultsFailWithTheRelaysWords)
{
    const QString path = makeSilence(QStringLiteral("tone.flac"), 5);
    const std::pair<Response, QString> cases[] = {
        { Response::json(500, R"({"error":"boom"})"),
            QStringLiteral("Transcription service error (HTTP 500). Please try again.") },
        { Response::json(200, R"({"text":5})"), QStringLiteral("Server returned no text.") },
    };
    for (const auto &[response, message] : cases) {
        SCOPED_TRACE(message.toStdString());
        // Cleared per case so that only this run's failure line is compared.
        log.clear();
        relay.enqueue(Route::direct, response);
        service.start(urlOf(path));
        ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
        EXPECT_EQ(service.phase(), Phase::failed(message));
        EXPECT_EQ(logLines(QStringLiteral("🔴 [FileXcr]")),
            QStringList { QStringLiteral("🔴 [FileXcr] Failed tone.flac: ") + message });
        EXPECT_TRUE(history.records().isEmpty());
        EXPECT_TRUE(chunkFilesLeft().isEmpty());
        // reset after a failure returns to idle and clears the file name, ready for the next case.
        service.reset();
        EXPECT_EQ(service.phase(), Phase::idle());
        EXPECT_EQ(service.currentFileName(), std::nullopt);
    }
}

TEST_F(FileTranscriptionServiceTest, AFailedSecondOfThreeChunksStopsAndKeepsNothing)
{
    // A record already in the history must come through the failed run unchanged.
    history.add(QStringLiteral("earlier.mp3"), QStringLiteral("kept"), 10);
    const QList<FileTranscriptionRecord> before = history.records();
    const QString path = makeSilence(QStringLiteral("long.flac"), 4000);
    relay.enqueue(Route::direct, Response::transcript(QStringLiteral("alpha")));
    relay.enqueue(Route::direct, Response::json(500, R"({"error":"boom"})"));
    // Any third request would be answered with "never", so a request count of two shows that the
    // run stopped rather than that nothing answered.
    relay.setDefaultResponse(Route::direct, Response::transcript(QStringLiteral("never")));

    service.start(urlOf(path));
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
    // Lets anything queued behind the failure run before the counts are taken.
    drainEvents();
    const QString message = QStringLiteral("Transcription service error (HTTP 500). Please try again.");
    EXPECT_EQ(service.phase(), Phase::failed(message));
    EXPECT_EQ(relay.requests().size(), 2) << "the third chunk is never sent";
    EXPECT_EQ(logLines(QStringLiteral("🎙️ [FileXcr] Transcoded")).size(), 2) << "nor converted";
    EXPECT_EQ(history.records(), before);
    EXPECT_TRUE(chunkFilesLeft().isEmpty()) << chunkFilesLeft().join(' ').toStdString();
    EXPECT_EQ(logLines(QStringLiteral("🔴 [FileXcr]")),
        QStringList { QStringLiteral("🔴 [FileXcr] Failed long.flac: ") + message });
    // After a failure the file name stays until reset.
    EXPECT_EQ(service.currentFileName(), QStringLiteral("long.flac"));
}

TEST_F(FileTranscriptionServiceTest, FilesWithoutSoundSendNothing)
{
    // A file without a usable length fails quietly; one that has a length but
    // no sound fails in its conversion, which is logged.
    enum class Logged { no, yes, either };
    struct Case
    {
        QString name;
        QStringList arguments;
        Logged logged;
    };
    const Case cases[] = {
        { QStringLiteral("still.png"), { "-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1" },
            Logged::either },
        { QStringLiteral("silent.mp4"),
            { "-f", "lavfi", "-i", "testsrc=duration=2:size=64x64:rate=10", "-c:v", "mpeg4" }, Logged::yes },
        { QStringLiteral("empty.flac"), { "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0", "-c:a", "flac" },
            Logged::no },
    };
    const QString message = QStringLiteral("That file doesn't contain any audio to transcribe.");
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name.toStdString());
        log.clear();
        const QString path = makeMedia(item.name, item.arguments);
        ASSERT_FALSE(path.isEmpty());
        service.start(urlOf(path));
        ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
        EXPECT_EQ(service.phase(), Phase::failed(message));
        const QStringList failures = logLines(QStringLiteral("🔴 [FileXcr]"));
        if (item.logged == Logged::no) {
            EXPECT_TRUE(failures.isEmpty()) << failures.join(' ').toStdString();
        } else if (item.logged == Logged::yes) {
            EXPECT_EQ(failures, QStringList { QStringLiteral("🔴 [FileXcr] Failed ") + item.name + ": " + message });
        }
        service.reset();
    }
    // Across every case, no request reached the relay.
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(chunkFilesLeft().isEmpty());
}

TEST(FileTranscriptionChunks, APlanPastFiveHundredHoursIsRefused)
{
    // 1000 chunks of 1800 s, 1,800,000 s in all, is the most the plan accepts. Half a second more,
    // any larger value, infinity or NaN throws PlanTooLong.
    EXPECT_EQ(FileTranscriptionService::chunkPlan(1000 * 1800.0).size(), 1000);
    for (const double seconds : { 1000 * 1800.0 + 0.5, 1e8, 1e12, 1e300, std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::quiet_NaN() }) {
        SCOPED_TRACE(seconds);
        EXPECT_THROW(FileTranscriptionService::chunkPlan(seconds), FileTranscriptionService::PlanTooLong);
    }
}

// A header may claim any length. The plan follows the audio the file really
// holds: two seconds of it make one chunk, whatever the header says, and a
// file that really holds more than the limit fails with a message instead of
// staying in preparation.
TEST_F(FileTranscriptionServiceTest, APlanFollowsTheAudioAFileHoldsNotTheLengthItsHeaderClaims)
{
    const QStringList twoSecondTone { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2" };
    struct Case
    {
        QString name;
        QStringList codec;
        double claimed; // 0: the header is left alone
        std::optional<QString> failure;
    };
    const Case cases[] = {
        { QStringLiteral("honest.mkv"), { "-c:a", "flac" }, 0, std::nullopt },
        { QStringLiteral("claims 1e8 s.mkv"), { "-c:a", "flac" }, 1e8, std::nullopt },
        { QStringLiteral("claims 1e12 s.mkv"), { "-c:a", "flac" }, 1e12, std::nullopt },
        { QStringLiteral("claims 1e8 s.m4a"), { "-c:a", "aac" }, 1e8, std::nullopt },
        { QStringLiteral("claims 1e300 s.mkv"), { "-c:a", "flac" }, 1e300, std::nullopt },
        // Ten million seconds of one sample a second: a small file, truly that long.
        { QStringLiteral("really 1e7 s.flac"),
            { "-f", "lavfi", "-i", "anullsrc=r=1:cl=mono", "-t", "10000000", "-c:a", "flac" }, 0,
            FileTranscriptionService::tooLongMessage },
    };
    relay.setDefaultResponse(Route::direct, Response::transcript(QStringLiteral("tone")));
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name.toStdString());
        log.clear();
        // A case whose codec list has its own input makes its own audio; the others get the
        // two-second tone in front of their codec arguments.
        const bool ownInput = item.codec.contains(QStringLiteral("-i"));
        const QString path = makeMedia(item.name, ownInput ? item.codec : twoSecondTone + item.codec);
        ASSERT_FALSE(path.isEmpty());
        // A claim of 0 leaves the header as made; any other claim is forged into it.
        if (item.claimed > 0) {
            ASSERT_TRUE(forgeClaimedLength(path, item.claimed));
        }
        // Request and phase counts are taken before the run so that each case is checked on its
        // own.
        const qsizetype sent = relay.requests().size();
        const qsizetype from = phases.size();
        ASSERT_TRUE(runToEnd(urlOf(path)));
        if (item.failure) {
            EXPECT_EQ(phases.mid(from), (QList<Phase> { Phase::preparing(), Phase::failed(*item.failure) }));
            EXPECT_EQ(logLines(QStringLiteral("🔴 [FileXcr]")),
                QStringList {
                    QStringLiteral("🔴 [FileXcr] Failed ") + item.name + QStringLiteral(": ") + *item.failure });
            EXPECT_EQ(relay.requests().size(), sent);
        } else {
            EXPECT_EQ(phases.mid(from),
                (QList<Phase> { Phase::preparing(), Phase::transcribing(1, 1), Phase::done(QStringLiteral("tone")) }));
            ASSERT_EQ(relay.requests().size(), sent + 1);
            // Whatever length the header claims, the upload declares the 2.0 s actually held.
            EXPECT_EQ(relay.requests().last().header("X-Audio-Duration"), QByteArray("2.0"));
            ASSERT_FALSE(history.records().isEmpty());
            EXPECT_NEAR(history.records().first().durationSeconds, 2.0, 0.1);
        }
        EXPECT_TRUE(chunkFilesLeft().isEmpty());
        service.reset();
    }
}

// The audio of a file whose header claims more than it can hold is measured
// once for the plan and the upload alike, and only up to the limit: past 500
// hours the file is too long however much longer it runs.
TEST_F(FileTranscriptionServiceTest, AFileIsMeasuredOnceAndOnlyUpToTheLimit)
{
    struct Case
    {
        QString name;
        QStringList arguments;
        double claimed; // 0: the header is left alone
        QString measured;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        { QStringLiteral("claims 1e12 s.mkv"),
            { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=2", "-c:a", "flac" }, 1e12,
            QStringLiteral("🔵 [FileXcr] claims 1e12 s.mkv holds 2.0 s of audio"), std::nullopt },
        // Ten million seconds of one sample a second: a small file, truly that long.
        { QStringLiteral("really 1e7 s.flac"),
            { "-f", "lavfi", "-i", "anullsrc=r=1:cl=mono", "-t", "10000000", "-c:a", "flac" }, 0,
            QStringLiteral("🔵 [FileXcr] really 1e7 s.flac holds more than 1800000.0 s of audio"),
            FileTranscriptionService::tooLongMessage },
    };
    relay.setDefaultResponse(Route::direct, Response::transcript(QStringLiteral("tone")));
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name.toStdString());
        log.clear();
        const QString path = makeMedia(item.name, item.arguments);
        ASSERT_FALSE(path.isEmpty());
        if (item.claimed > 0) {
            ASSERT_TRUE(forgeClaimedLength(path, item.claimed));
        }
        ASSERT_TRUE(runToEnd(urlOf(path)));
        // Exactly one measuring line per file shows that the plan and the upload share one
        // measurement.
        EXPECT_EQ(logLines(QStringLiteral("🟡 [FileXcr] ") + item.name).size(), 1) << "measured once";
        // For the too-long file the measurement reports only that it passed 1,800,000 s, so it
        // stopped at the limit instead of running through ten million seconds.
        EXPECT_EQ(logLines(QStringLiteral("🔵 [FileXcr] ") + item.name), QStringList { item.measured });
        if (item.failure) {
            EXPECT_EQ(service.phase(), Phase::failed(*item.failure));
        } else {
            EXPECT_EQ(service.phase(), Phase::done(QStringLiteral("tone")));
        }
        service.reset();
    }
}

// Cancel stops the measurement of a long file's audio where it stands,
// rather than letting it run to its end unseen.
TEST_F(FileTranscriptionServiceTest, CancelStopsTheMeasurementOfAFile)
{
    const QString name = QStringLiteral("really 1e7 s.flac");
    const QString path
        = makeMedia(name, { "-f", "lavfi", "-i", "anullsrc=r=1:cl=mono", "-t", "10000000", "-c:a", "flac" });
    ASSERT_FALSE(path.isEmpty());
    // The user presses Cancel the moment the measurement begins: the
    // measuring thread waits until the page has done so.
    std::atomic<bool> cancelled = false;
    SystemLog::Sink forward;
    // setSink returns the sink it replaces; it is kept in `forward`, and every line is passed on
    // to it. The measuring line is logged off the service's thread. BlockingQueuedConnection runs
    // cancel on the service's thread and holds the measuring thread until that is done, so the
    // cancel lands just as measurement begins.
    forward = SystemLog::setSink([&](const QString &line) {
        if (line.contains(QStringLiteral("measuring its audio")) && !cancelled) {
            QMetaObject::invokeMethod(
                &service, [this]() { service.cancel(); }, Qt::BlockingQueuedConnection);
            // Atomic because it is set on the measuring thread and read by the test thread; it
            // also keeps cancel from being sent twice.
            cancelled = true;
        }
        if (forward)
            forward(line);
    });
    struct RestoreSink
    {
        SystemLog::Sink &previous;
        // Puts back the previous sink when the test leaves, also when an ASSERT returns early.
        ~RestoreSink() { SystemLog::setSink(previous); }
    } restore { forward };

    service.start(urlOf(path));
    ASSERT_TRUE(waitUntil([&]() { return cancelled.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(service.phase(), Phase::idle());
    // Until the measuring thread has let go of the file.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    drainEvents();
    EXPECT_TRUE(logLines(QStringLiteral("🔵 [FileXcr] ") + name).isEmpty()) << "the measurement did not go on";
    EXPECT_TRUE(logLines(QStringLiteral("🔴 [FileXcr]")).isEmpty());
    EXPECT_EQ(service.phase(), Phase::idle());
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(FileTranscriptionServiceTest, AMissingFileFailsWithTheDecodersWords)
{
    service.start(urlOf(media.filePath(QStringLiteral("gone.mp3"))));
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
    EXPECT_FALSE(service.phase().message().isEmpty());
    EXPECT_EQ(logLines(QStringLiteral("🔴 [FileXcr] Failed gone.mp3: ")).size(), 1);
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(FileTranscriptionServiceTest, AWebAddressIsNeverFetched)
{
    service.start(QUrl(relay.baseURL(Route::frontDoor) + QStringLiteral("/talk.mp3")));
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
    // An address on the relay's own server fails as having no audio, and the relay records no
    // request, so nothing was fetched over the network.
    EXPECT_EQ(service.phase(), Phase::failed(FileTranscriptionService::noAudioMessage));
    drainEvents();
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(FileTranscriptionServiceTest, CancelDuringARequestLeavesNoTrace)
{
    const QString path = makeSilence(QStringLiteral("tone.flac"), 5);
    // The reply is held back for 1.5 s, leaving time to cancel while the request is open.
    enqueueLateReply(QStringLiteral("late words"), std::chrono::milliseconds(1500));

    service.start(urlOf(path));
    ASSERT_TRUE(relay.waitForRequests(1, std::chrono::seconds(30)));
    ASSERT_EQ(service.phase(), Phase::transcribing(1, 1));
    // Phases published up to now; after the cancel only idle may follow.
    const qsizetype published = phases.size();
    ASSERT_EQ(chunkFilesLeft().size(), 1) << "the chunk is on disk while its request runs";
    service.cancel();
    // cancel publishes idle at once, without waiting for the request to end.
    EXPECT_EQ(service.phase(), Phase::idle()) << "at once";

    // The stopped request ends the run, which deletes its chunk file, and
    // closes its connection before the late reply goes out: nothing can
    // come over it any more. What the ending set off runs to its end.
    EXPECT_TRUE(waitUntil([this]() { return chunkFilesLeft().isEmpty(); }, std::chrono::seconds(30)))
        << chunkFilesLeft().join(' ').toStdString();
    // The relay counts the request as abandoned: its connection closed before the late reply was
    // written.
    EXPECT_TRUE(waitUntil([this]() { return relay.abandonedRequests() == 1; }, std::chrono::seconds(30)))
        << "the request goes on after the cancel";
    drainEvents();
    EXPECT_EQ(service.phase(), Phase::idle());
    EXPECT_EQ(phases.mid(published), QList<Phase> { Phase::idle() }) << "nothing after the cancel";
    // Unlike reset, cancel keeps the file name.
    EXPECT_EQ(service.currentFileName(), QStringLiteral("tone.flac"));
    EXPECT_EQ(relay.requests().size(), 1);
    EXPECT_TRUE(history.records().isEmpty());
    EXPECT_TRUE(logLines(QStringLiteral("🔴 [FileXcr]")).isEmpty());
    EXPECT_TRUE(logLines(QStringLiteral("🟢 [FileXcr]")).isEmpty());
}

// The first run is stopped while its first chunk converts: its conversion
// stops with it, its end comes during or after the second run and must
// change nothing of it.
TEST_F(FileTranscriptionServiceTest, ARunStoppedDuringAConversionLeavesTheNextRunAlone)
{
    const QString longPath = makeSilence(QStringLiteral("long.flac"), 4000);
    const QString shortPath = makeSilence(QStringLiteral("short.flac"), 3);
    relay.setDefaultResponse(Route::direct, Response::transcript(QStringLiteral("second file")));

    // Once with a cancel before the second start, and once with the second start alone, which must
    // stop the first run by itself.
    for (const bool cancelFirst : { true, false }) {
        SCOPED_TRACE(cancelFirst ? "cancel, then a second file" : "a second file at once");
        log.clear();
        const qsizetype before = relay.requests().size();
        service.start(urlOf(longPath));
        // The first chunk's phase is out, so its conversion is running when the first run is
        // stopped.
        ASSERT_TRUE(waitForPhase(Phase::transcribing(1, 3)));
        if (cancelFirst) {
            service.cancel();
            EXPECT_EQ(service.phase(), Phase::idle());
        }
        const qsizetype secondFrom = phases.size();
        service.start(urlOf(shortPath));
        ASSERT_TRUE(waitForPhase(Phase::Kind::done));
        // Until the first run's conversion has let go of its file.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
        drainEvents();
        EXPECT_TRUE(chunkFilesLeft().isEmpty());
        // The stopped run's end publishes nothing, not even for a moment.
        EXPECT_EQ(phases.mid(secondFrom),
            (QList<Phase> {
                Phase::preparing(), Phase::transcribing(1, 1), Phase::done(QStringLiteral("second file")) }));
        EXPECT_EQ(service.currentFileName(), QStringLiteral("short.flac"));
        const QList<RelayStandIn::Request> sent = relay.requests().mid(before);
        ASSERT_EQ(sent.size(), 1) << "the stopped run sends nothing";
        EXPECT_EQ(sent.first().header("X-Audio-Duration"), QByteArray("3.0"));
        // No Transcoded line for the long file: its conversion was stopped, not left to finish.
        EXPECT_TRUE(logLines(QStringLiteral("🎙️ [FileXcr] Transcoded long.flac")).isEmpty())
            << "the stopped run's conversion went on to its end";
        ASSERT_FALSE(history.records().isEmpty());
        EXPECT_EQ(history.records().first().fileName, QStringLiteral("short.flac"));
        service.reset();
    }
    // One record per pass, both for the short file; the stopped runs add none.
    EXPECT_EQ(history.records().size(), 2);
}

TEST_F(FileTranscriptionServiceTest, CancelBeforeTheRunBeginsDoesNothing)
{
    const QString path = makeSilence(QStringLiteral("tone.flac"), 5);
    // cancel comes before the event loop has run the start, so no phase is ever published.
    service.start(urlOf(path));
    service.cancel();
    drainEvents();
    EXPECT_TRUE(phases.isEmpty()) << "idle stays idle; the run never began";
    EXPECT_TRUE(relay.requests().isEmpty());
}

} // namespace
