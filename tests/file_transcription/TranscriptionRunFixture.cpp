#include "TranscriptionRunFixture.h"

#include "MediaFixtures.h"
#include "file_transcription/FileTranscriptionRequest.h"
#include "pipeline/WorkerAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

// Lets gtest print a Phase in failure messages, showing its kind and the payload that kind
// carries.
void PrintTo(const FileTranscriptionService::Phase &phase, std::ostream *out)
{
    using Kind = FileTranscriptionService::Phase::Kind;
    switch (phase.kind()) {
    case Kind::transcribing:
        *out << "transcribing(" << phase.chunk() << ", " << phase.of() << ")";
        return;
    case Kind::done:
        *out << "done(\"" << phase.text().toStdString() << "\")";
        return;
    case Kind::failed:
        *out << "failed(\"" << phase.message().toStdString() << "\")";
        return;
    case Kind::idle:
        *out << "idle";
        return;
    case Kind::preparing:
        *out << "preparing";
        return;
    }
}

TranscriptionRunFixture::TranscriptionRunFixture()
    // The program's own address of the endpoint, made once the relay settings point at the stand-in.
    : service(history, [this]() {
        relay.pointDefaultsAt(platform.defaults());
        return WorkerAPI::directURL(FileTranscriptionRequest::endpointPath());
    }())
{
    QObject::connect(&service, &FileTranscriptionService::phaseChanged, [this]() {
        // The run resumes after each conversion on the main thread, never on the worker that converted.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        // Phases are appended in order and never cleared, so phases keeps the history of every run
        // of this fixture.
        phases.append(service.phase());
    });
}

TranscriptionRunFixture::~TranscriptionRunFixture()
{
    // A run still going must not outlive the relay and the folders it uses.
    service.reset();
    drainEvents();
}

QString TranscriptionRunFixture::makeMedia(const QString &name, const QStringList &arguments)
{
    const QString path = media.filePath(name);
    const bool made = MediaFixtures::make(path, arguments);
    EXPECT_TRUE(made) << name.toStdString();
    // A failed build records a test failure and returns an empty path.
    return made ? path : QString();
}

QString TranscriptionRunFixture::makeSilence(const QString &name, double seconds)
{
    return makeMedia(name,
        { "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", QString::number(seconds, 'f', 3), "-c:a", "flac" });
}

QStringList TranscriptionRunFixture::chunkFilesLeft() const
{
    return MediaFixtures::chunkFilesLeft();
}

bool TranscriptionRunFixture::waitForPhase(Phase::Kind kind, std::chrono::milliseconds timeout)
{
    return waitUntil([&]() { return service.phase().kind() == kind; }, timeout);
}

bool TranscriptionRunFixture::waitForPhase(const Phase &phase, std::chrono::milliseconds timeout)
{
    return waitUntil([&]() { return service.phase() == phase; }, timeout);
}

void TranscriptionRunFixture::enqueueLateReply(const QString &text, std::chrono::milliseconds delay)
{
    RelayStandIn::Response response = RelayStandIn::Response::transcript(text);
    // A transcript reply with its delay set, queued for the direct route.
    response.delay = delay;
    relay.enqueue(Route::direct, response);
}

bool TranscriptionRunFixture::runToEnd(const QUrl &url, std::chrono::milliseconds timeout)
{
    // Only phases appended after this start count, so an earlier run's done or failed phase cannot
    // end the wait. A final phase is still seen even if a later phase has since replaced it in
    // service.phase().
    const qsizetype from = phases.size();
    service.start(url);
    return waitUntil(
        [&]() {
            for (qsizetype i = from; i < phases.size(); ++i)
                if (phases[i].kind() == Phase::Kind::done || phases[i].kind() == Phase::Kind::failed)
                    return true;
            return false;
        },
        timeout);
}

QStringList TranscriptionRunFixture::logLines(const QString &prefix) const
{
    QStringList found;
    for (const QString &line : log.lines())
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}

QByteArray TranscriptionRunFixture::uploadedFileName(const RelayStandIn::Request &request)
{
    // Captures the filename of the multipart part named file, up to the closing quote; a body
    // without that part yields an empty result. The expression is static so it is compiled once.
    static const QRegularExpression name(QStringLiteral("name=\"file\"; filename=\"([^\"]*)\"\r\n"));
    return name.match(QString::fromUtf8(request.body)).captured(1).toUtf8();
}

QByteArray TranscriptionRunFixture::uploadedFileBytes(const RelayStandIn::Request &request)
{
    const QByteArray contentType = request.header("Content-Type").value_or(QByteArray());
    const QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9);
    const QByteArray opening = "Content-Type: audio/m4a\r\n\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    // The file part is found by its audio/m4a part header, and the body must end with the final
    // boundary; otherwise no bytes are returned.
    const qsizetype start = request.body.indexOf(opening);
    if (start < 0 || !request.body.endsWith(closing))
        return {};
    const qsizetype from = start + opening.size();
    // Returns the bytes between the blank line after the part header and the closing delimiter;
    // that delimiter starts with the CRLF that ends the part, so the CRLF is not included.
    return request.body.mid(from, request.body.size() - closing.size() - from);
}
