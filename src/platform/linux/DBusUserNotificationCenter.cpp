#include "platform/linux/DBusUserNotificationCenter.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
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

QString DBusUserNotificationCenter::escapedBody(const QString &body)
{
    return body.toHtmlEscaped();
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

    QDBusMessage call = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsInterface, QStringLiteral("Notify"));
    const quint32 replacesNothing = 0;
    const qint32 serverDefaultTimeout = -1;
    call << QStringLiteral("Zembra") << replacesNothing << QString() << title << escapedBody(body) << QStringList()
         << QVariantMap() << serverDefaultTimeout;

    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [title](QDBusPendingCallWatcher *done) {
        if (done->isError()) {
            const QDBusError error = done->error();
            logFailure(title, error.name() + QStringLiteral(": ") + error.message());
        }
        done->deleteLater();
    });
}
