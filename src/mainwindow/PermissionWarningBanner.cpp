#include "mainwindow/PermissionWarningBanner.h"

#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "ui/Theme.h"

#include <QPushButton>
#include <QStringList>

PermissionWarningBanner::PermissionWarningBanner(
    bool hasMicrophone, bool hasAccessibility, MicrophoneAccess microphone, QWidget *parent)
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
{
    setObjectName(QStringLiteral("permissionBanner"));
    m_fixButton = prominentButton(QStringLiteral("Fix in Settings"), this);
    m_fixButton->setObjectName(QStringLiteral("fixInSettingsButton"));
    connect(m_fixButton, &QPushButton::clicked, this, &PermissionWarningBanner::fixInSettings);
    setControl(m_fixButton);
}

QString PermissionWarningBanner::messageFor(bool hasMicrophone, bool hasAccessibility)
{
    QStringList missing;
    if (!hasMicrophone)
        missing.append(QStringLiteral("Microphone"));
    if (!hasAccessibility)
        missing.append(QStringLiteral("Accessibility"));
    return missing.join(QStringLiteral(" and "))
        + QStringLiteral(" access has been revoked. Zembra cannot work without it.");
}

void PermissionWarningBanner::fixInSettings()
{
    if (!m_hasMicrophone) {
        if (m_microphone.status && m_microphone.status() == MicrophoneAccess::notDetermined) {
            // The answer shows up through the next permission check, not here.
            if (m_microphone.requestAccess)
                m_microphone.requestAccess([](bool) {});
            return;
        }
        Platform::service<Workspace>().openURL(microphonePaneURL);
        return;
    }
    if (!m_hasAccessibility)
        Platform::service<Workspace>().openURL(accessibilityPaneURL);
}
