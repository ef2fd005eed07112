#pragma once

#include "platform/Permissions.h"

#include <QTimer>

// Permissions the test grants or denies.
class FakePermissions final : public Permissions
{
public:
    bool isAccessibilityTrusted() const override { return accessibility; }
    bool isMicrophoneAuthorized() const override { return microphone; }
    void requestNotificationAuthorization(NotificationAnswer answer) override
    {
        ++notificationRequests;
        QTimer::singleShot(
            0, [answer, granted = notificationsGranted, error = notificationError]() { answer(granted, error); });
    }

    bool accessibility = true;
    bool microphone = true;
    bool notificationsGranted = true;
    QString notificationError;
    int notificationRequests = 0;
};
