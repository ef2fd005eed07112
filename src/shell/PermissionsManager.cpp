#include "shell/PermissionsManager.h"

#include "pipeline/PipelineContracts.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace {

QAbstractButton *runModally(QMessageBox &dialog)
{
    dialog.exec();
    return dialog.clickedButton();
}

} // namespace

PermissionsManager &PermissionsManager::shared()
{
    static PermissionsManager instance;
    return instance;
}

void PermissionsManager::requestNotificationAuthorization()
{
    Platform::service<Permissions>().requestNotificationAuthorization([](bool granted, const QString &error) {
        if (granted)
            SystemLog::write(QStringLiteral("✅ Notification permissions granted"));
        else if (!error.isEmpty())
            SystemLog::write(QStringLiteral("⚠️ Notification permission error: ") + error);
    });
}

void PermissionsManager::showPermissionsDialog(TextInsertionServiceProtocol &textInsertionService)
{
    const bool accessibility = textInsertionService.checkAccessibilityPermission();
    const bool microphone = Platform::service<Permissions>().isMicrophoneAuthorized();
    const bool allGranted = accessibility && microphone;

    QString text = QStringLiteral("Zembra requires the following permissions:\n\n");
    text += accessibility ? QStringLiteral("✅ Accessibility: Granted\n")
                          : QStringLiteral("❌ Accessibility: NOT GRANTED\n");
    text += microphone ? QStringLiteral("✅ Microphone: Granted\n") : QStringLiteral("❌ Microphone: NOT GRANTED\n");
    text += allGranted ? QStringLiteral("\nAll permissions are granted. Zembra is ready to use!")
                       : QStringLiteral("\nSelect the permission to fix:");

    QMessageBox dialog;
    dialog.setObjectName(QStringLiteral("permissionsDialog"));
    dialog.setWindowTitle(QStringLiteral("Zembra"));
    dialog.setText(QStringLiteral("Permissions Status"));
    dialog.setInformativeText(text);
    dialog.setIcon(allGranted ? QMessageBox::Information : QMessageBox::Warning);

    // The chosen button is told by its position, as the buttons were added.
    QList<QAbstractButton *> buttons;
    QStringList urls;
    if (!accessibility) {
        buttons.append(dialog.addButton(QStringLiteral("Fix Accessibility"), QMessageBox::AcceptRole));
        urls.append(QString::fromLatin1(accessibilitySettingsURL));
    }
    if (!microphone) {
        buttons.append(dialog.addButton(QStringLiteral("Fix Microphone"), QMessageBox::AcceptRole));
        urls.append(QString::fromLatin1(microphoneSettingsURL));
    }
    buttons.append(dialog.addButton(QStringLiteral("Close"), QMessageBox::RejectRole));
    dialog.setDefaultButton(qobject_cast<QPushButton *>(buttons.constFirst()));

    const qsizetype chosen = buttons.indexOf(m_runner ? m_runner(dialog) : runModally(dialog));
    if (chosen >= 0 && chosen < urls.size())
        Platform::service<Workspace>().openURL(urls.at(chosen));
}
