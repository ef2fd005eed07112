/*
 * Tests the tray menu that StatusBarManager builds, with no real tray present. The fixture builds
 * the menu once and wires every navigation notification and every main-window request into one
 * ordered `events` list. Each test then compares that list, the menu's entries or the dictation
 * entry's title with fixed expectations. Entries are found by object name, not by position, so
 * renaming an action's object name breaks these lookups even when the visible menu is unchanged.
 */
#include "shell/StatusBarManager.h"

#include "platform/NotificationCenter.h"
#include "core/AppSettings.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace {

class StatusBarManagerTest : public ::testing::Test
{
protected:
    // The observers and the signal connection are registered before setupMenuBar runs, so nothing
    // the menu emits during or after setup is missed. Each one is registered against `context`,
    // which is constructed before `manager` and destroyed after it.
    StatusBarManagerTest()
    {
        // Only these five notifications are recorded, so anything else the menu posts is invisible
        // to these tests.
        for (const char *name : { "navigateToHistory", "navigateToDictionary", "navigateToHotkeys",
                 "navigateToSettings", "ShowPermissionsDialog" }) {
            const QString notification = QString::fromLatin1(name);
            NotificationCenter::defaultCenter().addObserver(
                notification, &context, [this, notification](const QVariantMap &) { events.append(notification); });
        }
        QObject::connect(&manager, &StatusBarManager::showMainWindowRequested, &context,
            [this]() { events.append(QStringLiteral("showMainWindow")); });
        manager.setupMenuBar(AppSettings().shortcutDisplayString());
    }

    // findChild searches recursively below the menu and yields nullptr when no action carries that
    // object name.
    QAction *action(const char *name) const { return manager.menu()->findChild<QAction *>(QString::fromLatin1(name)); }

    // Constructed first, before the manager, so it captures every line the manager logs during
    // setup, including the completion message checked below.
    LogCapture log;
    QObject context;
    QStringList events;
    // Declared last, so it is constructed after the observers' context and the event list, and
    // destroyed before both.
    StatusBarManager manager;
};

TEST_F(StatusBarManagerTest, TheMenuHoldsItsEntriesInOrder)
{
    QStringList entries;
    // Separators are recorded as an em dash, so the comparison also pins where the separators fall
    // and not only the titles.
    for (QAction *entry : manager.menu()->actions())
        entries.append(entry->isSeparator() ? QStringLiteral("—") : entry->text());
    // The dictation title ends with the shortcut's display text from AppSettings in parentheses.
    // With the default binding shown here that text is Alt+\.
    EXPECT_EQ(entries,
        QStringList({ QStringLiteral("About Zembra"), QStringLiteral("—"), QStringLiteral("Start Dictation (Alt+\\)"),
            QStringLiteral("—"), QStringLiteral("History"), QStringLiteral("Dictionary"), QStringLiteral("Hotkeys"),
            QStringLiteral("Settings"), QStringLiteral("—"), QStringLiteral("Check Permissions..."),
            QStringLiteral("—"), QStringLiteral("Quit Zembra") }));
    EXPECT_EQ(action("settingsItem")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(action("quitItem")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(manager.dictationMenuItem(), action("dictationItem"));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Menu bar setup complete")));
    EXPECT_FALSE(manager.statusItem()->icon().isNull());
    // Visible whether or not a tray exists yet, so a late tray still docks it.
    EXPECT_TRUE(manager.statusItem()->isVisible());
}

TEST_F(StatusBarManagerTest, TheDictationEntryFollowsTheRecordingStateAndIgnoresMalformedPosts)
{
    // The title's shortcut part is supplied by this function rather than passed once as a fixed
    // string.
    manager.observeRecordingState([]() { return AppSettings().shortcutDisplayString(); });
    auto &center = NotificationCenter::defaultCenter();
    const QString name = QStringLiteral("RecordingStateChanged");

    center.post(name, { { QStringLiteral("isRecording"), true } });
    EXPECT_EQ(manager.dictationMenuItem()->text(), QStringLiteral("⏺ Stop Recording (Alt+\\)"));

    // Three malformed posts follow: no key at all, a string, and an integer. The Stop title must
    // survive all three, so only a real boolean may change it.
    center.post(name, {});
    center.post(name, { { QStringLiteral("isRecording"), QStringLiteral("false") } });
    center.post(name, { { QStringLiteral("isRecording"), 0 } });
    EXPECT_EQ(manager.dictationMenuItem()->text(), QStringLiteral("⏺ Stop Recording (Alt+\\)"));

    center.post(name, { { QStringLiteral("isRecording"), false } });
    EXPECT_EQ(manager.dictationMenuItem()->text(), QStringLiteral("Start Dictation (Alt+\\)"));
}

TEST_F(StatusBarManagerTest, RetitlingBeforeTheMenuExistsDoesNothing)
{
    // A manager whose setupMenuBar was never called has no dictation item, and updating the
    // recording state must not create one.
    StatusBarManager fresh;
    fresh.updateRecordingState(true, QStringLiteral("Alt+\\"));
    EXPECT_EQ(fresh.dictationMenuItem(), nullptr);
}

TEST_F(StatusBarManagerTest, EntriesShowTheWindowBeforeNavigatingOrAskForTheirWork)
{
    int toggles = 0;
    int about = 0;
    QObject::connect(&manager, &StatusBarManager::toggleRecordingRequested, &context, [&]() { ++toggles; });
    QObject::connect(&manager, &StatusBarManager::showAboutRequested, &context, [&]() { ++about; });
    action("aboutItem")->trigger();
    action("dictationItem")->trigger();
    action("historyItem")->trigger();
    action("dictionaryItem")->trigger();
    action("hotkeysItem")->trigger();
    action("settingsItem")->trigger();
    action("permissionsItem")->trigger();

    EXPECT_EQ(about, 1);
    EXPECT_EQ(toggles, 1);
    // Only the four navigation entries ask for the main window, and each request comes immediately
    // before its page notification. About and dictation use their own signals and post nothing.
    // Permissions posts only its dialog notification, which is why it stands alone at the end.
    EXPECT_EQ(events,
        QStringList({ QStringLiteral("showMainWindow"), QStringLiteral("navigateToHistory"),
            QStringLiteral("showMainWindow"), QStringLiteral("navigateToDictionary"), QStringLiteral("showMainWindow"),
            QStringLiteral("navigateToHotkeys"), QStringLiteral("showMainWindow"), QStringLiteral("navigateToSettings"),
            QStringLiteral("ShowPermissionsDialog") }));
}

TEST_F(StatusBarManagerTest, ALeftClickOnTheIconOpensTheMenuOtherActivationsDoNot)
{
    QSystemTrayIcon &icon = *manager.statusItem();
    // Every activation reason other than Trigger is tried in turn, and none of them may open the
    // menu.
    for (auto reason : { QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown }) {
        Q_EMIT icon.activated(reason);
        EXPECT_FALSE(manager.menu()->isVisible()) << reason;
    }
    Q_EMIT icon.activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(manager.menu()->isVisible());
    // A second click while it is open leaves it where it is.
    const QPoint at = manager.menu()->pos();
    // A second Trigger while the menu is open must neither close it nor move it, so its position
    // is compared with the one it had before.
    Q_EMIT icon.activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(manager.menu()->isVisible());
    EXPECT_EQ(manager.menu()->pos(), at);
    // Hidden so the open menu does not carry over into whatever runs next.
    manager.menu()->hide();
}

} // namespace
