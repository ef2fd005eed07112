#include "platform/linux/LinuxPermissions.h"

#include "platform/linux/X11Connection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

LinuxPermissions::LinuxPermissions(std::function<bool()> microphoneProbe)
    : m_microphoneProbe(std::move(microphoneProbe))
{
}

bool LinuxPermissions::isAccessibilityTrusted() const
{
    const X11Connection connection;
    if (!connection.isOpen())
        return false;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(connection.display(), &eventBase, &errorBase, &major, &minor);
}

bool LinuxPermissions::isMicrophoneAuthorized() const
{
    return m_microphoneProbe && m_microphoneProbe();
}

void LinuxPermissions::requestNotificationAuthorization(NotificationAnswer answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool granted = false;
    QString error;
    if (!bus.isConnected()) {
        error = bus.lastError().message();
    } else {
        const auto reply = bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
        if (reply.isValid())
            granted = reply.value();
        else
            error = reply.error().message();
    }
    QTimer::singleShot(0, [answer = std::move(answer), granted, error]() {
        if (answer)
            answer(granted, error);
    });
}
