#pragma once

#include "platform/UserNotificationCenter.h"

#include <QString>

// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus). Each add() sends one
// asynchronous Notify call and returns at once; the answer is only looked at
// for a failure, which goes to the system log without the body (it may hold
// dictated text).
class DBusUserNotificationCenter final : public UserNotificationCenter
{
public:
    void add(const QString &title, const QString &body) override;

    // The body as sent: servers that advertise "body-markup" read it as a
    // small XML-like markup, so text such as "a < b & c" must be escaped to
    // arrive as written.
    static QString escapedBody(const QString &body);
};
