#include "platform/linux/LinuxPermissions.h"

#include "platform/linux/X11Connection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

LinuxPermissions::LinuxPermissions(std::function<bool()> microphoneProbe, QString busConnectionName)
    : m_microphoneProbe(std::move(microphoneProbe))
    , m_busConnectionName(std::move(busConnectionName))
{
}

bool LinuxPermissions::isAccessibilityTrusted() const
{
    // Asked before every paste: a new connection to the X server each time
    // would cost milliseconds of the wait for the text. A server does not
    // gain or lose an extension while it runs, so its answer is kept; a
    // display that could not be reached is asked again next time.
    if (m_hasXTest)
        return *m_hasXTest;
    const X11Connection connection;
    if (!connection.isOpen())
        return false;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_hasXTest = XTestQueryExtension(connection.display(), &eventBase, &errorBase, &major, &minor);
    return *m_hasXTest;
}

bool LinuxPermissions::isMicrophoneAuthorized() const
{
    return m_microphoneProbe && m_microphoneProbe();
}

Permissions::MicrophoneStatus LinuxPermissions::microphoneStatus() const
{
    return isMicrophoneAuthorized() ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
}

void LinuxPermissions::requestMicrophoneAccess(MicrophoneAnswer answer)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!m_microphoneProbe) {
        QTimer::singleShot(0, application, [answer = std::move(answer)]() {
            if (answer)
                answer(false);
        });
        return;
    }
    // The probe is copied: this object may be replaced while the worker runs.
    (void)QtConcurrent::run([probe = m_microphoneProbe, answer = std::move(answer),
                                application = QPointer<QCoreApplication>(application)]() {
        const bool granted = probe();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application.data(),
            [answer, granted]() {
                if (answer)
                    answer(granted);
            },
            Qt::QueuedConnection);
    });
}

void LinuxPermissions::requestNotificationAuthorization(NotificationAnswer answer)
{
    // Asked without waiting: a bus daemon that is slow or hung would otherwise
    // hold the launch for the whole D-Bus time-out.
    QDBusConnection bus
        = m_busConnectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(m_busConnectionName);
    if (!bus.isConnected()) {
        QTimer::singleShot(0, [answer = std::move(answer), error = bus.lastError().message()]() {
            if (answer)
                answer(false, error);
        });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    call << QStringLiteral("org.freedesktop.Notifications");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [answer = std::move(answer)](QDBusPendingCallWatcher *done) {
            const QDBusPendingReply<bool> reply = *done;
            done->deleteLater();
            if (!answer)
                return;
            if (reply.isError())
                answer(false, reply.error().message());
            else
                answer(reply.value(), QString());
        });
}
