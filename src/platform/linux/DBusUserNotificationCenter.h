#pragma once

#include "platform/UserNotificationCenter.h"

#include <QString>
#include <QStringList>

// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus). Each add() asks the
// server for its capabilities and then sends one Notify call, both
// asynchronously, and returns at once; the answers are only looked at for a
// failure, which goes to the system log without the body (it may hold
// dictated text).
class DBusUserNotificationCenter final : public UserNotificationCenter
{
public:
    void add(const QString &title, const QString &body) override;

    // The body as sent to a server with these capabilities.
    static QString bodyFor(const QString &body, const QStringList &capabilities);

private:
    static void sendNotify(const QString &title, const QString &body);
};
