/*
 * Drives the status menu through a real system tray on the session's X display. Each test starts a
 * tray host, builds the menu and waits until the icon is docked. It then clicks the icon with
 * synthetic button presses and checks where the menu opens, what its entries do and, for History,
 * which page the opened window shows. Activation reasons are recorded only so that a failed wait
 * can report how many arrived.
 */
#include "core/AppSettings.h"
#include "history/HistoryService.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/NavigationRoute.h"
#include "mainwindow/WindowManager.h"
#include "shell/StatusBarManager.h"
#include "ui/ToastManager.h"
#include "support/TestEnvironment.h"
#include "support/TrayHost.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The tray menu under a real XEmbed tray (trayer) on the session's X display.
class TrayIconTest : public ::testing::Test
{
protected:
    // Any failed ASSERT here ends the test before its body, so no test runs against a tray that
    // never started or an icon that never docked within 10 s.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(tray.start(&error)) << error.toStdString();
        manager.setupMenuBar(AppSettings().shortcutDisplayString());
        // The connection's context is `manager`, so it goes away together with the manager.
        QObject::connect(manager.statusItem(), &QSystemTrayIcon::activated, &manager,
            [this](QSystemTrayIcon::ActivationReason reason) { activations.append(int(reason)); });
        ASSERT_TRUE(waitUntil([this] { return TrayHost::isEmbedded(*manager.statusItem()); }, 10s))
            << "the tray icon was never docked into the tray";
    }

    // Clicks the icon and waits for the menu; returns where the click landed.
    QPoint clickAndWaitForMenu(int button)
    {
        // The centre is taken from the icon's docked geometry, which SetUp has already waited for.
        const QPoint centre = TrayHost::iconCentre(*manager.statusItem());
        const ::testing::AssertionResult clicked = TrayHost::click(centre, button);
        EXPECT_TRUE(clicked);
        // When the click itself failed no menu can appear. Returning at once avoids a 5 s wait
        // that would only add a second failure to the report.
        if (!clicked)
            return centre;
        EXPECT_TRUE(waitUntil([this] { return manager.menu()->isVisible(); }, 5s))
            << "button " << button << " at " << centre.x() << "," << centre.y()
            << "; activations so far: " << activations.size();
        return centre;
    }

    void closeMenu()
    {
        manager.menu()->hide();
        // Waits until the menu is really hidden, so the next click in a loop starts from a closed
        // menu.
        ASSERT_TRUE(waitUntil([this] { return !manager.menu()->isVisible(); }));
    }

    // Declared first, so the test platform exists before the tray and the manager are built and is
    // torn down after them.
    TestPlatform platform;
    QList<int> activations;
    TrayHost tray;
    StatusBarManager manager;
};

TEST_F(TrayIconTest, TheIconIsDockedAndShowsTheApplicationIcon)
{
    QSystemTrayIcon &icon = *manager.statusItem();
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_FALSE(icon.icon().isNull());
    EXPECT_GE(icon.geometry().width(), 16);
}

TEST_F(TrayIconTest, ALeftAndARightClickEachOpenTheSameMenuAtThePointer)
{
    // Left, right, then left again. The repeated left click shows that the menu opens again after
    // it has been closed.
    for (int button : { 1, 3, 1 }) {
        SCOPED_TRACE(button);
        const QPoint clicked = clickAndWaitForMenu(button);
        QMenu *menu = manager.menu();
        // Opened at the click: the menu touches the pointer (flipped upwards
        // when the panel is at the bottom of the screen).
        EXPECT_TRUE(menu->geometry().adjusted(-2, -2, 2, 2).contains(clicked))
            << "menu at " << menu->geometry().x() << "," << menu->geometry().y();
        EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("About Zembra"));
        if (button == 1) {
            // The panel at the bottom with the menu opened above the icon, as the screen shows it.
            const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            // The captured area covers the menu and an 80x80 square centred on the click, so the
            // screenshot shows the icon next to its menu.
            const QRect area = menu->geometry().united(QRect(clicked - QPoint(40, 40), QSize(80, 80)));
            // Pending events are processed first so the menu is painted before the screen is
            // grabbed.
            drainEvents();
            // A window id of 0 grabs from the whole screen rather than from one window, so the
            // panel and the icon appear in the picture.
            EXPECT_TRUE(QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .save(folder + QStringLiteral("/tray_menu_left_click.png")));
        }
        closeMenu();
    }
}

TEST_F(TrayIconTest, AnEntryClickedInTheMenuDoesItsWorkAndClosesTheMenu)
{
    int aboutRequests = 0;
    QObject::connect(&manager, &StatusBarManager::showAboutRequested, &manager, [&] { ++aboutRequests; });
    clickAndWaitForMenu(1);
    QAction *about = manager.menu()->findChild<QAction *>(QStringLiteral("aboutItem"));
    ASSERT_NE(about, nullptr);
    // The entry is clicked through the tray host like a user's click, not triggered directly, so
    // the test also covers the menu closing itself afterwards.
    ASSERT_TRUE(TrayHost::clickMenuEntry(*manager.menu(), about));
    EXPECT_TRUE(waitUntil([&] { return aboutRequests == 1 && !manager.menu()->isVisible(); }, 5s));
}

TEST_F(TrayIconTest, TheHistoryEntryOpensTheMainWindowOnTheHistoryPage)
{
    // The history database lives in a temporary folder, so each run starts from an empty history.
    QTemporaryDir folder;
    HistoryService history { folder.filePath(QStringLiteral("transcriptions.db")) };
    ToastManager toasts;
    // The factory builds the main view with fixed service answers: microphone authorised,
    // accessibility trusted and no voice processing. The window can therefore open without those
    // systems.
    WindowManager windows { [&](QWidget *parent) {
        MainWindowView::Services services;
        services.history = &history;
        services.toasts = &toasts;
        services.microphone.status = []() { return MicrophoneAccess::authorized; };
        services.isAccessibilityTrusted = []() { return true; };
        services.isVoiceProcessingActive = []() { return false; };
        return new MainWindowView(services, parent);
    } };
    // As the program wires it: the entry asks for the window, then names its page.
    QObject::connect(&manager, &StatusBarManager::showMainWindowRequested, &windows,
        [&windows]() { windows.showMainWindow(); });
    // No window exists yet, so the same click must both create the window and select its page.
    ASSERT_EQ(windows.window(), nullptr);

    clickAndWaitForMenu(1);
    QAction *historyEntry = manager.menu()->findChild<QAction *>(QStringLiteral("historyItem"));
    ASSERT_NE(historyEntry, nullptr);
    ASSERT_TRUE(TrayHost::clickMenuEntry(*manager.menu(), historyEntry));

    ASSERT_TRUE(waitUntil([&] { return windows.isMainWindowShown(); }, 5s)) << "the window never came up";
    auto *view = windows.window()->findChild<MainWindowView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedRoute(), NavigationRoute::history)
        << "the page was named before the window that shows it existed";
    EXPECT_TRUE(waitUntil([&] { return !manager.menu()->isVisible(); }));
}

} // namespace
