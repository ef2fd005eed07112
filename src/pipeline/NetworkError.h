#pragma once

#include <QColor>
#include <QString>

#include <exception>

// A failed network round trip, sorted into the few classes a user can act on,
// with whether another attempt is worth making. A value; it travels inside
// TranscriptionError::networkError.
class NetworkError
{
public:
    enum class Kind { serverError, unknown, offline, timeout, vpnIssue };

    static NetworkError serverError(int statusCode);
    // `cause` is the caught error's own text.
    static NetworkError unknown(QString cause);
    static NetworkError offline() { return NetworkError(Kind::offline); }
    static NetworkError timeout() { return NetworkError(Kind::timeout); }
    static NetworkError vpnIssue() { return NetworkError(Kind::vpnIssue); }

    // Any error thrown by a transport. Only a TransportError is sorted by its
    // code; every other error is `unknown`. Qt has no code for "not connected":
    // a name that does not resolve or an unreachable network while the
    // network is down is `offline`. `networkIsDown` says whether it is, for
    // the request's destination; without it, whether the machine's network
    // path (the platform's NetworkPath) is down.
    static NetworkError classify(const std::exception &error, bool networkIsDown);
    static NetworkError classify(const std::exception &error);
    // Whether `error` may come from a missing network: no route, an
    // unreachable network, a name that does not resolve. Only a look at the
    // network tells whether it did.
    static bool mayMeanNoNetwork(const std::exception &error);

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString cause() const { return m_cause; }

    QString userMessage() const;
    QString icon() const;
    QColor color() const;
    bool isRetryable() const;
    // The case name, with the payload in parentheses for serverError and unknown.
    QString textForm() const;

    friend bool operator==(const NetworkError &a, const NetworkError &b)
    {
        return a.m_kind == b.m_kind && a.m_statusCode == b.m_statusCode && a.m_cause == b.m_cause;
    }

private:
    explicit NetworkError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    int m_statusCode = 0;
    QString m_cause;
};
