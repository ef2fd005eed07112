/*
 * Runs a fake notification server on a private session-bus connection. The constructor exports
 * this object and claims the well-known name, recording why any step failed, and the destructor
 * undoes both. Notify records each call, then answers normally, with the set error, or by parking
 * its reply until holding ends.
 */
#include "support/NotificationServerStandIn.h"

#include "support/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>

#include <atomic>
#include <utility>

namespace {

QString nextConnectionName()
{
    // A fresh name per instance, because connectToBus hands back an existing connection of the
    // same name; the counter is atomic for instances made on different threads.
    static std::atomic<int> counter { 0 };
    return QStringLiteral("zembra-notification-server-%1").arg(++counter);
}

} // namespace

NotificationServerStandIn::NotificationServerStandIn(QObject *parent)
    : QObject(parent)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nextConnectionName()))
{
    // Lets the Notification struct travel through queued signal connections.
    qRegisterMetaType<NotificationServerStandIn::Notification>();
    m_connectionName = m_connection.name();
    if (!m_connection.isConnected()) {
        m_registrationError = QStringLiteral("no session bus: ") + m_connection.lastError().message();
        return;
    }
    // Only Q_SCRIPTABLE slots and signals are exported, so setters like setErrorReply stay off the
    // bus.
    if (!m_connection.registerObject(QString::fromLatin1(objectPath), this,
            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        m_registrationError = QStringLiteral("could not export the object: ") + m_connection.lastError().message();
        return;
    }
    // Without queueing, a name someone else holds fails at once instead of
    // waiting for it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
        = m_connection.interface()->registerService(QString::fromLatin1(serviceName),
            QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_registrationError = reply.isValid() ? QStringLiteral("the name is taken") : reply.error().message();
        // Unexported again so a failed instance leaves nothing reachable on its connection.
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
        return;
    }
    m_registered = true;
}

NotificationServerStandIn::~NotificationServerStandIn()
{
    // Sends any parked replies first, so waiting callers are answered before the connection is
    // dropped.
    setHoldingReplies(false);
    if (m_registered) {
        m_connection.interface()->unregisterService(QString::fromLatin1(serviceName));
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QStringList NotificationServerStandIn::summaries() const
{
    QStringList all;
    for (const Notification &one : m_notifications)
        all.append(one.summary);
    return all;
}

bool NotificationServerStandIn::waitForNotifications(qsizetype count, std::chrono::milliseconds timeout)
{
    // The count is a total, not new arrivals: after two notifications, waiting for 2 returns at
    // once until clear().
    return waitUntil([this, count]() { return m_notifications.size() >= count; }, timeout);
}

void NotificationServerStandIn::setHoldingReplies(bool holding)
{
    m_holding = holding;
    if (holding)
        return;
    const QList<QDBusMessage> held = std::exchange(m_heldReplies, {});
    for (const QDBusMessage &reply : held)
        m_connection.send(reply);
}

void NotificationServerStandIn::setErrorReply(const QString &errorName, const QString &errorMessage)
{
    m_errorName = errorName;
    m_errorMessage = errorMessage;
}

quint32 NotificationServerStandIn::Notify(const QString &app_name, quint32 replaces_id, const QString &app_icon,
    const QString &summary, const QString &body, const QStringList &actions, const QVariantMap &hints,
    qint32 expire_timeout)
{
    Notification received;
    // A real server reuses the id it is asked to replace.
    received.id = replaces_id != 0 ? replaces_id : ++m_lastId;
    received.appName = app_name;
    received.replacesId = replaces_id;
    received.appIcon = app_icon;
    received.summary = summary;
    received.body = body;
    received.actions = actions;
    received.hints = hints;
    received.expireTimeout = expire_timeout;
    received.receivedAt = QDateTime::currentDateTimeUtc();
    m_notifications.append(received);

    // A direct C++ call has no D-Bus message, so the error and holding apply only to bus calls.
    if (calledFromDBus()) {
        // An error wins over holding; the call is still recorded.
        if (!m_errorName.isEmpty()) {
            sendErrorReply(m_errorName, m_errorMessage);
        } else if (m_holding) {
            // setDelayedReply stops Qt sending the return value; the reply built now carries the
            // same id.
            setDelayedReply(true);
            m_heldReplies.append(message().createReply(QVariant::fromValue(received.id)));
        }
    }
    Q_EMIT notified(received);
    return received.id;
}

QStringList NotificationServerStandIn::GetCapabilities()
{
    return m_capabilities;
}

QString NotificationServerStandIn::GetServerInformation(QString &vendor, QString &version, QString &spec_version)
{
    vendor = QStringLiteral("Zembra tests");
    version = QStringLiteral("1.0");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("notification-server-stand-in");
}

// Only the signal goes out; the notification stays in notifications().
void NotificationServerStandIn::CloseNotification(quint32 id)
{
    // Reason 3: closed by a call to CloseNotification.
    Q_EMIT NotificationClosed(id, 3);
}
