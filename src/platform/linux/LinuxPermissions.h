#pragma once

#include "platform/Permissions.h"

#include <QString>

#include <functional>
#include <optional>

// Accessibility trust: the X display offers the XTEST extension, which the
// synthetic paste needs. Microphone: the answer of `microphoneProbe`, which the
// application wires to its sound-server connection ("authorised while the sound
// server is reachable"); an empty probe answers false. Notifications: granted
// when a notification server is on the session bus (or on the bus of the Qt
// connection named `busConnectionName`, when one is given); the answer comes
// later, the question never waits for the bus.
class LinuxPermissions final : public Permissions
{
public:
    explicit LinuxPermissions(std::function<bool()> microphoneProbe = {}, QString busConnectionName = {});

    bool isAccessibilityTrusted() const override;
    bool isMicrophoneAuthorized() const override;
    // Nobody is asked on this desktop: authorised while the probe answers yes,
    // denied otherwise. The request runs the probe on the worker pool, since
    // reaching a sound server that hangs would otherwise hold the window.
    MicrophoneStatus microphoneStatus() const override;
    void requestMicrophoneAccess(MicrophoneAnswer answer) override;
    void requestNotificationAuthorization(NotificationAnswer answer) override;

    void setMicrophoneProbe(std::function<bool()> probe) { m_microphoneProbe = std::move(probe); }

private:
    std::function<bool()> m_microphoneProbe;
    QString m_busConnectionName;
    mutable std::optional<bool> m_hasXTest;
};
