#include "platform/linux/DBusUserNotificationCenter.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");

void logFailure(const QString &title, const QString &reason)
{
    SystemLog::write(QStringLiteral("🔴 [Notifications] Could not show \"%1\": %2").arg(title, reason));
}

} // namespace

QString DBusUserNotificationCenter::bodyFor(const QString &body, const QStringList &capabilities)
{
    // A server with "body-markup" reads the body as a small XML-like markup,
    // so text such as "a < b & c" must be escaped to arrive as written; one
    // without it shows the body as it is, escapes included.
    return capabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
}

void DBusUserNotificationCenter::add(const QString &title, const QString &body)
{
    // Looked up on each call rather than at start-up: connecting is cached by
    // Qt, and a program that never notifies never touches the bus for it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logFailure(title, QStringLiteral("no session bus (%1)").arg(bus.lastError().message()));
        return;
    }

    // Asked every time: the server may have been replaced since the last one.
    const QDBusMessage capabilitiesCall = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsInterface, QStringLiteral("GetCapabilities"));
    auto *asked = new QDBusPendingCallWatcher(bus.asyncCall(capabilitiesCall), QCoreApplication::instance());
    QObject::connect(asked, &QDBusPendingCallWatcher::finished, asked, [title, body](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *done;
        if (capabilities.isError()) {
            const QDBusError error = capabilities.error();
            logFailure(title, error.name() + QStringLiteral(": ") + error.message());
            return;
        }
        sendNotify(title, bodyFor(body, capabilities.value()));
    });
}

void DBusUserNotificationCenter::sendNotify(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsInterface, QStringLiteral("Notify"));
    const quint32 replacesNothing = 0;
    const qint32 serverDefaultTimeout = -1;
    call << QStringLiteral("Zembra") << replacesNothing << QString() << title << body << QStringList() << QVariantMap()
         << serverDefaultTimeout;

    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [title](QDBusPendingCallWatcher *done) {
        if (done->isError()) {
            const QDBusError error = done->error();
            logFailure(title, error.name() + QStringLiteral(": ") + error.message());
        }
        done->deleteLater();
    });
}
