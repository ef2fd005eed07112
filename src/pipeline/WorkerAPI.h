#pragma once

#include "pipeline/HttpTransport.h"

#include <QString>
#include <QUrl>

#include <optional>

// The two routes to the speech-to-text relay: the front door, which a
// dictation tries first, and the direct route to the same service, which
// takes over after a failed front-door attempt and which file transcription
// always uses. Both base URLs are settings (EndpointSettings): build-time
// defaults, overridden by "relayFrontDoorBaseURL" and "relayDirectBaseURL".
// Stateless; main thread (the settings are read from the user defaults).
class WorkerAPI final
{
public:
    static QString frontDoorBaseURL();
    static QString directBaseURL();

    // Base URL + `path` ("/v1/transcribe", "/transcribe-file"), as text.
    static QUrl url(const QString &path);
    static QUrl directURL(const QString &path);

    // The same request aimed at the direct route (method, headers, body and
    // time-out unchanged; path, query and fragment carried over), or none when
    // the request does not go to the front door.
    static std::optional<HttpRequest> directRequest(const HttpRequest &request);

    // Sends once; after a transport failure other than a cancellation, sends
    // once more on the direct route when the request went to the front door.
    // Any HTTP status is a reply. Throws the last TransportError, or
    // CancellationError.
    static QCoro::Task<HttpReply> data(HttpRequest request, CancelToken token = {});
    static QCoro::Task<HttpReply> data(HttpRequest request, HttpTransport &transport, CancelToken token);

    WorkerAPI() = delete;
};
