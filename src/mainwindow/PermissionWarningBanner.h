#pragma once

#include "mainwindow/BannerFrame.h"
#include "core/MicrophoneAccess.h"

class QPushButton;
class ToastManager;

// Tells the user that the microphone permission or the means to type into
// other apps is missing. "Fix in Settings" asks for the microphone when it was
// never asked for, else opens the sound settings (or, with no program for
// them, says what to install). Typing rests on the X server's XTEST extension,
// which no settings panel adds: without the microphone problem the banner only
// says what is missing, and offers no button.
class PermissionWarningBanner final : public BannerFrame
{
    Q_OBJECT
public:
    static inline const QString microphonePaneURL
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");

    PermissionWarningBanner(bool hasMicrophone, bool hasAccessibility, MicrophoneAccess microphone,
        ToastManager &toasts, QWidget *parent = nullptr);

    bool hasMicrophone() const { return m_hasMicrophone; }
    bool hasAccessibility() const { return m_hasAccessibility; }
    // Null when nothing can be fixed from here.
    QPushButton *fixButton() const { return m_fixButton; }

    // What is missing: the microphone, typing into other apps, or both, the
    // microphone first.
    static QString messageFor(bool hasMicrophone, bool hasAccessibility);

    void fixInSettings();

private:
    bool m_hasMicrophone;
    bool m_hasAccessibility;
    MicrophoneAccess m_microphone;
    ToastManager &m_toasts;
    QPushButton *m_fixButton = nullptr;
};
