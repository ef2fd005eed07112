/*
 * Pins down ToastManager's timing against a fake clock. A toast shows for its duration, then stops
 * showing while its data stays for a 0.3 s pause, and then it is cleared. Each test moves the
 * clock forward with at(). The cases cover replacement, stale timers of older toasts, dismissal,
 * the shortcut helpers and clamping of unusable durations.
 */
#include "ui/ToastManager.h"

#include "ui/Theme.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class ToastManagerTest : public ::testing::Test
{
protected:
    QString currentMessage() const
    {
        // A missing toast reads as the placeholder text, so a comparison prints a readable value
        // instead of dereferencing an empty toast.
        return toasts.currentToast() ? toasts.currentToast()->message : QStringLiteral("<none>");
    }
    // Moves the fake clock to `seconds` after the start (a microsecond past it, so a
    // deadline at exactly that time has run whatever the rounding of its sum).
    void at(double seconds)
    {
        const Clock::Duration target = Clock::fromSeconds(seconds) + std::chrono::microseconds(1);
        // The clock moves by the gap from its current time, so each test calls at() with
        // increasing times.
        platform.clock().advanceBy(target - platform.clock().now());
    }

    TestPlatform platform;
    ToastManager toasts;
};

} // namespace

TEST_F(ToastManagerTest, ADefaultToastIsAGreenCheckForTwoSeconds)
{
    toasts.show(QStringLiteral("Saved"));
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_TRUE(toasts.isShowing());
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(toasts.currentToast()->color, Theme::Colors::green());
    EXPECT_EQ(toasts.currentToast()->duration, 2.0);
    EXPECT_FALSE(toasts.currentToast()->undoAction);
    at(1.99);
    EXPECT_TRUE(toasts.isShowing());
    // The toast hides at its 2 s deadline and is cleared 0.3 s later, at 2.3.
    at(2.0);
    EXPECT_FALSE(toasts.isShowing());
    EXPECT_EQ(currentMessage(), QStringLiteral("Saved")) << "kept while the card leaves";
    at(2.3);
    EXPECT_FALSE(toasts.currentToast());
}

TEST_F(ToastManagerTest, AReplacingToastRunsOnItsOwnTimer)
{
    toasts.show(QStringLiteral("A"), ToastManager::defaultIcon(), Theme::Colors::green(), 4.0);
    at(1.0);
    // B, shown at 1.0 for the default 2 s, must hide near 3.0, before A's 4.0 deadline.
    toasts.show(QStringLiteral("B"));
    EXPECT_EQ(currentMessage(), QStringLiteral("B"));
    EXPECT_TRUE(toasts.isShowing());
    at(2.99);
    EXPECT_TRUE(toasts.isShowing());
    at(3.05);
    EXPECT_FALSE(toasts.isShowing()) << "B hides 2 s after its own call";
    at(3.3);
    EXPECT_FALSE(toasts.currentToast());

    int changes = 0;
    // Counting starts only after B is gone, so any change by 4.5 could only come from A's old
    // timer.
    QObject::connect(&toasts, &ToastManager::isShowingChanged, &toasts, [&changes] { ++changes; });
    QObject::connect(&toasts, &ToastManager::currentToastChanged, &toasts, [&changes] { ++changes; });
    at(4.5);
    EXPECT_EQ(changes, 0) << "A's timer does nothing at 4.0";
}

TEST_F(ToastManagerTest, ALateClearOfAHiddenToastLeavesTheNewerToast)
{
    toasts.show(QStringLiteral("A"));
    at(2.1); // A hid at 2.0; its clearing is due at 2.3
    EXPECT_FALSE(toasts.isShowing());
    // B is shown at 2.1 for 2 s, so it hides at 4.1 and clears at 4.4; A's pending clear must
    // leave it alone.
    toasts.show(QStringLiteral("B"), ToastManager::defaultIcon(), Theme::Colors::green(), 2.0);
    at(3.9);
    EXPECT_TRUE(toasts.isShowing());
    EXPECT_EQ(currentMessage(), QStringLiteral("B"));
    at(4.15);
    EXPECT_FALSE(toasts.isShowing());
    at(4.45);
    EXPECT_FALSE(toasts.currentToast());
}

TEST_F(ToastManagerTest, DismissHidesAtOnceAndClearsAfterThePause)
{
    int undone = 0;
    toasts.show(QStringLiteral("Deleted"), ToastManager::defaultIcon(), Theme::Colors::green(),
        ToastManager::undoDuration, [&undone] { ++undone; });
    at(0.5);
    // Dismissed at 0.5, the toast is hidden at once and cleared after the same 0.3 s pause, at
    // 0.8.
    toasts.dismiss();
    EXPECT_FALSE(toasts.isShowing());
    EXPECT_EQ(currentMessage(), QStringLiteral("Deleted"));
    at(0.8);
    EXPECT_FALSE(toasts.currentToast());
    at(10.0);
    EXPECT_FALSE(toasts.isShowing());
    EXPECT_EQ(undone, 0) << "dismiss never runs the undo action";

    toasts.dismiss();
    EXPECT_FALSE(toasts.currentToast()) << "dismiss with nothing shown changes nothing";
}

TEST_F(ToastManagerTest, ShortcutsAndDurations)
{
    toasts.showCopied();
    EXPECT_EQ(currentMessage(), QStringLiteral("Copied to clipboard"));
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(toasts.currentToast()->duration, 2.0);
    toasts.showError(QStringLiteral("Upload failed"));
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_EQ(toasts.currentToast()->color, Theme::Colors::orange());
    EXPECT_EQ(toasts.currentToast()->duration, 4.0);
    // The duration constants are pinned to exact seconds.
    EXPECT_EQ(ToastManager::shortDuration, 2.0);
    EXPECT_EQ(ToastManager::mediumDuration, 3.0);
    EXPECT_EQ(ToastManager::longDuration, 4.0);
    EXPECT_EQ(ToastManager::undoDuration, 4.0);
}

TEST_F(ToastManagerTest, UnusableDurationsAreClamped)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {
        { -3.0, 0.0 },
        { std::nan(""), 0.0 },
        { infinity, ToastManager::maximumDuration },
        { 1e300, 3600.0 },
        { 0.0, 0.0 },
        { 2.5, 2.5 },
    };
    for (const auto &[given, used] : cases)
        EXPECT_EQ(ToastManager::clampedDuration(given), used) << given;

    toasts.show(QStringLiteral("forever"), ToastManager::defaultIcon(), Theme::Colors::green(), infinity);
    at(ToastManager::maximumDuration + 1.0);
    EXPECT_FALSE(toasts.isShowing()) << "an endless toast still ends";

    // A negative duration clamps to zero, yet the toast still shows right after show(): hiding is
    // scheduled rather than done inside the call, and advancing by zero lets it run.
    toasts.show(QStringLiteral("negative"), ToastManager::defaultIcon(), Theme::Colors::green(), -1.0);
    EXPECT_TRUE(toasts.isShowing());
    platform.clock().advanceBy(Clock::Duration::zero());
    EXPECT_FALSE(toasts.isShowing()) << "hides as soon as the dismissal runs";
}
