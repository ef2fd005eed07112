#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>

// A desktop notification server on the session bus: it owns the name
// org.freedesktop.Notifications, answers like a real server and records every
// Notify call. It uses a bus connection of its own, so a client in the same
// process reaches it through the bus daemon exactly as another process would
// (Qt short-cuts calls to a name its own connection owns). Runs on the
// creating thread's event loop; usable from an in-process integration test and
// from a test process that drives the built program.
//
//   NotificationServerStandIn server;
//   ASSERT_TRUE(server.isRegistered());
//   ... the program posts ...
//   ASSERT_TRUE(server.waitForNotifications(1));
//   EXPECT_EQ(server.notifications()[0].summary, "Transcription Failed");
//
// The server can also hold its answers (a server that hangs) or answer every
// Notify with a D-Bus error (a broken server).
class NotificationServerStandIn final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static constexpr const char *serviceName = "org.freedesktop.Notifications";
    static constexpr const char *objectPath = "/org/freedesktop/Notifications";

    struct Notification
    {
        quint32 id = 0; // what Notify answered (also when the answer is held)
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body; // as sent, markup escapes included
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
        QDateTime receivedAt; // UTC, millisecond precision
    };

    // Connects to the session bus of this process's environment and takes the
    // name; isRegistered() tells whether that worked (no bus, or the name held
    // by someone else, leaves it false).
    explicit NotificationServerStandIn(QObject *parent = nullptr);
    ~NotificationServerStandIn() override;

    bool isRegistered() const { return m_registered; }
    // Why registration failed; empty when it worked.
    QString registrationError() const { return m_registrationError; }

    QList<Notification> notifications() const { return m_notifications; }
    QStringList summaries() const;
    // Runs the event loop until `count` notifications in all were recorded.
    bool waitForNotifications(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void clear() { m_notifications.clear(); }

    // While holding, Notify calls are recorded but not answered; releasing
    // answers them all.
    void setHoldingReplies(bool holding);
    // What GetCapabilities answers; "body" and "body-markup" unless set.
    void setCapabilities(const QStringList &capabilities) { m_capabilities = capabilities; }
    // A non-empty error name makes every later Notify answer with that error.
    void setErrorReply(const QString &errorName, const QString &errorMessage = {});

public Q_SLOTS:
    Q_SCRIPTABLE quint32 Notify(const QString &app_name, quint32 replaces_id, const QString &app_icon,
        const QString &summary, const QString &body, const QStringList &actions, const QVariantMap &hints,
        qint32 expire_timeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version, QString &spec_version);
    Q_SCRIPTABLE void CloseNotification(quint32 id);

Q_SIGNALS:
    // One per Notify call, after it was recorded.
    void notified(const NotificationServerStandIn::Notification &notification);
    // The D-Bus signal a real server sends for a closed notification.
    Q_SCRIPTABLE void NotificationClosed(quint32 id, quint32 reason);

private:
    QDBusConnection m_connection;
    QString m_connectionName;
    bool m_registered = false;
    QString m_registrationError;
    QList<Notification> m_notifications;
    quint32 m_lastId = 0;
    bool m_holding = false;
    QList<QDBusMessage> m_heldReplies;
    QString m_errorName;
    QString m_errorMessage;
    QStringList m_capabilities { QStringLiteral("body"), QStringLiteral("body-markup") };
};

Q_DECLARE_METATYPE(NotificationServerStandIn::Notification)
