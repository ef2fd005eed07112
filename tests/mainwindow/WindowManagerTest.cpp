/*
 * Checks WindowManager, which builds a single main window on first request and reuses it
 * afterwards. Closing the window only hides it, and showing it again returns it to the page last
 * navigated to. Its frame is stored in user defaults and restored by a later manager. The fixture
 * gives the manager a factory that wraps a MainWindowView built from the kit's services. Making a
 * second manager over the same kit stands in for the next run of the program, because both share
 * the kit's defaults.
 */
#include "MainWindowTestKit.h"

#include "core/NotificationNames.h"
#include "mainwindow/WindowManager.h"
#include "platform/NotificationCenter.h"
#include "support/InMemoryUserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Log line written when the window is built; tests count it to prove the window is built only
// once.
const QString createdLine = QStringLiteral("✅ Main window created and shown");

class WindowManagerTest : public ::testing::Test
{
protected:
    // Each call makes a fresh manager over the same kit, so a later manager sees whatever frame an
    // earlier one stored.
    std::unique_ptr<WindowManager> makeManager()
    {
        return std::make_unique<WindowManager>(
            [this](QWidget *parent) { return new MainWindowView(kit.services(), parent); });
    }

    // Returns null until a window exists; otherwise finds the view inside the manager's window.
    MainWindowView *rootView() const
    {
        return manager->window() ? manager->window()->findChild<MainWindowView *>() : nullptr;
    }

    MainWindowTestKit kit;
    // Initialised after kit, by declaration order, because the factory uses kit.services().
    std::unique_ptr<WindowManager> manager = makeManager();
};

} // namespace

TEST_F(WindowManagerTest, TheFirstRequestBuildsTheOneWindowCentredAndLaterOnesReuseIt)
{
    EXPECT_EQ(manager->window(), nullptr);
    // Hiding before any window exists must not build one.
    manager->hideMainWindow(); // nothing to hide yet
    EXPECT_EQ(manager->window(), nullptr);

    manager->showMainWindow();
    QWidget *window = manager->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zembra"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->minimumSize(), QSize(730, 500));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Size and centring are only checked when the primary screen offers at least 900×600 of
    // available space.
    if (screen.width() >= 900 && screen.height() >= 600) {
        EXPECT_EQ(window->size(), QSize(900, 600));
        EXPECT_EQ(window->geometry().center(), screen.center());
    }
    EXPECT_EQ(kit.log.count(createdLine), 1);

    manager->showMainWindow();
    manager->showMainWindow();
    EXPECT_EQ(manager->window(), window);
    EXPECT_EQ(kit.log.count(createdLine), 1) << "only the first request logs";
}

TEST_F(WindowManagerTest, ClosingOnlyHidesAndTheWindowComesBackWithItsPage)
{
    manager->showMainWindow();
    // QPointer becomes null if the widget is deleted, so it can prove that close() plus event
    // processing never destroys the window.
    QPointer<QWidget> window = manager->window();
    // Navigating before the close lets the reopened window show that it kept its Hotkeys page.
    NotificationCenter::defaultCenter().post(NotificationName::navigateToHotkeys);

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose)) << "closing it never ends the program";
    drainEvents();
    ASSERT_FALSE(window.isNull()) << "never destroyed";

    manager->showMainWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rootView()->selectedRoute(), NavigationRoute::hotkeys);

    // Ctrl+W closes like the close button.
    window->activateWindow();
    // The key press only reaches the window once it is active; hiding is polled because it may
    // happen on a later event turn.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&]() { return !window->isVisible(); }));
    EXPECT_FALSE(window.isNull());
}

TEST_F(WindowManagerTest, AMinimisedWindowIsBroughtBack)
{
    manager->showMainWindow();
    QWidget *window = manager->window();
    window->showMinimized();
    // A minimised window does not count as shown, and showMainWindow must un-minimise it.
    EXPECT_FALSE(manager->isMainWindowShown());
    manager->showMainWindow();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(manager->isMainWindowShown());
}

// Toggling builds the window when none exists and flips visibility afterwards; the created line is
// still logged only once.
TEST_F(WindowManagerTest, ToggleBuildsHidesAndShows)
{
    manager->toggleMainWindow();
    ASSERT_NE(manager->window(), nullptr);
    EXPECT_TRUE(manager->window()->isVisible());
    manager->toggleMainWindow();
    EXPECT_FALSE(manager->window()->isVisible());
    manager->toggleMainWindow();
    EXPECT_TRUE(manager->window()->isVisible());
    EXPECT_EQ(kit.log.count(createdLine), 1);
}

TEST_F(WindowManagerTest, TheFrameIsKeptUnderItsNameAndRestoredByTheNextRun)
{
    manager->showMainWindow();
    QWidget *window = manager->window();
    window->resize(760, 520);
    window->move(12, 24);
    const QRect frame = window->geometry();
    // The frame is stored as Base64 of saveGeometry() under frameAutosaveName, possibly on a later
    // turn, so this waits until a probe widget restored from the stored value has the same
    // geometry.
    ASSERT_TRUE(waitUntil([&]() {
        const std::optional<QString> stored = kit.platform.defaults().string(WindowManager::frameAutosaveName);
        if (!stored)
            return false;
        QWidget probe;
        return probe.restoreGeometry(QByteArray::fromBase64(stored->toLatin1())) && probe.geometry() == frame;
    }));

    // Destroying the manager and building another stands in for quitting and starting again; the
    // new window must come back with the stored frame.
    manager.reset(); // the process ends
    manager = makeManager();
    manager->showMainWindow();
    EXPECT_EQ(manager->window()->geometry(), frame);
}

TEST_F(WindowManagerTest, AStoredFrameOfAScreenThatIsGoneLandsOnOneThatIsThere)
{
    QWidget far;
    far.setGeometry(5000, 4000, 760, 520);
    // Stores a frame at (5000, 4000), which the test treats as lying on no attached screen; the
    // shown window must still overlap the primary screen's available area, and its position is
    // printed on failure.
    kit.platform.defaults().setString(WindowManager::frameAutosaveName, QString::fromLatin1(far.saveGeometry().toBase64()));

    manager->showMainWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.intersects(manager->window()->geometry()))
        << manager->window()->geometry().x() << "," << manager->window()->geometry().y();
}
