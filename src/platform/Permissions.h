#pragma once

#include <QString>

#include <functional>

// The two permissions dictation needs, and the one to post notifications.
// Main thread.
class Permissions
{
public:
    using NotificationAnswer = std::function<void(bool granted, const QString &error)>;
    using MicrophoneAnswer = std::function<void(bool granted)>;

    // The microphone's authorisation as four states; the raw values are the
    // ones log lines and status tables name. A caller treats any other value
    // it is handed as unknown.
    enum class MicrophoneStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

    virtual ~Permissions() = default;

    // Whether synthetic keystrokes can be sent to other applications.
    virtual bool isAccessibilityTrusted() const = 0;
    // Whether the microphone may be recorded.
    virtual bool isMicrophoneAuthorized() const = 0;
    // The microphone's status without asking the user anything.
    virtual MicrophoneStatus microphoneStatus() const = 0;
    // Asks for the microphone (probing anew where there is nobody to ask);
    // returns at once and `answer` runs once, later, on the main thread.
    virtual void requestMicrophoneAccess(MicrophoneAnswer answer) = 0;
    // Asks whether user notifications can be posted; `answer` runs on the main thread.
    virtual void requestNotificationAuthorization(NotificationAnswer answer) = 0;
};
