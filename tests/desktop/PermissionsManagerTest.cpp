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
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

const QString accessibilityPane
    = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
const QString microphonePane
    = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");

class PermissionsManagerTest : public ::testing::Test
{
protected:
    TestPlatform platform;
    ScopedService<Permissions> permissionsService { std::make_shared<FakePermissions>() };
    ScopedService<Workspace> workspaceService { std::make_shared<FakeWorkspace>() };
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
        QStringList opened;
    };
    const QList<Case> cases {
        { true, true, QMessageBox::Information, { QStringLiteral("Close") },
            QStringLiteral("✅ Accessibility: Granted\n✅ Microphone: Granted\n"),
            QStringLiteral("\nAll permissions are granted. Zembra is ready to use!"), 0, {} },
        { true, false, QMessageBox::Warning, { QStringLiteral("Fix Microphone"), QStringLiteral("Close") },
            QStringLiteral("✅ Accessibility: Granted\n❌ Microphone: NOT GRANTED\n"),
            QStringLiteral("\nSelect the permission to fix:"), 0, { microphonePane } },
        { false, false, QMessageBox::Warning,
            { QStringLiteral("Fix Accessibility"), QStringLiteral("Fix Microphone"), QStringLiteral("Close") },
            QStringLiteral("❌ Accessibility: NOT GRANTED\n❌ Microphone: NOT GRANTED\n"),
            QStringLiteral("\nSelect the permission to fix:"), 1, { microphonePane } },
        { false, true, QMessageBox::Warning, { QStringLiteral("Fix Accessibility"), QStringLiteral("Close") },
            QStringLiteral("❌ Accessibility: NOT GRANTED\n✅ Microphone: Granted\n"),
            QStringLiteral("\nSelect the permission to fix:"), 0, { accessibilityPane } },
        { false, false, QMessageBox::Warning,
            { QStringLiteral("Fix Accessibility"), QStringLiteral("Fix Microphone"), QStringLiteral("Close") },
            QStringLiteral("❌ Accessibility: NOT GRANTED\n❌ Microphone: NOT GRANTED\n"),
            QStringLiteral("\nSelect the permission to fix:"), 2, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.toStdString() + " choose " + std::to_string(c.choose));
        permissions.accessibility = c.accessibility;
        permissions.microphone = c.microphone;
        workspace.openedURLs.clear();
        QStringList buttonTexts;
        QString defaultText;
        manager.setDialogRunner([&](QMessageBox &dialog) -> QAbstractButton * {
            EXPECT_EQ(dialog.text(), QStringLiteral("Permissions Status"));
            EXPECT_EQ(dialog.informativeText(),
                QStringLiteral("Zembra requires the following permissions:\n\n") + c.lines + c.ending);
            EXPECT_EQ(dialog.icon(), c.icon);
            QAbstractButton *chosen = nullptr;
            for (QAbstractButton *button : dialog.buttons()) {
                buttonTexts.append(button->text());
                if (button->text() == c.buttons.at(c.choose))
                    chosen = button;
            }
            defaultText = dialog.defaultButton() ? dialog.defaultButton()->text() : QString();
            return chosen;
        });
        manager.showPermissionsDialog(textInsertion);
        EXPECT_EQ(buttonTexts, c.buttons);
        EXPECT_EQ(defaultText, c.buttons.first());
        EXPECT_EQ(workspace.openedURLs, c.opened);
    }
}

TEST_F(PermissionsManagerTest, TheNotificationAnswerIsLogged)
{
    LogCapture log;
    manager.requestNotificationAuthorization();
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
    manager.requestNotificationAuthorization();
    drainEvents();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Notification")).isEmpty());
    EXPECT_EQ(permissions.notificationRequests, 3);
}

} // namespace
