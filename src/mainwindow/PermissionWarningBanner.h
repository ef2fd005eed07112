#pragma once

#include "mainwindow/BannerFrame.h"
#include "core/MicrophoneAccess.h"

class QPushButton;

// Tells the user that the microphone permission or the accessibility trust is
// missing; "Fix in Settings" asks for the microphone when it was never asked
// for, else opens the settings for what is missing, the microphone first.
class PermissionWarningBanner final : public BannerFrame
{
    Q_OBJECT
public:
    static inline const QString microphonePaneURL
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    static inline const QString accessibilityPaneURL
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");

    PermissionWarningBanner(
        bool hasMicrophone, bool hasAccessibility, MicrophoneAccess microphone, QWidget *parent = nullptr);

    bool hasMicrophone() const { return m_hasMicrophone; }
    bool hasAccessibility() const { return m_hasAccessibility; }
    QPushButton *fixButton() const { return m_fixButton; }

    // The message for the missing permissions: "Microphone", "Accessibility" or
    // both joined with " and ", then the fixed sentence.
    static QString messageFor(bool hasMicrophone, bool hasAccessibility);

    void fixInSettings();

private:
    bool m_hasMicrophone;
    bool m_hasAccessibility;
    MicrophoneAccess m_microphone;
    QPushButton *m_fixButton = nullptr;
};
