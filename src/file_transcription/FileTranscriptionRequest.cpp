#include "file_transcription/FileTranscriptionRequest.h"

#include "audio/AudioFileError.h"
#include "core/ControlCharacters.h"
#include "file_transcription/FileTranscriptionError.h"
#include "pipeline/MultipartFormBody.h"
#include "platform/NumberText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

HttpRequest FileTranscriptionRequest::makeRequest(const QUrl &transcribeFileURL, const QString &model,
    const QString &chunkPath, double durationSeconds, const QString &boundary)
{
    QFile chunk(chunkPath);
    if (!chunk.open(QIODevice::ReadOnly))
        throw AudioFileError(QStringLiteral("%1: %2").arg(chunkPath, chunk.errorString()));
    const QByteArray audio = chunk.readAll();
    if (chunk.error() != QFileDevice::NoError)
        throw AudioFileError(QStringLiteral("%1: %2").arg(chunkPath, chunk.errorString()));

    MultipartFormBody body(boundary);
    body.addField(QStringLiteral("model"), model);
    body.addField(QStringLiteral("response_format"), QStringLiteral("json"));
    body.addFile(QStringLiteral("file"), QFileInfo(chunkPath).fileName(), QStringLiteral("audio/m4a"), audio);

    HttpRequest request;
    request.url = transcribeFileURL;
    request.method = QByteArrayLiteral("POST");
    // The relay reads the length from here rather than decoding the upload;
    // a German desktop must not turn "400.0" into "400,0".
    request.setHeader(QByteArrayLiteral("X-Audio-Duration"), NumberText::fixed(durationSeconds, 1).toUtf8());
    request.setHeader(QByteArrayLiteral("Content-Type"), body.contentType());
    request.body = body.finish(MultipartFormBody::ClosingLine::withLineBreak);
    // The longest wait without progress, not the longest transfer: a full
    // chunk takes minutes to go up over a slow link, and goes up all the same.
    request.timeout = timeout;
    return request;
}

QString FileTranscriptionRequest::textOf(const HttpReply &reply)
{
    if (reply.statusCode <= 0)
        throw FileTranscriptionError::noResponse();
    if (reply.statusCode != 200)
        throw FileTranscriptionError::httpStatus(reply.statusCode);
    if (reply.bodyTooLarge)
        throw FileTranscriptionError::noText();
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonValue text = document.isObject() ? document.object().value(QStringLiteral("text")) : QJsonValue();
    if (!text.isString())
        throw FileTranscriptionError::noText();
    // The text is copied and pasted from the page, into a terminal as well.
    return ControlCharacters::removed(text.toString());
}

QCoro::Task<QString> FileTranscriptionRequest::uploadChunk(QUrl transcribeFileURL, QString model, QString chunkPath,
    double durationSeconds, CancelToken token, HttpTransport *transport)
{
    HttpRequest request
        = makeRequest(transcribeFileURL, model, chunkPath, durationSeconds, MultipartFormBody::newBoundary());
    HttpTransport &sender = transport ? *transport : NetworkHttpTransport::shared();
    const HttpReply reply = co_await sender.send(std::move(request), token);
    co_return textOf(reply);
}
