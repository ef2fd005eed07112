#pragma once

#include "platform/CancelToken.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// One HTTP request as the speech-to-text client builds it: the body is bytes
// made by hand, the headers keep their order, the time-out is ours.
struct HttpRequest
{
    QUrl url;
    QByteArray method = QByteArrayLiteral("POST");
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The longest wait for the next bytes to go out or come in; any progress
    // starts it again. A reply whose headers came but whose body stalls times
    // out by it.
    Clock::Duration timeout = std::chrono::seconds(60);
    // The longest time for the whole round trip, when set.
    std::optional<Clock::Duration> totalTimeout;
    // Asked when the request went out on a connection kept alive from an
    // earlier request and that connection broke before any answer came (the
    // server closed it, its idle time running out, just as the request
    // arrived): true sends the whole request again at once, on another
    // connection. Asked once at most, and only where the connection surely
    // was a kept one; a break on a connection opened for the request, or on
    // one that may have been, is never asked about. None, or false: the
    // break is the round trip's error.
    std::function<bool()> resendOnBreak;

    // Replaces a header of the same name (compared without case) or appends it.
    void setHeader(const QByteArray &name, const QByteArray &value);
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// Whatever came back with an HTTP status line, good or bad: a 4xx or 5xx is a
// reply, not a transport failure. statusCode 0 means the answer was not HTTP.
struct HttpReply
{
    // The longest body read. Every reply is a transcript or a short error. The
    // longest transcript, of a half-hour file chunk, is some 7,500 words even
    // spoken fast: about 50,000 characters, near 300 KB should the JSON escape
    // each one in six bytes. Over three times that leaves room for any genuine
    // reply and keeps a runaway one out of memory.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    int statusCode = 0;
    QByteArray body;
    // The body ran past maxBodyBytes: reading stopped there and `body` is
    // empty. A reply error, never a transcript.
    bool bodyTooLarge = false;
};

// A round trip that produced no HTTP reply. `code` is Qt's classification;
// a time-out of our own timer is QNetworkReply::TimeoutError.
class TransportError : public std::runtime_error
{
public:
    TransportError(QNetworkReply::NetworkError code, const QString &description);

    QNetworkReply::NetworkError code() const { return m_code; }
    QString description() const { return m_description; }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
};

// Sends one request and awaits its reply. Implementations throw
// TransportError for a failed round trip and CancellationError once `token`
// is cancelled; they never retry.
class HttpTransport
{
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpReply> send(HttpRequest request, CancelToken token) = 0;
};

// The real transport: QNetworkAccessManager on the main thread. Both time-outs
// run on the platform clock (tests move it); when one fires, the request is
// marked as timed out before it is aborted, so a time-out is never mistaken
// for a cancellation. Redirects are not followed: a 3xx is a reply. Qt never
// sends a request again by itself: a connection that breaks before the answer
// is a TransportError (RemoteHostClosedError), unless it was one kept alive
// from an earlier request and the request's resendOnBreak lets it go again at
// once, which happens once at most. Qt does not say which connection a
// request went out on: a request is taken for one sent on a kept-alive
// connection only when Qt opened none for it and it waited for its
// connection alone, no other request to its host waiting or under way on
// this transport meanwhile. The body is read as it arrives and ends the
// reply as bodyTooLarge as soon as it is announced or found longer than
// maxBodyBytes.
class NetworkHttpTransport final : public HttpTransport
{
public:
    NetworkHttpTransport();
    ~NetworkHttpTransport() override;
    NetworkHttpTransport(const NetworkHttpTransport &) = delete;
    NetworkHttpTransport &operator=(const NetworkHttpTransport &) = delete;

    QCoro::Task<HttpReply> send(HttpRequest request, CancelToken token) override;

    // One transport for the whole process, made on first use (main thread).
    static NetworkHttpTransport &shared();

private:
    struct Sending;

    QPointer<QNetworkAccessManager> m_network;
    // The sends not yet over, each from its start to its end; shared with
    // their coroutines, which may end after the transport.
    std::shared_ptr<QList<std::shared_ptr<Sending>>> m_sendings;
};
