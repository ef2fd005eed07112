/*
 * Tests the floating recording panels: where a panel is placed on a screen, the window flags that
 * keep it on top without taking focus, and how the window manager picks, replaces and closes the
 * large, compact and error panels as RecordingStateManager and the saved settings change. The
 * manager fixture freezes the animation clock so painted views hold still, and it advances the
 * test platform's clock to fire error-card timers. Settings are saved through AppSettings before
 * each show, because the manager reads them only when it builds a panel.
 */
#include "indicator/FloatingPanel.h"

#include "indicator/FloatingRecordingWindowManager.h"
#include "indicator/LargeIndicatorView.h"
#include "indicator/LargeModalSpectrum.h"
#include "indicator/MicErrorModal.h"
#include "ui/PaintKit.h"
#include "core/RecordingStateManager.h"
#include "core/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// One expected placement: a label for trace output, the panel's placement rule, the available area
// and the origin the panel should get.
struct PlacementCase
{
    const char *panel;
    FloatingPanel::Placement placement;
    QRect available;
    QPoint origin;
};

class FloatingManagerTest : public ::testing::Test
{
protected:
    // Animation is frozen at time zero for each test and released afterwards, so views do not
    // change between a show and the checks.
    FloatingManagerTest() { AnimationClock::freezeAt(0.0); }
    ~FloatingManagerTest() override { AnimationClock::freezeAt(std::nullopt); }

    // Writes the indicator choice to the stored settings. A panel that is already shown keeps its
    // old view until the next show.
    void chooseIndicator(RecordingIndicatorSize size, LargeIndicatorStyle large = LargeIndicatorStyle::original,
        SmallIndicatorStyle small = SmallIndicatorStyle::a)
    {
        AppSettings settings = AppSettings::load();
        settings.setRecordingIndicatorSize(size);
        settings.setLargeIndicatorStyle(large);
        settings.setSmallIndicatorStyle(small);
        settings.save();
    }

    TestPlatform platform;
    RecordingStateManager state;
    FloatingRecordingWindowManager manager { state };
};

} // namespace

TEST(FloatingPanelPlacement, CentredAboveTheBottomEdge)
{
    const QRect screen(0, 0, 1440, 900);
    const QRect withDock(0, 0, 1440, 820);     // a bottom panel takes 80 pixels
    const QRect withoutDock(0, 25, 1440, 870); // only a top bar: the area ends 5 above the edge
    // Each origin centres the panel horizontally in the area, so x is 720 less half the panel's
    // width, which gives 500 for the 440-wide large panel. Each panel sits 70 pixels lower without
    // the dock, not 75, because the expected values fit a bottom limit at the lower of the area's
    // bottom (820) and 10 pixels above the screen edge (890).
    const PlacementCase cases[] = {
        { "large", FloatingRecordingWindow::placement, withDock, QPoint(500, 710) },
        { "compact", FloatingSmallIndicatorWindow::placement, withDock, QPoint(640, 720) },
        { "error", FloatingErrorWindow::placement, withDock, QPoint(540, 710) },
        { "large", FloatingRecordingWindow::placement, withoutDock, QPoint(500, 780) },
        { "compact", FloatingSmallIndicatorWindow::placement, withoutDock, QPoint(640, 790) },
        { "error", FloatingErrorWindow::placement, withoutDock, QPoint(540, 780) },
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.panel);
        SCOPED_TRACE(c.available.height());
        EXPECT_EQ(FloatingPanel::placementOrigin(screen, c.available, c.placement), c.origin);
    }
    // A second screen to the right: centred in its own area.
    EXPECT_EQ(FloatingPanel::placementOrigin(
                  QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1040), FloatingRecordingWindow::placement),
        QPoint(1440 + 960 - 220, 1040 + 10 - 120));
}

TEST(FloatingPanelFlags, PanelsAreNonActivatingToolWindowsOnTop)
{
    FloatingRecordingWindow panel;
    const Qt::WindowFlags flags = panel.windowFlags();
    // Together these flags and attributes keep the panel above other windows and stop it from
    // taking keyboard focus when it is shown.
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    // 440 by 120 is the size the placement cases are centred on. No view is hosted until the
    // manager supplies one.
    EXPECT_EQ(panel.size(), QSize(440, 120));
    EXPECT_EQ(panel.hostingView(), nullptr);
}

TEST_F(FloatingManagerTest, ShowBuildsThePanelTheSettingsChoose)
{
    chooseIndicator(RecordingIndicatorSize::large, LargeIndicatorStyle::spectrum);
    manager.show(
        QStringLiteral("Mail"), [] {}, [] {});
    ASSERT_NE(manager.largeWindow(), nullptr);
    EXPECT_EQ(manager.smallWindow(), nullptr);
    EXPECT_TRUE(manager.largeWindow()->isVisible());
    EXPECT_NE(qobject_cast<LargeModalSpectrum *>(manager.largeWindow()->hostingView()), nullptr);
    EXPECT_EQ(manager.targetAppName(), std::optional<QString>(QStringLiteral("Mail")));

    chooseIndicator(RecordingIndicatorSize::small, LargeIndicatorStyle::original, SmallIndicatorStyle::e);
    EXPECT_NE(qobject_cast<LargeModalSpectrum *>(manager.largeWindow()->hostingView()), nullptr)
        << "a change takes effect at the next show";
    manager.show(
        std::nullopt, [] {}, [] {});
    EXPECT_EQ(manager.largeWindow(), nullptr);
    ASSERT_NE(manager.smallWindow(), nullptr);
    // The compact panel's view is inset 10 pixels on each side, so a 160 by 100 window leaves 140
    // by 80.
    EXPECT_EQ(manager.smallWindow()->size(), QSize(160, 100));
    EXPECT_EQ(manager.smallWindow()->hostingView()->geometry(), QRect(10, 10, 140, 80)) << "inset by 10";

    chooseIndicator(RecordingIndicatorSize::none);
    // An error followed by a show with size none leaves no windows at all and clears the state's
    // error. Advancing 5 seconds afterwards checks that the error timer reopens nothing.
    manager.showError(QStringLiteral("No microphone input detected"));
    manager.show(
        std::nullopt, [] {}, [] {});
    EXPECT_EQ(manager.largeWindow(), nullptr);
    EXPECT_EQ(manager.smallWindow(), nullptr);
    EXPECT_EQ(manager.errorWindow(), nullptr);
    EXPECT_FALSE(state.showingError()) << "show with size none still clears the error";
    platform.clock().advanceBySeconds(5.0);
    EXPECT_EQ(manager.errorWindow(), nullptr);
}

TEST_F(FloatingManagerTest, TheFinishAndCancelCallbacksReachTheLargeView)
{
    chooseIndicator(RecordingIndicatorSize::large, LargeIndicatorStyle::original);
    int finished = 0;
    int cancelled = 0;
    manager.show(
        std::nullopt, [&finished] { ++finished; }, [&cancelled] { ++cancelled; });
    auto *view = qobject_cast<LargeIndicatorView *>(manager.largeWindow()->hostingView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frameSize(), QSize(437, 104));

    // Hovering reveals the side buttons. Each click lands inside a button's rectangle trimmed by
    // 20 pixels on one side, and it must reach the callback passed to show.
    QTest::mouseMove(view, view->rect().center());
    ASSERT_TRUE(view->sideButtonsVisible());
    QTest::mouseClick(view, Qt::LeftButton, {}, view->finishButtonRect().adjusted(2, 2, -20, -2).center().toPoint());
    QTest::mouseClick(view, Qt::LeftButton, {}, view->cancelButtonRect().adjusted(20, 2, -2, -2).center().toPoint());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(cancelled, 1);
}

TEST_F(FloatingManagerTest, ASecondErrorReplacesTheFirstAndClosesAfterItsOwnDuration)
{
    chooseIndicator(RecordingIndicatorSize::large);
    manager.show(
        QStringLiteral("Notes"), [] {}, [] {});
    manager.showError(QStringLiteral("A"));
    EXPECT_EQ(manager.largeWindow(), nullptr) << "the error card replaces the indicator";
    ASSERT_NE(manager.errorWindow(), nullptr);
    EXPECT_TRUE(manager.errorWindow()->isVisible());

    platform.clock().advanceBySeconds(1.0);
    manager.showError(QStringLiteral("B"));
    ASSERT_NE(manager.errorWindow(), nullptr);
    auto *card = qobject_cast<MicErrorModal *>(manager.errorWindow()->hostingView());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->displayedMessage(), QStringLiteral("B"));
    EXPECT_EQ(state.errorMessage(), QStringLiteral("B"));

    // The second error was shown at 1 s, and the card is still open at 3.5 s but closed at 4.1 s.
    // So the default duration lies between 2.5 and 3.1 seconds and counts only from the latest
    // call.
    platform.clock().advanceBySeconds(2.5); // 3.5 s after the first call
    ASSERT_NE(manager.errorWindow(), nullptr) << "the first call's timer closes nothing";
    EXPECT_TRUE(state.showingError());
    platform.clock().advanceBySeconds(0.6); // 3.1 s after the second call
    EXPECT_EQ(manager.errorWindow(), nullptr);
    EXPECT_EQ(state.errorMessage(), QString());
    EXPECT_FALSE(state.showingError());
}

TEST_F(FloatingManagerTest, HideAndShowCloseTheCardAndCancelItsTimer)
{
    chooseIndicator(RecordingIndicatorSize::small);
    manager.showError(QStringLiteral("No audio input, check mic settings!"), 2.0);
    manager.show(
        std::nullopt, [] {}, [] {});
    // The 2 second card is closed by the show that follows, and its timer is cancelled with it: at
    // 3 s the timer has not closed the compact indicator.
    EXPECT_EQ(manager.errorWindow(), nullptr);
    EXPECT_FALSE(state.showingError());
    ASSERT_NE(manager.smallWindow(), nullptr);
    platform.clock().advanceBySeconds(3.0);
    EXPECT_NE(manager.smallWindow(), nullptr) << "the cancelled timer leaves the indicator alone";

    manager.hide();
    EXPECT_EQ(manager.smallWindow(), nullptr);
    // hide clears the state's error even when no window is open.
    state.showError(QStringLiteral("stale"));
    manager.hide();
    EXPECT_FALSE(state.showingError()) << "hide with nothing shown still clears the error";
}

TEST_F(FloatingManagerTest, AnUnusableDurationClosesTheCardAtOnce)
{
    // A negative or NaN duration closes the card with no delay: advancing the clock by nothing is
    // enough to run the close.
    for (double duration : { -1.0, std::nan("") }) {
        manager.showError(QStringLiteral("x"), duration);
        platform.clock().advanceBySeconds(0.0);
        EXPECT_EQ(manager.errorWindow(), nullptr) << duration;
    }
}
