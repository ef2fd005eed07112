#include "file_transcription/FileTranscriptionRequest.h"

#include "audio/AudioFileError.h"
#include "file_transcription/FileTranscriptionError.h"
#include "file_transcription/FileTranscriptionService.h"
#include "pipeline/WorkerAPI.h"
#include "platform/CancellationError.h"
#include "support/RelayStandIn.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace std::chrono_literals;
using Route = RelayStandIn::Route;

namespace {

// Not an M4A; the request carries whatever bytes the chunk file holds,
// including every byte value and line breaks of both kinds.
QByteArray chunkBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 512; ++i)
        bytes.append(static_cast<char>(i % 256));
    bytes.append("\r\n--Boundary-not-really\r\n");
    return bytes;
}

// The body as the relay's file endpoint must receive it, written out by hand.
QByteArray expectedBody(const QByteArray &boundary, const QByteArray &fileName, const QByteArray &audio)
{
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
        + "whisper-large-v3-turbo\r\n" + "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n" + "json\r\n" + "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName + "\"\r\n"
        + "Content-Type: audio/m4a\r\n\r\n" + audio + "\r\n" + "--" + boundary + "--\r\n";
}

// What the next request reports of its upload. The report that the whole body
// went out starts the two minutes without progress again; the network thread
// sends it in its own time, as an event to the reply, which may be handled
// after the relay has read the whole request. The first event the reply gets
// comes before any report, so the watch hears them all.
class UploadReports final : public QObject
{
public:
    UploadReports() { QCoreApplication::instance()->installEventFilter(this); }
    ~UploadReports() override { QCoreApplication::instance()->removeEventFilter(this); }
    UploadReports(const UploadReports &) = delete;
    UploadReports &operator=(const UploadReports &) = delete;

    bool wholeBodySent() const { return m_total > 0 && m_sent == m_total; }
    // Body bytes gone up and reply bytes come back, as reported so far.
    qint64 sent() const { return m_sent; }
    qint64 received() const { return m_received; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_reply || event->type() != QEvent::MetaCall)
            return false;
        if (auto *reply = qobject_cast<QNetworkReply *>(watched)) {
            m_reply = reply;
            connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
                m_sent = sent;
                m_total = total;
            });
            connect(reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64) { m_received = received; });
        }
        return false;
    }

private:
    QPointer<QNetworkReply> m_reply;
    qint64 m_sent = 0;
    qint64 m_total = 0;
    qint64 m_received = 0;
};

class FileTranscriptionRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        relay.pointDefaultsAt(platform.defaults());
        chunk = folder.path() + QStringLiteral("/xcr_0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.m4a");
        QFile file(chunk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chunkBytes());
    }

    std::shared_ptr<StartedTask<QString>> upload(double seconds, CancelToken token = {})
    {
        const QUrl url = WorkerAPI::directURL(FileTranscriptionRequest::endpointPath());
        const QString path = chunk;
        return startTask<QString>([url, path, seconds, token]() {
            return FileTranscriptionRequest::uploadChunk(url, FileTranscriptionService::model, path, seconds, token);
        });
    }

    std::shared_ptr<StartedTask<QString>> finishedUpload(double seconds)
    {
        auto run = upload(seconds);
        EXPECT_TRUE(waitUntil([&run]() { return run->finished; }, 20s));
        return run;
    }

    TestPlatform platform;
    RelayStandIn relay;
    QTemporaryDir folder;
    QString chunk;
};

TEST_F(FileTranscriptionRequestTest, PostsTheChunkByteForByteToTheDirectRouteAndReturnsTheTextAsItCame)
{
    relay.enqueue(Route::direct, RelayStandIn::Response::transcript(QStringLiteral("  alpha\n")));
    auto run = finishedUpload(400);
    run->rethrow();
    EXPECT_EQ(*run->value, QStringLiteral("  alpha\n"));

    ASSERT_EQ(relay.requests().size(), 1);
    const RelayStandIn::Request request = relay.requests().first();
    EXPECT_EQ(request.route, Route::direct);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/transcribe-file");
    EXPECT_EQ(request.header("X-Audio-Duration"), QByteArray("400.0"));
    EXPECT_FALSE(request.header("X-Device-ID").has_value());
    EXPECT_FALSE(request.header("Authorization").has_value());
    // Ours in the order they were set; Qt adds its own (Host, Content-Length…) around them.
    QList<QByteArray> ours;
    for (const auto &[name, value] : request.headers) {
        if (name.startsWith("X-") || name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            ours.append(name.toLower());
    }
    EXPECT_EQ(ours, (QList<QByteArray> { "x-audio-duration", "content-type" }));

    const QByteArray contentType = request.header("Content-Type").value_or(QByteArray());
    const QRegularExpression form(QStringLiteral("^multipart/form-data; boundary=(Boundary-[0-9A-F]{8}-[0-9A-F]{4}-"
                                                 "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(contentType));
    ASSERT_TRUE(match.hasMatch()) << contentType.toStdString();
    const QByteArray boundary = match.captured(1).toUtf8();
    EXPECT_EQ(request.body, expectedBody(boundary, "xcr_0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.m4a", chunkBytes()));
}

TEST_F(FileTranscriptionRequestTest, TheDurationHeaderHasOneDecimalAndEveryRequestANewBoundary)
{
    struct Case
    {
        double seconds;
        const char *header;
    };
    const Case cases[] = { { 1800, "1800.0" }, { 400, "400.0" }, { 0.4, "0.4" }, { 0.04, "0.0" }, { 12.96, "13.0" } };
    relay.setDefaultResponse(Route::direct, RelayStandIn::Response::transcript(QStringLiteral("x")));
    for (const Case &c : cases)
        finishedUpload(c.seconds)->rethrow();
    ASSERT_EQ(relay.requests().size(), std::size(cases));
    QSet<QByteArray> boundaries;
    for (qsizetype i = 0; i < relay.requests().size(); ++i) {
        const RelayStandIn::Request request = relay.requests()[i];
        EXPECT_EQ(request.header("X-Audio-Duration"), QByteArray(cases[i].header));
        boundaries.insert(request.header("Content-Type").value_or(QByteArray()));
    }
    EXPECT_EQ(boundaries.size(), std::size(cases));
}

TEST_F(FileTranscriptionRequestTest, AGermanLocaleStillWritesAPointInTheDurationHeader)
{
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    const QLocale previousQt;
    std::string missing;
    if (!useGermanCLocale(missing))
        GTEST_SKIP() << missing;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The locale is really in force: both formatters use a comma.
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%.1f", 400.0);
    EXPECT_STREQ(formatted, "400,0");
    EXPECT_EQ(QLocale().toString(400.0, 'f', 1), "400,0");

    relay.enqueue(Route::direct, RelayStandIn::Response::transcript(QStringLiteral("beta")));
    auto run = finishedUpload(400);
    std::setlocale(LC_ALL, previousC.c_str());
    QLocale::setDefault(previousQt);
    run->rethrow();
    ASSERT_EQ(relay.requests().size(), 1);
    EXPECT_EQ(relay.requests().first().header("X-Audio-Duration"), QByteArray("400.0"));
}

TEST_F(FileTranscriptionRequestTest, RepliesOtherThanATextAreWordedErrorsOfTheFileTranscriptionDomain)
{
    struct Case
    {
        RelayStandIn::Response response;
        int code;
        const char *text;
    };
    const Case cases[] = {
        { RelayStandIn::Response::json(500, R"({"error":"boom"})"), 500,
            "Transcription service error (HTTP 500). Please try again." },
        { RelayStandIn::Response::json(204, {}), 204, "Transcription service error (HTTP 204). Please try again." },
        { RelayStandIn::Response::json(429, R"({"text":"slow down"})"), 429,
            "Transcription service error (HTTP 429). Please try again." },
        { RelayStandIn::Response::json(200, R"({"text":5})"), 200, "Server returned no text." },
        { RelayStandIn::Response::json(200, R"(["text"])"), 200, "Server returned no text." },
        { RelayStandIn::Response::json(200, "hello there"), 200, "Server returned no text." },
        { RelayStandIn::Response::json(200, R"({"transcript":"hi"})"), 200, "Server returned no text." },
        { RelayStandIn::Response::json(200, R"({"text":null})"), 200, "Server returned no text." },
        // Longer than any transcript: not read on into memory.
        { RelayStandIn::Response::transcript(QString(HttpReply::maxBodyBytes, QLatin1Char('a'))), 200,
            "Server returned no text." },
        // Without end, chunked or announcing 4 GiB: ended at the bound as it arrives.
        { RelayStandIn::Response::endless(), 200, "Server returned no text." },
        { RelayStandIn::Response::endless(qint64(4) * 1024 * 1024 * 1024), 200, "Server returned no text." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - cases) << ": " << c.text);
        const qint64 before = relay.answerBytesWritten();
        relay.enqueue(Route::direct, c.response);
        const std::optional<FileTranscriptionError> error = finishedUpload(1800)->errorAs<FileTranscriptionError>();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), QString::fromUtf8(c.text));
        // The bound, and what the connection's buffers take on both sides.
        ASSERT_TRUE(relay.waitUntilConnectionsClosed()) << "the reply is still being read";
        const qint64 sent = relay.answerBytesWritten() - before;
        EXPECT_LT(sent, 16 * 1024 * 1024) << sent << " bytes left the server";
    }
    EXPECT_EQ(FileTranscriptionError::domain(), "FileTranscription");
}

TEST_F(FileTranscriptionRequestTest, AnEmptyTextIsATranscriptAndOtherMembersAreIgnored)
{
    relay.enqueue(Route::direct, RelayStandIn::Response::json(200, R"({"text":"","duration":3,"x":[1]})"));
    auto run = finishedUpload(3);
    run->rethrow();
    EXPECT_EQ(*run->value, QString());
}

// The text is copied from the page and pasted, into a terminal as well.
TEST_F(FileTranscriptionRequestTest, TheTextComesWithoutControlCharacters)
{
    relay.enqueue(
        Route::direct, RelayStandIn::Response::transcript(QStringLiteral("one\x1b[201~\r\ntwo\tthree") + QChar(0x85)));
    auto run = finishedUpload(3);
    run->rethrow();
    EXPECT_EQ(*run->value, QStringLiteral("one[201~\ntwo\tthree"));
}

TEST_F(FileTranscriptionRequestTest, AnAnswerThatIsNotHttpHasNoResponse)
{
    // A status of 0 is the transport's word for an answer without an HTTP status line.
    try {
        FileTranscriptionRequest::textOf(HttpReply { 0, QByteArrayLiteral("{\"text\":\"a\"}") });
        ADD_FAILURE() << "no error";
    } catch (const FileTranscriptionError &error) {
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.localizedDescription(), "No response from server.");
    }
}

TEST_F(FileTranscriptionRequestTest, AStalledRelayTimesOutAfterTwoMinutesWithoutProgress)
{
    RelayStandIn::Response late = RelayStandIn::Response::transcript(QStringLiteral("too late"));
    late.delay = 60s; // real time: the fake clock runs out long before
    relay.enqueue(Route::direct, late);
    UploadReports reports;
    auto run = upload(1800);
    ASSERT_TRUE(relay.waitForRequests(1));
    // Handled once the clock has moved, that report would move the deadline with it.
    ASSERT_TRUE(waitUntil([&reports]() { return reports.wholeBodySent(); }));
    platform.clock().advanceBySeconds(119);
    drainEvents();
    EXPECT_FALSE(run->finished);
    platform.clock().advanceBySeconds(2);
    ASSERT_TRUE(waitUntil([&run]() { return run->finished; }));
    const std::optional<TransportError> error = run->errorAs<TransportError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(error->description(), "The request timed out.");
}

// Two minutes bound a wait without progress, not the transfer: a full chunk
// going up over a slow link, or a reply coming back slowly, takes longer and
// arrives whole. After each report of progress a minute passes on the clock.
TEST_F(FileTranscriptionRequestTest, SteadyProgressUpOrDownLastsLongerThanTheTimeOutAndSucceeds)
{
    enum class Slow { upload, reply };
    for (const Slow slow : { Slow::upload, Slow::reply }) {
        SCOPED_TRACE(slow == Slow::upload ? "a slow upload" : "a slow reply");
        RelayStandIn::Response answer = RelayStandIn::Response::transcript(QStringLiteral("all of it"));
        if (slow == Slow::upload) {
            // As large as a half-hour chunk, read as a link of some 3 MB/s takes it (real time).
            QFile file(chunk);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(7200 * 1024, 'm'));
            file.close();
            relay.setReading(Route::direct, { 32 * 1024, 10ms });
        } else {
            answer.trickleInterval = 50ms; // real time, for each byte of the reply
            relay.setReading(Route::direct, {});
        }
        relay.enqueue(Route::direct, answer);
        UploadReports reports;
        auto run = upload(1800);
        int minutes = 0;
        qint64 seen = 0;
        while (!run->finished) {
            const auto progress = [&]() { return slow == Slow::upload ? reports.sent() : reports.received(); };
            ASSERT_TRUE(waitUntil([&]() { return progress() > seen || run->finished; }));
            if (run->finished)
                break;
            seen = progress();
            platform.clock().advanceBySeconds(60);
            ++minutes;
        }
        EXPECT_GT(minutes, 3) << "the transfer lasted no longer than the time-out";
        run->rethrow();
        EXPECT_EQ(*run->value, QStringLiteral("all of it"));
    }
}

TEST_F(FileTranscriptionRequestTest, CancellingStopsTheTransferAsACancellation)
{
    relay.enqueue(Route::direct, RelayStandIn::Response::stall());
    CancelToken token;
    auto run = upload(1800, token);
    ASSERT_TRUE(relay.waitForRequests(1));
    token.cancel();
    ASSERT_TRUE(waitUntil([&run]() { return run->finished; }));
    EXPECT_TRUE(run->errorAs<CancellationError>().has_value());
}

TEST_F(FileTranscriptionRequestTest, AChunkThatCannotBeReadSendsNothing)
{
    QFile::remove(chunk);
    auto run = finishedUpload(400);
    const std::optional<AudioFileError> error = run->errorAs<AudioFileError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("xcr_0F1E2D3C")));
    drainEvents();
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(FileTranscriptionRequestTest, ARefusedConnectionIsTheTransfersOwnError)
{
    relay.setRefusing(Route::direct, true);
    const std::optional<TransportError> error = finishedUpload(400)->errorAs<TransportError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(error->description().isEmpty());
}

} // namespace
