/*
 * Tests the permissions dialog and notification request of PermissionsManager. FakePermissions and
 * FakeWorkspace are registered as the Permissions and Workspace services for the lifetime of each
 * test. Instead of running a modal dialog, setDialogRunner installs a callback that receives the
 * built QMessageBox. The callback checks the dialog's texts, icon and buttons, saves a screenshot,
 * and returns the button that acts as the user's click, or nullptr for none. Members initialize in
 * declaration order, so the services are in place before TextInsertionService and the manager are
 * constructed.
 */
#include "shell/PermissionsManager.h"

#include "pipeline/TextInsertionService.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// This text is appended when typing into other apps is unavailable, and no button is offered to
// fix it.
const QString noXTest = QStringLiteral(
    "\nTyping into other apps needs an X server with the XTEST extension. This session has none, and no settings "
    "panel can add it: log in to an X11 or XWayland session that offers XTEST.");
// The settings link that Fix Microphone asks the workspace to open.
const QString microphonePane
    = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");

// Saves the dialog as the user sees it, for review.
void shoot(QMessageBox &dialog, const QString &name)
{
    // The dialog is shown and pending events are processed so that it is laid out before it is
    // grabbed.
    dialog.show();
    drainEvents();
    // The directory comes from a compile-time macro and is created if it is missing.
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    EXPECT_TRUE(
        dialog.grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/permissions-") + name + QStringLiteral(".png")));
    dialog.hide();
}

class PermissionsManagerTest : public ::testing::Test
{
protected:
    TestPlatform platform;
    ScopedService<Permissions> permissionsService { std::make_shared<FakePermissions>() };
    ScopedService<Workspace> workspaceService { std::make_shared<FakeWorkspace>() };
    // These references reach the concrete services, so each test can set the fields that the
    // manager reads through the service interfaces.
    FakePermissions &permissions = static_cast<FakePermissions &>(*permissionsService);
    FakeWorkspace &workspace = static_cast<FakeWorkspace &>(*workspaceService);
    TextInsertionService textInsertion;
    PermissionsManager manager;
};

TEST_F(PermissionsManagerTest, TheDialogStatesEachPermissionAndOffersAFixForEachMissingOne)
{
    struct Case
    {
        bool accessibility;
        bool microphone;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString lines;
        QString ending;
        int choose;
        // choose indexes buttons to pick the button to click, and opened lists the links that
        // click must open. In the last case Close is clicked, so nothing opens.
        QStringList opened;
    };
    // Typing into other apps is the X server's XTEST extension, which no
    // settings panel adds: the dialog says what is missing and offers no button for it.
    const QList<Case> cases {
        { true, true, QMessageBox::Information, { QStringLiteral("Close") },
            QStringLiteral("✅ Accessibility: Granted\n✅ Microphone: Granted\n"),
            QStringLiteral("\nAll permissions are granted. Zembra is ready to use!"), 0, {} },
        { true, false, QMessageBox::Warning, { QStringLiteral("Fix Microphone"), QStringLiteral("Close") },
            QStringLiteral("✅ Accessibility: Granted\n❌ Microphone: NOT GRANTED\n"),
            QStringLiteral("\nSelect the permission to fix:"), 0, { microphonePane } },
        { false, false, QMessageBox::Warning, { QStringLiteral("Fix Microphone"), QStringLiteral("Close") },
            QStringLiteral("❌ Accessibility: NOT GRANTED\n❌ Microphone: NOT GRANTED\n"),
            noXTest + QStringLiteral("\n\nSelect the permission to fix:"), 0, { microphonePane } },
        { false, true, QMessageBox::Warning, { QStringLiteral("Close") },
            QStringLiteral("❌ Accessibility: NOT GRANTED\n✅ Microphone: Granted\n"), noXTest, 0, {} },
        { false, false, QMessageBox::Warning, { QStringLiteral("Fix Microphone"), QStringLiteral("Close") },
            QStringLiteral("❌ Accessibility: NOT GRANTED\n❌ Microphone: NOT GRANTED\n"),
            noXTest + QStringLiteral("\n\nSelect the permission to fix:"), 1, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.toStdString() + " choose " + std::to_string(c.choose));
        permissions.accessibility = c.accessibility;
        permissions.microphone = c.microphone;
        workspace.openedURLs.clear();
        QStringList buttonTexts;
        QString defaultText;
        // The runner is replaced on each pass and captures c by reference, so it always checks the
        // current case.
        manager.setDialogRunner([&](QMessageBox &dialog) -> QAbstractButton * {
            EXPECT_EQ(dialog.text(), QStringLiteral("Permissions Status"));
            EXPECT_EQ(dialog.informativeText(),
                QStringLiteral("Zembra requires the following permissions:\n\n") + c.lines + c.ending);
            EXPECT_EQ(dialog.icon(), c.icon);
            QAbstractButton *chosen = nullptr;
            for (QAbstractButton *button : dialog.buttons()) {
                buttonTexts.append(button->text());
                // The returned button is found by its text among the dialog's buttons.
                if (button->text() == c.buttons.at(c.choose))
                    chosen = button;
            }
            defaultText = dialog.defaultButton() ? dialog.defaultButton()->text() : QString();
            shoot(dialog,
                QStringLiteral("%1-%2").arg(c.accessibility ? "typing" : "no-xtest", c.microphone ? "mic" : "no-mic"));
            return chosen;
        });
        manager.showPermissionsDialog(textInsertion);
        EXPECT_EQ(buttonTexts, c.buttons);
        // Whatever buttons appear, the first one is the default.
        EXPECT_EQ(defaultText, c.buttons.first());
        EXPECT_EQ(workspace.openedURLs, c.opened);
    }
}

TEST_F(PermissionsManagerTest, FixMicrophoneWithoutASoundSettingsProgramSaysWhatToOpenOrInstall)
{
    permissions.microphone = false;
    // With opensLinks false, opening the pane fails, and the manager then shows a second dialog
    // holding the workspace's advice text. The dialogs are told apart by object name.
    workspace.opensLinks = false;
    workspace.advice = QStringLiteral(
        "No sound settings program found. Open your desktop's sound settings, or install pavucontrol.");
    QStringList shown;
    manager.setDialogRunner([&](QMessageBox &dialog) -> QAbstractButton * {
        shown.append(dialog.objectName());
        if (dialog.objectName() == QStringLiteral("soundSettingsAdviceDialog")) {
            EXPECT_EQ(dialog.informativeText(), workspace.advice);
            shoot(dialog, QStringLiteral("no-sound-settings"));
            EXPECT_EQ(dialog.buttons().size(), 1);
            return dialog.buttons().constFirst();
        }
        for (QAbstractButton *button : dialog.buttons()) {
            if (button->text() == QStringLiteral("Fix Microphone"))
                return button;
        }
        return nullptr;
    });
    manager.showPermissionsDialog(textInsertion);
    // The pane is still requested once before the advice appears.
    EXPECT_EQ(workspace.openedURLs, QStringList { microphonePane });
    EXPECT_EQ(
        shown, (QStringList { QStringLiteral("permissionsDialog"), QStringLiteral("soundSettingsAdviceDialog") }));

    // With a program to open them, the sound settings open and nothing more is said.
    workspace.opensLinks = true;
    shown.clear();
    manager.showPermissionsDialog(textInsertion);
    // When opening succeeds, no advice dialog follows.
    EXPECT_EQ(shown, QStringList { QStringLiteral("permissionsDialog") });
}

TEST_F(PermissionsManagerTest, TheNotificationAnswerIsLogged)
{
    LogCapture log;
    manager.requestNotificationAuthorization();
    // The answer arrives through the event loop, so events are processed before the log is read.
    drainEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Notification permissions granted")));

    log.clear();
    permissions.notificationsGranted = false;
    permissions.notificationError = QStringLiteral("no notification server");
    manager.requestNotificationAuthorization();
    drainEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Notification permission error: no notification server")));

    log.clear();
    permissions.notificationError.clear();
    // A refusal with no error text writes no notification line at all, and the count confirms that
    // all three requests reached the service.
    manager.requestNotificationAuthorization();
    drainEvents();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Notification")).isEmpty());
    EXPECT_EQ(permissions.notificationRequests, 3);
}

} // namespace
