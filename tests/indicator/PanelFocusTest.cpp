#include "X11Probe.h"
#include "indicator/FloatingPanel.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "indicator/LargeIndicatorView.h"
#include "core/RecordingStateManager.h"
#include "core/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

// These tests talk to a real X server and window manager: under the test
// services the process uses the xcb platform, never the offscreen one.
namespace {

const bool useX11 = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// What a panel asks of the window manager: above the other windows, out of
// the taskbar and the pager, on every desktop.
bool hasPanelHints(std::uint64_t window)
{
    const QStringList states = X11Probe::netWmState(window);
    return states.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))
        && states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))
        && states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))
        && X11Probe::netWmDesktop(window) == std::optional<std::uint32_t>(0xFFFFFFFFu);
}

// Waits until a focus change that must not come would have come. The
// window manager takes its events in order: once it has answered a request
// sent after the panel's map or click, it has acted on them, and the focus
// changes it made are in its queue; once it has answered a second, it has
// taken those in and named the active window. Qt then catches up with
// everything the server sent it up to now.
void waitForWindowManager()
{
    ASSERT_TRUE(X11Probe::roundTripToWindowManager(std::chrono::seconds(10)));
    ASSERT_TRUE(X11Probe::roundTripToWindowManager(std::chrono::seconds(10)));
    QGuiApplication::sync();
}

class PanelFocusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(useX11);
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under scripts/with-test-services";
        target.setWindowTitle(QStringLiteral("Dictation target"));
        target.resize(400, 200);
        target.move(100, 100);
        target.show();
        target.activateWindow();
        // Qt hears of the activation after the window manager has announced
        // it: the tests' "the target keeps the focus" needs both to start from.
        ASSERT_TRUE(waitUntil([this] { return X11Probe::activeWindow() == target.winId() && target.hasFocus(); },
            std::chrono::seconds(10)))
            << "the window manager made the target active and it has the keyboard";
    }

    void chooseIndicator(RecordingIndicatorSize size)
    {
        AppSettings settings = AppSettings::load();
        settings.setRecordingIndicatorSize(size);
        settings.setLargeIndicatorStyle(LargeIndicatorStyle::original);
        settings.save();
    }

    QLineEdit target;
    RecordingStateManager state;
    FloatingRecordingWindowManager manager { state };
};

} // namespace

TEST_F(PanelFocusTest, ShownPanelsLeaveTheActiveWindowAlone)
{
    const std::uint64_t active = X11Probe::activeWindow();
    for (auto size : { RecordingIndicatorSize::large, RecordingIndicatorSize::small }) {
        chooseIndicator(size);
        manager.show(
            QStringLiteral("Dictation target"), [] {}, [] {});
        QWidget *panel = size == RecordingIndicatorSize::large ? static_cast<QWidget *>(manager.largeWindow())
                                                               : static_cast<QWidget *>(manager.smallWindow());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(waitUntil([panel] { return X11Probe::isViewable(panel->winId()); }, std::chrono::seconds(10)));

        // The window manager takes the panel's requests in its own time, after it has mapped the panel.
        const std::uint64_t window = panel->winId();
        EXPECT_TRUE(waitUntil([window] { return hasPanelHints(window); }, std::chrono::seconds(10)))
            << X11Probe::netWmState(window).join(u' ').toStdString() << ", desktop "
            << X11Probe::netWmDesktop(window).value_or(0);
        ASSERT_NO_FATAL_FAILURE(waitForWindowManager());
        EXPECT_EQ(X11Probe::activeWindow(), active);
        EXPECT_TRUE(target.hasFocus());
    }
    manager.showError(QStringLiteral("No microphone input detected"));
    ASSERT_NE(manager.errorWindow(), nullptr);
    const auto errorWindow = manager.errorWindow()->winId();
    ASSERT_TRUE(waitUntil([errorWindow] { return X11Probe::isViewable(errorWindow); }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(waitForWindowManager());
    EXPECT_EQ(X11Probe::activeWindow(), active);
    EXPECT_TRUE(X11Probe::inputShape(errorWindow).empty()) << "clicks pass through the error card";
    manager.hide();
}

TEST_F(PanelFocusTest, ClickingFinishDoesNotTakeTheFocus)
{
    const std::uint64_t active = X11Probe::activeWindow();
    chooseIndicator(RecordingIndicatorSize::large);
    int finished = 0;
    manager.show(
        std::nullopt, [&finished] { ++finished; }, [] {});
    FloatingRecordingWindow *panel = manager.largeWindow();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([panel] { return X11Probe::isViewable(panel->winId()); }, std::chrono::seconds(10)));
    auto *view = qobject_cast<LargeIndicatorView *>(panel->hostingView());
    ASSERT_NE(view, nullptr);

    // The pointer reaches only the drawn view, not the panel's transparent margin.
    const auto shape = X11Probe::inputShape(panel->winId());
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape.front().size(), QSize(437, 104));

    X11Probe::movePointer(view->mapToGlobal(view->rect().center()));
    ASSERT_TRUE(waitUntil([view] { return view->sideButtonsVisible(); }, std::chrono::seconds(10)));
    const QPoint finish = view->mapToGlobal(view->finishButtonRect().adjusted(4, 4, -20, -4).center().toPoint());
    X11Probe::movePointer(finish);
    ASSERT_TRUE(waitUntil([view] { return view->isFinishHovered(); }, std::chrono::seconds(10)));
    X11Probe::clickLeft();
    ASSERT_TRUE(waitUntil([&finished] { return finished == 1; }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(waitForWindowManager());
    drainEvents(); // and what the click queued
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(X11Probe::activeWindow(), active);
    EXPECT_TRUE(target.hasFocus());
    manager.hide();
}
