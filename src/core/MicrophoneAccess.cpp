/*
 * Builds the platform-backed MicrophoneAccess, whose two callbacks both call
 * Permissions::isMicrophoneAuthorized each time they run, and turns a raw status number into its
 * log name.
 */
#include "core/MicrophoneAccess.h"

#include "platform/Permissions.h"
#include "platform/Platform.h"

MicrophoneAccess MicrophoneAccess::system()
{
    MicrophoneAccess access;
    access.status = []() {
        // Only authorized or denied can come from here; notDetermined and restricted never do.
        return Platform::service<Permissions>().isMicrophoneAuthorized() ? authorized : denied;
    };
    // Nothing to ask on this platform: the answer is the sound server's reachability.
    access.requestAccess = [](const Answer &answer) {
        answer(Platform::service<Permissions>().isMicrophoneAuthorized());
    };
    return access;
}

QString MicrophoneAccess::statusName(int raw)
{
    switch (raw) {
    case notDetermined:
        return QStringLiteral("notDetermined");
    case restricted:
        return QStringLiteral("restricted");
    case denied:
        return QStringLiteral("denied");
    case authorized:
        return QStringLiteral("authorized");
    default:
        // Any other raw value, for example 7, gives "unknown(7)".
        return QStringLiteral("unknown(") + QString::number(raw) + QLatin1Char(')');
    }
}
