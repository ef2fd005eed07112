/*
 * Sorts a transport failure into a NetworkError kind and maps each kind to the message, icon,
 * colour, retry rule and text form used for it. The overload of classify without a flag asks the
 * platform's NetworkPath whether the machine is offline, but only when mayMeanNoNetwork says the
 * error's code could come from a missing network. Each switch over Kind covers all five kinds, so
 * the trailing empty or false returns are reached only for a value outside the enum.
 */
#include "pipeline/NetworkError.h"

#include "ui/Theme.h"
#include "pipeline/HttpTransport.h"
#include "platform/NetworkPath.h"
#include "platform/Platform.h"

namespace {

bool machineIsOffline()
{
    // With no NetworkPath service, or no current path yet, the machine counts as online.
    // HostNotFoundError then becomes vpnIssue and UnknownNetworkError becomes unknown, never
    // offline.
    const auto path = Platform::servicePtr<NetworkPath>();
    if (!path)
        return false;
    const auto current = path->currentPath();
    return current && !current->satisfied;
}

} // namespace

NetworkError NetworkError::serverError(int statusCode)
{
    NetworkError error(Kind::serverError);
    error.m_statusCode = statusCode;
    return error;
}

NetworkError NetworkError::unknown(QString cause)
{
    NetworkError error(Kind::unknown);
    error.m_cause = std::move(cause);
    return error;
}

NetworkError NetworkError::classify(const std::exception &error)
{
    // The && short-circuits, so the path is read only for the four codes that mayMeanNoNetwork
    // lists.
    return classify(error, mayMeanNoNetwork(error) && machineIsOffline());
}

bool NetworkError::mayMeanNoNetwork(const std::exception &error)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    // Only a TransportError carries a Qt code, so any other exception cannot point to a missing
    // network.
    if (!transport)
        return false;
    switch (transport->code()) {
    // Qt reports "Network unreachable" and "No route to host" as an unknown
    // network error.
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return true;
    default:
        return false;
    }
}

NetworkError NetworkError::classify(const std::exception &error, bool networkIsDown)
{
    const auto *transport = dynamic_cast<const TransportError *>(&error);
    // what() is taken as UTF-8 and becomes the cause shown in textForm.
    if (!transport)
        return unknown(QString::fromUtf8(error.what()));
    switch (transport->code()) {
    case QNetworkReply::HostNotFoundError:
        // A name that does not resolve or a TLS handshake that breaks is what a
        // VPN or a filtering proxy typically causes, unless there is no network.
        return networkIsDown ? offline() : vpnIssue();
    case QNetworkReply::UnknownNetworkError:
        // With the network up, Qt's own description becomes the cause, so textForm reads
        // unknown(<description>).
        return networkIsDown ? offline() : unknown(transport->description());
    // The machine has no usable network at all.
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        // These two codes mean offline whatever networkIsDown says.
        return offline();
    case QNetworkReply::TimeoutError:
        return timeout();
    case QNetworkReply::SslHandshakeFailedError:
        return vpnIssue();
    default:
        // Every other code, and any code not listed above, becomes unknown with Qt's description
        // as its cause.
        return unknown(transport->description());
    }
}

QString NetworkError::userMessage() const
{
    switch (m_kind) {
    case Kind::serverError:
        return QStringLiteral("Server temporarily unavailable");
    case Kind::unknown:
        return QStringLiteral("Connection failed. Check your internet.");
    case Kind::offline:
        return QStringLiteral("No internet connection");
    case Kind::timeout:
        return QStringLiteral("Taking too long. Check your connection.");
    case Kind::vpnIssue:
        return QStringLiteral("Connection slow. Try disabling VPN.");
    }
    return {};
}

QString NetworkError::icon() const
{
    switch (m_kind) {
    case Kind::serverError:
        return QStringLiteral("server.rack");
    case Kind::unknown:
        return QStringLiteral("exclamationmark.triangle");
    case Kind::offline:
        return QStringLiteral("wifi.slash");
    case Kind::timeout:
        return QStringLiteral("clock.badge.exclamationmark");
    case Kind::vpnIssue:
        return QStringLiteral("network.badge.shield.half.filled");
    }
    return {};
}

QColor NetworkError::color() const
{
    // The design's named colours, so an error toast matches the indicator's orange.
    return m_kind == Kind::vpnIssue ? Theme::Colors::purple() : Theme::Colors::orange();
}

bool NetworkError::isRetryable() const
{
    switch (m_kind) {
    case Kind::serverError:
        // Only a 5xx status is worth another attempt. For example, 503 gives true, while 404, 429
        // or a 3xx reply gives false.
        return m_statusCode >= 500;
    case Kind::offline:
        // Offline is never retried here, because another attempt would meet the same missing
        // network.
        return false;
    case Kind::unknown:
    case Kind::timeout:
    case Kind::vpnIssue:
        return true;
    }
    return false;
}

QString NetworkError::textForm() const
{
    switch (m_kind) {
    case Kind::serverError:
        // For example, a 503 reads serverError(503), and an unknown error keeps its cause text
        // between the parentheses exactly as it is.
        return QStringLiteral("serverError(%1)").arg(m_statusCode);
    case Kind::unknown:
        return QStringLiteral("unknown(") + m_cause + QLatin1Char(')');
    case Kind::offline:
        return QStringLiteral("offline");
    case Kind::timeout:
        return QStringLiteral("timeout");
    case Kind::vpnIssue:
        return QStringLiteral("vpnIssue");
    }
    return {};
}
