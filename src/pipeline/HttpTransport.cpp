#include "pipeline/HttpTransport.h"

#include "platform/BoundedReplyBody.h"
#include "platform/CancellationError.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cstring>
#include <utility>

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({ name, value });
}

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

namespace {

// Qt's codes for a connection that failed or broke off (its own and a
// proxy's), as against the codes it derives from an HTTP error status.
bool isConnectionFailure(QNetworkReply::NetworkError code)
{
    return (code > QNetworkReply::NoError && code <= QNetworkReply::UnknownNetworkError)
        || (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::ProxyTimeoutError);
}

// A request's body that Qt can read once and never rewind. Qt sends a whole
// request again by itself when its connection breaks before the answer, as
// long as it can rewind the body: an upload nothing asked for, which the
// callers' own retries do not count and a closed send gate does not stop.
// Unable to rewind, Qt reports the break as a ContentReSendError instead, and
// the request itself says whether it may go again (resendOnBreak).
// Rewinding before any byte went out stays allowed: Qt does it when a
// connection it meant to reuse turns out closed before the request started.
class OneTimeBody final : public QIODevice
{
public:
    explicit OneTimeBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override
    {
        if (position < m_handedOut)
            return false;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 from = pos();
        const qint64 count = std::min(maxSize, qint64(m_bytes.size()) - from);
        if (count <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + from, static_cast<size_t>(count));
        m_handedOut = std::max(m_handedOut, from + count);
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_handedOut = 0;
};

} // namespace

TransportError::TransportError(QNetworkReply::NetworkError code, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_code(code)
    , m_description(description)
{
}

namespace {

QList<QPointer<QNetworkAccessManager>> &liveManagers()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}

// A manager ends its network thread as it goes, and that thread still has to
// free what an aborted request left there. As a child of the application it
// would go only once the application is torn down, which is too late for
// that: the requests' objects stayed behind, now and then, and were reported
// as leaks. The application's post routines run first thing in its
// destructor, while everything still works.
void endLiveManagers()
{
    const QList<QPointer<QNetworkAccessManager>> managers = std::exchange(liveManagers(), {});
    for (const QPointer<QNetworkAccessManager> &manager : managers)
        delete manager.data();
}

QNetworkAccessManager *newManager()
{
    // Owned by the application as well, so a transport that outlives it (the
    // shared one) never deletes its manager after the event loop is gone.
    auto *manager = new QNetworkAccessManager(QCoreApplication::instance());
    QList<QPointer<QNetworkAccessManager>> &managers = liveManagers();
    if (managers.isEmpty())
        qAddPostRoutine(endLiveManagers);
    managers.removeAll(nullptr);
    managers.append(manager);
    return manager;
}

} // namespace

// A send as the transport's other sends see it. Qt tells a request that a
// connection is being made for it (socketStartedConnecting) by telling the
// request first in its queue for the host at that moment, whichever request
// the connection ends up carrying: of two requests out at once, one may hear
// of both connections and the other of none. A request that waited for its
// connection alone heard of its own connection only, if one was made.
struct NetworkHttpTransport::Sending
{
    // Qt keeps connections per scheme, host and port.
    QString host;
    // Not yet seen going out on a connection.
    bool waiting = true;
    // Another send to the host was waiting or under way while this one
    // waited for its connection.
    bool crowded = false;
};

namespace {

QString connectionKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

} // namespace

NetworkHttpTransport::NetworkHttpTransport()
    : m_network(newManager())
    , m_sendings(std::make_shared<QList<std::shared_ptr<Sending>>>())
{
}

NetworkHttpTransport::~NetworkHttpTransport()
{
    delete m_network.data();
}

NetworkHttpTransport &NetworkHttpTransport::shared()
{
    static NetworkHttpTransport transport;
    return transport;
}

QCoro::Task<HttpReply> NetworkHttpTransport::send(HttpRequest request, CancelToken token)
{
    if (token.isCancelled())
        throw CancellationError();

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    // Shared with the timers and the cancel callback, which may outlive this
    // frame; `reply` is the send under way.
    struct Watch
    {
        QPointer<QNetworkReply> reply;
        bool timedOut = false;
        // Qt opened a connection for the send under way, rather than sending
        // it on one kept alive from an earlier request.
        bool openedConnection = false;
        Clock::CallId idleCall = 0;
        Clock::CallId totalCall = 0;
    };
    auto watch = std::make_shared<Watch>();
    const auto clock = Platform::clockPtr();
    auto expire = [watch]() {
        if (!watch->reply || watch->reply->isFinished())
            return;
        watch->timedOut = true;
        watch->reply->abort();
    };
    auto armIdle = [clock, watch, expire, idle = request.timeout]() {
        clock->cancelCall(watch->idleCall);
        watch->idleCall = clock->callAfter(idle, expire);
    };
    // The whole round trip, a send again after a broken connection included.
    if (request.totalTimeout)
        watch->totalCall = clock->callAfter(*request.totalTimeout, expire);
    const auto timers = qScopeGuard([clock, watch]() {
        clock->cancelCall(watch->idleCall);
        clock->cancelCall(watch->totalCall);
    });
    CancelToken::Subscription cancelled = token.onCancel([watch]() {
        if (watch->reply && !watch->reply->isFinished())
            watch->reply->abort();
    });

    const auto sendings = m_sendings;
    auto sending = std::make_shared<Sending>();
    sending->host = connectionKey(request.url);
    for (const std::shared_ptr<Sending> &other : std::as_const(*sendings)) {
        if (other->host != sending->host)
            continue;
        sending->crowded = true;
        if (other->waiting)
            other->crowded = true;
    }
    sendings->append(sending);
    const auto over = qScopeGuard([sendings, sending]() { sendings->removeOne(sending); });

    for (bool sentAgain = false;; sentAgain = true) {
        // Qt reads the body from a device it cannot rewind (see OneTimeBody),
        // which lives as long as the reply.
        auto *body = new OneTimeBody(request.body);
        QPointer<QNetworkReply> reply = m_network->sendCustomRequest(networkRequest, request.method, body);
        body->setParent(reply);
        watch->reply = reply;
        watch->openedConnection = false;
        sending->waiting = true;
        // Connected before the event loop runs again: Qt starts the request,
        // and a connection for it, only then.
        QObject::connect(
            reply, &QNetworkReply::socketStartedConnecting, reply, [watch]() { watch->openedConnection = true; });
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [sending]() { sending->waiting = false; });
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [sending](qint64 sent, qint64) {
            if (sent > 0)
                sending->waiting = false;
        });
        armIdle();
        // Bytes going out or coming in are progress, however slowly they come.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, armIdle);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, armIdle);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, armIdle);
        // Its slots run after the ones above: at the headers of a reply announced
        // too long, the wait starts again before the reply is ended, not after.
        auto *bounded = new BoundedReplyBody(reply, HttpReply::maxBodyBytes, BoundedReplyBody::Keep::body);

        co_await qCoro(reply.data()).waitForFinished();
        clock->cancelCall(watch->idleCall);
        bounded->finish();
        reply->disconnect();
        reply->deleteLater();

        if (watch->timedOut)
            throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        if (token.isCancelled())
            throw CancellationError();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int statusCode = status.isValid() ? status.toInt() : 0;
        if (bounded->isTooLarge())
            co_return HttpReply { statusCode, {}, true };
        // The connection broke before an answer: Qt, unable to send the body
        // again, says so (with a status, it is a 307 or 308 that Qt meant to
        // follow with the body: a reply), or says the host closed it once the
        // connection has used up Qt's own tries. That is the round trip's
        // error, but for the race Qt's own sending again was for: a connection
        // kept alive from an earlier request that the server closed, its idle
        // time running out, as this request went out on it. Then, once, and
        // when the request allows it, it goes again at once, on another
        // connection. A break on a connection opened for this request is
        // a server that took the request and failed: sent again, it would be
        // another whole upload, and maybe another transcription. Qt's word
        // that no connection was opened for it counts only for a request that
        // waited alone (see Sending); for one that did not, the break fails
        // the round trip: its caller's retries are slower than a send at
        // once, but never a second upload.
        // No answer means no status: a status line or headers broken off
        // before their end Qt keeps to itself and reports as a break before
        // any byte (metaDataChanged and readyRead come only once the whole
        // head, and with it the status, is in). On a kept connection such a
        // break passes for the race; on a new one it changes nothing.
        const bool broke = reply->error() == QNetworkReply::ContentReSendError
            || reply->error() == QNetworkReply::RemoteHostClosedError;
        if (broke && statusCode <= 0) {
            if (!sentAgain && !watch->openedConnection && !sending->crowded && request.resendOnBreak
                && !token.isCancelled() && request.resendOnBreak())
                continue;
            if (reply->error() == QNetworkReply::ContentReSendError)
                throw TransportError(
                    QNetworkReply::RemoteHostClosedError, QCoreApplication::translate("QHttp", "Connection closed"));
        }
        // A status line followed by a broken connection is no reply: its body
        // is cut short, so the round trip failed like any other.
        if (statusCode > 0 && !isConnectionFailure(reply->error()))
            co_return HttpReply { statusCode, bounded->body() };
        if (reply->error() == QNetworkReply::NoError)
            co_return HttpReply { 0, bounded->body() };
        throw TransportError(reply->error(), reply->errorString());
    }
}
