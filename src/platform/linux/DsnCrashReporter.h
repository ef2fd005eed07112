#pragma once

#include "platform/CrashReporter.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

// Our own reporting client. Without a DSN (or with one that is not https, or
// http to a loopback host) every event is written to the system log and sent
// nowhere. With a DSN each event is posted to it as one JSON object:
//
//   {"event_id", "timestamp", "level", "message", "environment", "release",
//    "tags": {…}, "contexts": {name: {…}}, "user": {"id", "data"},
//    "breadcrumbs": [{"timestamp", "level", "category", "message", "data"}]}
//
// Texts that look like secrets (bearer tokens, API keys) are replaced by
// "[redacted]" before an event is logged or sent; the DSN itself is never
// logged. A failed post is logged once per event and not retried. Of the
// answer only the status is used; its body is read and dropped as it comes,
// and one longer than maxReplyBytes is cut off there.
class DsnCrashReporter final : public CrashReporter
{
public:
    DsnCrashReporter();
    ~DsnCrashReporter() override;

    void start(const Options &options) override;
    void setUser(const User &user) override;
    void captureMessage(const Event &event) override;
    void addBreadcrumb(const Breadcrumb &breadcrumb) override;

    // The JSON object of one event as it would be posted now.
    QJsonObject eventPayload(const Event &event) const;
    bool isSending() const { return m_endpoint.isValid(); }

    static QString redact(const QString &text);

private:
    static constexpr int maxBreadcrumbs = 100;
    // The service answers an event with a few bytes (its identifier); what
    // runs past this is no answer of its.
    static constexpr qint64 maxReplyBytes = 64 * 1024;

    Options m_options;
    QUrl m_endpoint; // invalid: log only
    User m_user;
    QList<QJsonObject> m_breadcrumbs;
    QPointer<QNetworkAccessManager> m_network;
};
