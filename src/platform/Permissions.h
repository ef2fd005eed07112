#pragma once

#include <QString>

#include <functional>

// The two permissions dictation needs, and the one to post notifications.
// Main thread.
class Permissions
{
public:
    using NotificationAnswer = std::function<void(bool granted, const QString &error)>;

    virtual ~Permissions() = default;

    // Whether synthetic keystrokes can be sent to other applications.
    virtual bool isAccessibilityTrusted() const = 0;
    // Whether the microphone may be recorded.
    virtual bool isMicrophoneAuthorized() const = 0;
    // Asks whether user notifications can be posted; `answer` runs on the main thread.
    virtual void requestNotificationAuthorization(NotificationAnswer answer) = 0;
};
