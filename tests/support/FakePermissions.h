#pragma once

#include "platform/Permissions.h"

#include <QList>
#include <QTimer>

#include <optional>

// Permissions the test grants or denies.
class FakePermissions final : public Permissions
{
public:
    bool isAccessibilityTrusted() const override { return accessibility; }
    bool isMicrophoneAuthorized() const override { return microphone; }
    MicrophoneStatus microphoneStatus() const override
    {
        if (microphoneStatusOverride)
            return *microphoneStatusOverride;
        return microphone ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
    }
    // Held like a real request: the test answers it with answerMicrophoneRequest().
    void requestMicrophoneAccess(MicrophoneAnswer answer) override { pendingMicrophoneRequests.append(answer); }
    // Answers the oldest held request later on the main thread, as the real one does.
    void answerMicrophoneRequest(bool granted)
    {
        if (pendingMicrophoneRequests.isEmpty())
            return;
        QTimer::singleShot(0, [answer = pendingMicrophoneRequests.takeFirst(), granted]() { answer(granted); });
    }
    void requestNotificationAuthorization(NotificationAnswer answer) override
    {
        ++notificationRequests;
        QTimer::singleShot(
            0, [answer, granted = notificationsGranted, error = notificationError]() { answer(granted, error); });
    }

    bool accessibility = true;
    bool microphone = true;
    // Set: the status reported instead of the one `microphone` implies.
    std::optional<MicrophoneStatus> microphoneStatusOverride;
    QList<MicrophoneAnswer> pendingMicrophoneRequests;
    bool notificationsGranted = true;
    QString notificationError;
    int notificationRequests = 0;
};
