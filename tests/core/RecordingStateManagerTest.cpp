/*
 * Drives the recording state object through its flags, its duration clock and the two-press escape
 * confirmation, advancing time by hand through the test platform's clock and checking both
 * reported values and logged lines. The escape tests pin the rules: a first press arms a
 * three-second window, a second press inside it confirms, and resetting, stopping or starting a
 * recording disarms it.
 */
#include "core/RecordingStateManager.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class RecordingStateManagerTest : public ::testing::Test
{
protected:
    // Declared first, the platform is built before and destroyed after the state object, since
    // members follow declaration order.
    TestPlatform platform;
    LogCapture log;
    RecordingStateManager state;
};

} // namespace

TEST_F(RecordingStateManagerTest, StartsIdle)
{
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_EQ(state.recordingDuration(), 0.0);
    EXPECT_FALSE(state.escPressedOnce());
    EXPECT_FALSE(state.showingError());
    EXPECT_EQ(state.errorMessage(), QString());
}

TEST_F(RecordingStateManagerTest, TheClockCountsTenthsOfASecondAndKeepsTheLastValueAfterStop)
{
    state.startRecording();
    EXPECT_TRUE(state.isRecording());
    EXPECT_TRUE(log.contains(QStringLiteral("🎙️ RecordingStateManager: Started recording")));
    platform.clock().advanceBySeconds(1.0);
    EXPECT_NEAR(state.recordingDuration(), 1.0, 1e-9);
    // After 1.55 s in all the value is 1.5: the clock advances in whole tenths, so the last
    // half-tenth does not count yet.
    platform.clock().advanceBySeconds(0.55);
    EXPECT_NEAR(state.recordingDuration(), 1.5, 1e-9);

    state.stopRecording();
    EXPECT_FALSE(state.isRecording());
    EXPECT_TRUE(log.contains(QStringLiteral("🎙️ RecordingStateManager: Stopped recording")));
    platform.clock().advanceBySeconds(2.0);
    EXPECT_NEAR(state.recordingDuration(), 1.5, 1e-9) << "stop keeps the last length and the clock stops";
    // No pending call left shows that stopping cancels the ticking timer rather than leaving it
    // scheduled.
    EXPECT_EQ(platform.clock().pendingCalls(), 0u);

    // The spy is created after the stop, so its single entry is the reset to 0 that a new start
    // announces.
    QSignalSpy durations(&state, &RecordingStateManager::recordingDurationChanged);
    state.startRecording();
    ASSERT_EQ(durations.count(), 1);
    EXPECT_EQ(durations.first().first().toDouble(), 0.0) << "a new recording starts from 0 before its first tick";
}

TEST_F(RecordingStateManagerTest, StartingAgainReplacesTheRunningClock)
{
    state.startRecording();
    platform.clock().advanceBySeconds(0.35);
    // Had the first timer kept running, its ticks would add to the new one's and the value would
    // exceed 1.0.
    state.startRecording();
    platform.clock().advanceBySeconds(1.0);
    EXPECT_NEAR(state.recordingDuration(), 1.0, 1e-9) << "only one timer ticks";
}

TEST_F(RecordingStateManagerTest, ASecondPressConfirmsOnlyWithinThreeSeconds)
{
    struct Case
    {
        double gap;
        bool confirmed;
    };
    for (const Case c : { Case { 2.9, true }, Case { 3.1, false } }) {
        SCOPED_TRACE(c.gap);
        // Clears the window left armed by the previous pass.
        state.resetEscapeState();
        EXPECT_FALSE(state.handleEscapePress());
        EXPECT_TRUE(state.escPressedOnce());
        platform.clock().advanceBySeconds(c.gap);
        // 2.9 s falls inside the three-second window and confirms; at 3.1 s the window has already
        // timed out, so the press arms afresh.
        EXPECT_EQ(state.handleEscapePress(), c.confirmed);
        // A late press opens a new window of its own.
        EXPECT_TRUE(state.escPressedOnce());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("✅ ESC pressed twice - cancel confirmed")));
    EXPECT_TRUE(log.contains(QStringLiteral("⏱️ ESC confirmation timeout - reset")));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ ESC pressed once - awaiting confirmation")));
}

TEST_F(RecordingStateManagerTest, AConfirmedPressStaysArmedUntilTheCallerResets)
{
    EXPECT_FALSE(state.handleEscapePress());
    EXPECT_TRUE(state.handleEscapePress());
    // Five seconds is past the window, so only a cancelled expiry explains the flag still being
    // set.
    platform.clock().advanceBySeconds(5.0);
    EXPECT_TRUE(state.escPressedOnce()) << "the confirmation cancelled the expiry";
    EXPECT_TRUE(state.handleEscapePress()) << "a third press before any reset confirms again";
}

TEST_F(RecordingStateManagerTest, ResetAndStopDisarmWithoutTheTimeoutLine)
{
    using Disarm = std::function<void(RecordingStateManager &)>;
    const std::vector<Disarm> disarms = {
        [](RecordingStateManager &s) { s.resetEscapeState(); },
        [](RecordingStateManager &s) { s.stopRecording(); },
    };
    for (std::size_t i = 0; i < disarms.size(); ++i) {
        SCOPED_TRACE(i);
        // Clearing the log keeps each pass from seeing the lines of the one before.
        log.clear();
        EXPECT_FALSE(state.handleEscapePress());
        disarms[i](state);
        EXPECT_FALSE(state.escPressedOnce());
        platform.clock().advanceBySeconds(3.5);
        EXPECT_FALSE(log.contains(QStringLiteral("⏱️ ESC confirmation timeout - reset")));
        EXPECT_FALSE(state.handleEscapePress()) << "the next press is a first press again";
        // Both are undone before the next pass so each disarm starts from an idle, unarmed state.
        state.resetEscapeState();
        state.stopRecording();
    }
}

TEST_F(RecordingStateManagerTest, ANewRecordingDisarmsAPendingFirstPress)
{
    EXPECT_FALSE(state.handleEscapePress());
    platform.clock().advanceBySeconds(1.0);
    state.startRecording();
    EXPECT_FALSE(state.escPressedOnce());
    platform.clock().advanceBySeconds(1.0);
    // This press at t = 2 s opens a window to t = 5 s; the press at t = 0 would have closed its
    // window at t = 3 s.
    EXPECT_FALSE(state.handleEscapePress()) << "the first press after a start only arms";
    platform.clock().advanceBySeconds(1.5); // the old window would have closed here
    EXPECT_TRUE(state.escPressedOnce()) << "the new press keeps its own 3 seconds";
    EXPECT_TRUE(state.handleEscapePress());
}

TEST_F(RecordingStateManagerTest, TranscribingIsIndependentOfRecording)
{
    state.startTranscribing();
    EXPECT_TRUE(state.isTranscribing());
    EXPECT_FALSE(state.isRecording());
    EXPECT_TRUE(log.contains(QStringLiteral("📝 RecordingStateManager: Started transcribing")));
    state.stopTranscribing();
    EXPECT_FALSE(state.isTranscribing());
    EXPECT_TRUE(log.contains(QStringLiteral("📝 RecordingStateManager: Stopped transcribing")));
}

TEST_F(RecordingStateManagerTest, ErrorStateAnnouncesFlagThenMessage)
{
    QStringList order;
    // Both connections use the state object as context, and the lambdas record emissions into one
    // list so their order can be compared.
    QObject::connect(&state, &RecordingStateManager::showingErrorChanged, &state,
        [&](bool value) { order << QStringLiteral("showing=%1").arg(value); });
    QObject::connect(&state, &RecordingStateManager::errorMessageChanged, &state,
        [&](const QString &value) { order << QStringLiteral("message=") + value; });
    state.showError(QStringLiteral("No microphone input detected"));
    EXPECT_TRUE(state.showingError());
    EXPECT_EQ(state.errorMessage(), QStringLiteral("No microphone input detected"));
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ RecordingStateManager: Showing error - No microphone input detected")));
    state.clearError();
    EXPECT_FALSE(state.showingError());
    EXPECT_EQ(state.errorMessage(), QString());
    // Showing and clearing both emit the flag before the message, and clearing empties the
    // message.
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("showing=1"), QStringLiteral("message=No microphone input detected"),
            QStringLiteral("showing=0"), QStringLiteral("message=") }));
}
