/*
 * Shows which of the two dictation permissions are granted and offers to open the microphone
 * settings when that one is missing. Accessibility comes from the text-insertion service and the
 * microphone state from the platform Permissions service. Every dialog goes through run(), so an
 * injected runner can answer it instead of a modal loop. When the settings URL will not open, a
 * second dialog shows the Workspace's advice for that URL. The notification request is
 * asynchronous and only logs its outcome.
 */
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
    // exec() blocks until the box closes; clickedButton() may be null when no button was clicked.
    dialog.exec();
    return dialog.clickedButton();
}

} // namespace

PermissionsManager &PermissionsManager::shared()
{
    // Built on the first call and kept for the whole process, so a runner set once stays in force.
    static PermissionsManager instance;
    return instance;
}

void PermissionsManager::requestNotificationAuthorization()
{
    Platform::service<Permissions>().requestNotificationAuthorization([](bool granted, const QString &error) {
        // A refusal with an empty error logs nothing.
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
    if (allGranted)
        text += QStringLiteral("\nAll permissions are granted. Zembra is ready to use!");
    // No settings panel adds the X server's XTEST extension, so there is no
    // button for it: the dialog says what is missing instead.
    if (!accessibility)
        text += QStringLiteral("\nTyping into other apps needs an X server with the XTEST extension. This session has "
                               "none, and no settings panel can add it: log in to an X11 or XWayland session that "
                               "offers XTEST.\n");
    // The prompt appears only for the microphone, the one permission with a fix button.
    if (!microphone)
        text += QStringLiteral("\nSelect the permission to fix:");

    QMessageBox dialog;
    dialog.setObjectName(QStringLiteral("permissionsDialog"));
    dialog.setWindowTitle(QStringLiteral("Zembra"));
    dialog.setText(QStringLiteral("Permissions Status"));
    // trimmed() drops the newline the last appended line leaves at the end.
    dialog.setInformativeText(text.trimmed());
    dialog.setIcon(allGranted ? QMessageBox::Information : QMessageBox::Warning);

    QPushButton *fixMicrophone = nullptr;
    if (!microphone)
        fixMicrophone = dialog.addButton(QStringLiteral("Fix Microphone"), QMessageBox::AcceptRole);
    QPushButton *close = dialog.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    // With accessibility missing and the microphone granted, only Close exists, so it becomes the
    // default and the icon is Warning.
    dialog.setDefaultButton(fixMicrophone ? fixMicrophone : close);

    QAbstractButton *chosen = run(dialog);
    // The null check matters: without a fix button, a runner returning null would otherwise equal
    // fixMicrophone and open the settings.
    if (!fixMicrophone || chosen != fixMicrophone)
        return;
    Workspace &workspace = Platform::service<Workspace>();
    const QString url = QString::fromLatin1(microphoneSettingsURL);
    // The advice dialog appears only when opening the URL fails.
    if (workspace.openURL(url))
        return;
    QMessageBox advice;
    advice.setObjectName(QStringLiteral("soundSettingsAdviceDialog"));
    advice.setWindowTitle(QStringLiteral("Zembra"));
    advice.setText(QStringLiteral("Sound Settings Not Found"));
    advice.setInformativeText(workspace.settingsToolAdvice(url));
    advice.setIcon(QMessageBox::Information);
    advice.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    run(advice);
}

QAbstractButton *PermissionsManager::run(QMessageBox &dialog)
{
    // An empty DialogRunner tests false, so runModally() is the fallback.
    return m_runner ? m_runner(dialog) : runModally(dialog);
}
