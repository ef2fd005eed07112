/*
 * Builds the permission banner and runs its one action. The constructor picks the message from the
 * two flags through messageFor and adds "Fix in Settings" only when the microphone is missing.
 * fixInSettings either asks for the microphone, or opens the settings pane URL, falling back to a
 * long orange toast when that cannot be opened.
 */
#include "mainwindow/PermissionWarningBanner.h"

#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QPushButton>

PermissionWarningBanner::PermissionWarningBanner(
    bool hasMicrophone, bool hasAccessibility, MicrophoneAccess microphone, ToastManager &toasts, QWidget *parent)
    : BannerFrame({ .symbol = QStringLiteral("exclamationmark.triangle.fill"),
                      .symbolSize = 18,
                      .title = QStringLiteral("Permission Required"),
                      .message = messageFor(hasMicrophone, hasAccessibility),
                      .background = Theme::Colors::orange(),
                      .verticalPadding = 12 },
          parent)
    , m_hasMicrophone(hasMicrophone)
    , m_hasAccessibility(hasAccessibility)
    , m_microphone(std::move(microphone))
    , m_toasts(toasts)
{
    setObjectName(QStringLiteral("permissionBanner"));
    // With the microphone granted, nothing here can restore typing into other apps, so the banner
    // gets no control.
    if (m_hasMicrophone)
        return;
    m_fixButton = prominentButton(QStringLiteral("Fix in Settings"), this);
    m_fixButton->setObjectName(QStringLiteral("fixInSettingsButton"));
    connect(m_fixButton, &QPushButton::clicked, this, &PermissionWarningBanner::fixInSettings);
    setControl(m_fixButton);
}

QString PermissionWarningBanner::messageFor(bool hasMicrophone, bool hasAccessibility)
{
    // The case where both are missing is checked first, so (false, false) gets the combined text
    // and not the microphone-only one.
    if (!hasMicrophone && !hasAccessibility)
        return QStringLiteral("Microphone access has been revoked, and this session has no X server with the XTEST "
                              "extension for typing into other apps. Zembra cannot work without them.");
    if (!hasMicrophone)
        return QStringLiteral("Microphone access has been revoked. Zembra cannot work without it.");
    if (!hasAccessibility)
        return QStringLiteral("Zembra cannot type into other apps: this session has no X server with the XTEST "
                              "extension, and no settings panel can add it.");
    // When both are present the message is empty.
    return {};
}

void PermissionWarningBanner::fixInSettings()
{
    // The button exists only without the microphone; this also guards direct calls made when it is
    // granted.
    if (m_hasMicrophone)
        return;
    // When no status function is set, this branch is skipped and the settings pane is opened
    // instead.
    if (m_microphone.status && m_microphone.status() == MicrophoneAccess::notDetermined) {
        // The answer shows up through the next permission check, not here.
        if (m_microphone.requestAccess)
            m_microphone.requestAccess([](bool) {});
        return;
    }
    Workspace &workspace = Platform::service<Workspace>();
    // openURL returning false leads to a toast carrying the workspace's advice for the pane, shown
    // for the long duration.
    if (!workspace.openURL(microphonePaneURL))
        m_toasts.show(workspace.settingsToolAdvice(microphonePaneURL), QStringLiteral("exclamationmark.triangle.fill"),
            Theme::Colors::orange(), ToastManager::longDuration);
}
