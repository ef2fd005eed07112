#include "pipeline/WorkerAPI.h"

#include "core/EndpointSettings.h"
#include "core/FileLogger.h"

QString WorkerAPI::frontDoorBaseURL()
{
    return EndpointSettings::relayFrontDoorBaseURL();
}

QString WorkerAPI::directBaseURL()
{
    return EndpointSettings::relayDirectBaseURL();
}

QUrl WorkerAPI::url(const QString &path)
{
    return QUrl(frontDoorBaseURL() + path);
}

QUrl WorkerAPI::directURL(const QString &path)
{
    return QUrl(directBaseURL() + path);
}

std::optional<HttpRequest> WorkerAPI::directRequest(const HttpRequest &request)
{
    if (request.url.isEmpty())
        return std::nullopt;
    const QString absolute = request.url.toString(QUrl::FullyEncoded);
    // The base as a URL spells it (a host in lower case, for one), so that a
    // setting written otherwise still matches the requests made from it.
    const QString frontDoor = QUrl(frontDoorBaseURL()).toString(QUrl::FullyEncoded);
    if (frontDoor.isEmpty())
        return std::nullopt;
    // A plain prefix test would let "https://front.example" match
    // "https://front.example.evil"; the base must end where a path, query or
    // fragment begins.
    if (!absolute.startsWith(frontDoor))
        return std::nullopt;
    const QString rest = absolute.mid(frontDoor.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')) && !rest.startsWith(QLatin1Char('?'))
        && !rest.startsWith(QLatin1Char('#')))
        return std::nullopt;
    const QUrl direct(directBaseURL() + rest, QUrl::StrictMode);
    if (!direct.isValid())
        return std::nullopt;
    HttpRequest copy = request;
    copy.url = direct;
    return copy;
}

QCoro::Task<HttpReply> WorkerAPI::data(HttpRequest request, CancelToken token)
{
    co_return co_await data(std::move(request), NetworkHttpTransport::shared(), std::move(token));
}

QCoro::Task<HttpReply> WorkerAPI::data(HttpRequest request, HttpTransport &transport, CancelToken token)
{
    std::optional<TransportError> failure;
    try {
        co_return co_await transport.send(request, token);
    } catch (const TransportError &error) {
        failure = error;
    }
    const std::optional<HttpRequest> direct = directRequest(request);
    if (!direct)
        throw *failure;
    FileLogger::shared().log(QStringLiteral("🟡 [API] Front door failed (URLError %1) - retrying via %2")
                                 .arg(static_cast<int>(failure->code()))
                                 .arg(direct->url.host()));
    co_return co_await transport.send(*direct, token);
}
