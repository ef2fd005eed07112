#pragma once

#include "pipeline/HttpTransport.h"
#include "platform/CancelToken.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

// One converted chunk of a file posted to the relay's file endpoint, once:
// no other route, no retry. The body is multipart/form-data made by hand:
// "model", then "response_format" ("json"), then the chunk file as "file"
// ("audio/m4a", under the chunk file's own name), closed by "--" + boundary +
// "--" CR LF. Headers, in order: "X-Audio-Duration" (seconds, one decimal,
// whatever the locale) and "Content-Type". No device identifier travels.
class FileTranscriptionRequest final
{
public:
    // The endpoint's path on the relay's direct route: WorkerAPI::directURL(endpointPath()).
    static QString endpointPath() { return QStringLiteral("/transcribe-file"); }
    // The longest the request may go without progress, bytes going up or
    // coming back (our own timer); the transfer as a whole has no bound.
    static constexpr std::chrono::seconds timeout { 120 };

    // Posts the chunk at `chunkPath` and returns the reply's "text" as received
    // (possibly empty), less its control characters. Main thread. Throws
    // AudioFileError when the chunk cannot be read (nothing is sent),
    // TransportError when the round trip fails or times out,
    // CancellationError once `token` is cancelled, FileTranscriptionError for
    // any answer but 200 with a string "text".
    // `transport` defaults to NetworkHttpTransport::shared().
    static QCoro::Task<QString> uploadChunk(QUrl transcribeFileURL, QString model, QString chunkPath,
        double durationSeconds, CancelToken token = {}, HttpTransport *transport = nullptr);

    // The request uploadChunk sends, with the given boundary. Throws
    // AudioFileError when the chunk cannot be read.
    static HttpRequest makeRequest(const QUrl &transcribeFileURL, const QString &model, const QString &chunkPath,
        double durationSeconds, const QString &boundary);

    // The transcript in a reply, or the FileTranscriptionError it amounts to.
    static QString textOf(const HttpReply &reply);

    FileTranscriptionRequest() = delete;
};
