/*
 * Builds one JSON object per event from the message, tags, contexts, the user and the kept
 * breadcrumbs, passing every string through redact(), and either posts it to the DSN or, when
 * start() found no usable DSN, writes it to the system log. start() must run before
 * captureMessage(): it sets the endpoint and makes the network manager the posts use. Breadcrumbs
 * are redacted when added and kept in order, oldest first.
 */
#include "platform/linux/DsnCrashReporter.h"

#include "platform/BoundedReplyBody.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/ServiceUrl.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUuid>

namespace {

// Strings are redacted and maps are walked recursively with their keys kept; any other value is
// converted as it is.
QJsonValue redactedValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return DsnCrashReporter::redact(value.toString());
    if (value.typeId() == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), redactedValue(it.value()));
        return object;
    }
    return QJsonValue::fromVariant(value);
}

QJsonObject redactedObject(const QVariantMap &map)
{
    return redactedValue(QVariant(map)).toObject();
}

QString timestampNow()
{
    return Platform::clock().wallNow().toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

DsnCrashReporter::DsnCrashReporter() = default;

// If the application object has already deleted the manager, the QPointer reads null and this
// deletes nothing.
DsnCrashReporter::~DsnCrashReporter()
{
    delete m_network.data();
}

// "Authorization: Bearer abc123," becomes "Authorization: Bearer [redacted],": the word is kept as
// written and the token ends at whitespace, a quote, a comma or a semicolon. "sk-" followed by at
// least eight letters, digits, underscores or hyphens is replaced whole; "sk-abc" stays.
QString DsnCrashReporter::redact(const QString &text)
{
    static const QRegularExpression bearer(
        QStringLiteral("(Bearer)\\s+[^\\s\"',;]+"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression apiKey(QStringLiteral("\\bsk-[A-Za-z0-9_\\-]{8,}"));
    QString result = text;
    result.replace(bearer, QStringLiteral("\\1 [redacted]"));
    result.replace(apiKey, QStringLiteral("[redacted]"));
    return result;
}

void DsnCrashReporter::start(const Options &options)
{
    m_options = options;
    // Cleared first, so a later start() with an empty or unacceptable DSN falls back to logging
    // only.
    m_endpoint = QUrl();
    if (options.dsn.isEmpty()) {
        SystemLog::write(QStringLiteral("🔵 [CrashReporter] No DSN configured - events are logged only"));
        return;
    }
    const QUrl dsn(options.dsn, QUrl::StrictMode);
    if (!ServiceUrl::isAcceptable(dsn)) {
        SystemLog::write(QStringLiteral(
            "🟡 [CrashReporter] The configured DSN is not https (or http to this machine) - events are logged only"));
        return;
    }
    m_endpoint = dsn;
    // Made once and kept across later calls to start().
    if (!m_network)
        // Owned by the application too: the registry may release this client
        // only after the application object is gone.
        m_network = new QNetworkAccessManager(QCoreApplication::instance());
}

void DsnCrashReporter::setUser(const User &user)
{
    m_user = user;
}

void DsnCrashReporter::addBreadcrumb(const Breadcrumb &breadcrumb)
{
    QJsonObject crumb { { QStringLiteral("timestamp"), timestampNow() },
        { QStringLiteral("level"), levelName(breadcrumb.level) }, { QStringLiteral("category"), breadcrumb.category },
        { QStringLiteral("message"), redact(breadcrumb.message) },
        { QStringLiteral("data"), redactedObject(breadcrumb.data) } };
    m_breadcrumbs.append(crumb);
    // Only the newest maxBreadcrumbs stay: adding the 101st drops the first.
    while (m_breadcrumbs.size() > maxBreadcrumbs)
        m_breadcrumbs.removeFirst();
}

// Each call makes a new event_id, so two payloads for the same event differ in it and in the
// timestamp.
QJsonObject DsnCrashReporter::eventPayload(const Event &event) const
{
    QJsonObject tags;
    for (auto it = event.tags.begin(); it != event.tags.end(); ++it)
        tags.insert(it.key(), redact(it.value()));
    QJsonObject contexts;
    for (auto it = event.contexts.begin(); it != event.contexts.end(); ++it)
        contexts.insert(it.key(), redactedObject(it.value()));
    QJsonArray breadcrumbs;
    for (const QJsonObject &crumb : m_breadcrumbs)
        breadcrumbs.append(crumb);

    return QJsonObject {
        { QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128) },
        { QStringLiteral("timestamp"), timestampNow() },
        { QStringLiteral("level"), levelName(event.level) },
        { QStringLiteral("message"), redact(event.message) },
        { QStringLiteral("environment"), m_options.environment },
        { QStringLiteral("release"), m_options.release },
        { QStringLiteral("tags"), tags },
        { QStringLiteral("contexts"), contexts },
        { QStringLiteral("user"),
            QJsonObject {
                { QStringLiteral("id"), m_user.id }, { QStringLiteral("data"), redactedObject(m_user.data) } } },
        { QStringLiteral("breadcrumbs"), breadcrumbs },
    };
}

void DsnCrashReporter::captureMessage(const Event &event)
{
    const QJsonObject payload = eventPayload(event);
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // The logged JSON has already been through redact(), like the posted one.
    if (!m_endpoint.isValid()) {
        SystemLog::write(QStringLiteral("🔵 [CrashReporter] Event (not sent): ") + QString::fromUtf8(json));
        return;
    }
    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->post(request, json);
    // Only the status is read; a body that runs on ends the reply at the bound
    // rather than filling the memory or keeping the connection busy.
    new BoundedReplyBody(reply, maxReplyBytes, BoundedReplyBody::Keep::nothing);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 with an error means no HTTP answer came; an error with an HTTP status, such as
        // 404, falls to the next branch and logs that status. Any status below 300 logs nothing.
        if (reply->error() != QNetworkReply::NoError && status == 0)
            // The error text may quote the DSN, so only the code is logged.
            SystemLog::write(QStringLiteral("🟡 [CrashReporter] Could not deliver an event (network error %1)")
                                 .arg(static_cast<int>(reply->error())));
        else if (status >= 300)
            SystemLog::write(
                QStringLiteral("🟡 [CrashReporter] The reporting service refused an event (HTTP %1)").arg(status));
        // The lambda's context object is the reply itself, so the connection ends when the reply
        // is deleted.
        reply->deleteLater();
    });
}
