/*
 * Tests Async::spawn, Async::sleepFor and CancelToken. Spawned coroutines start on a later
 * event-loop turn, and an escaping exception is logged under the task's label. Sleeps run on the
 * injected fake clock or the real one and end early on cancel. Cancel callbacks are delivered on a
 * later turn, once, and only while their subscription is held. Most tests step the event loop with
 * drainEvents and move the fake clock by hand.
 */
#include "platform/Async.h"

#include "platform/CancelToken.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Records how a sleep ended: finished once the coroutine resumed, completed from sleepFor's result
// (true only when the full duration passed), and the fake clock's time on waking.
struct SleepOutcome
{
    bool finished = false;
    bool completed = false;
    Clock::Duration wokeAt {};
};

// Captures outcome and clock by reference, so both must outlive the coroutine.
void startSleep(SleepOutcome &outcome, Clock::Duration duration, CancelToken token, FakeClock &clock)
{
    Async::spawn(QStringLiteral("sleep"), [&outcome, duration, token, &clock]() -> QCoro::Task<> {
        outcome.completed = co_await Async::sleepFor(duration, token);
        outcome.wokeAt = clock.now();
        outcome.finished = true;
    });
    drainEvents(); // spawn starts on a later turn
}

} // namespace

TEST(AsyncTest, SpawnStartsOnALaterTurnNotInsideTheCall)
{
    bool ran = false;
    Async::spawn(QStringLiteral("later"), [&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    EXPECT_FALSE(ran);
    drainEvents();
    EXPECT_TRUE(ran);
}

TEST(AsyncTest, SpawnCatchesAnEscapingExceptionAndLogsItsLabel)
{
    LogCapture log;
    bool after = false;
    Async::spawn(QStringLiteral("doomed upload"), []() -> QCoro::Task<> {
        throw std::runtime_error("boom");
        co_return;
    });
    Async::spawn(QStringLiteral("next"), [&after]() -> QCoro::Task<> {
        after = true;
        co_return;
    });
    drainEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Async] Task \"doomed upload\" ended with an error: boom")));
    EXPECT_TRUE(after) << "one failing task must not stop the next";
}

TEST(AsyncTest, SleepRunsOnTheInjectedClock)
{
    TestPlatform platform;
    SleepOutcome outcome;
    startSleep(outcome, 3s, {}, platform.clock());

    // 2999 ms is 1 ms short of the 3 s sleep, so nothing wakes; the extra 1 ms then wakes it at
    // exactly 3 s.
    platform.clock().advanceBy(2999ms);
    drainEvents();
    EXPECT_FALSE(outcome.finished);

    platform.clock().advanceBy(1ms);
    drainEvents();
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.wokeAt, Clock::Duration(3s));
}

TEST(AsyncTest, CancelWakesTheSleeperEarlyAndSaysSo)
{
    TestPlatform platform;
    CancelToken token;
    SleepOutcome outcome;
    startSleep(outcome, 10s, token, platform.clock());

    platform.clock().advanceBy(1s);
    // Cancelling 1 s into a 10 s sleep.
    token.cancel();
    EXPECT_FALSE(outcome.finished) << "cancel() must not resume the task inside the call";
    drainEvents();
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(platform.clock().pendingCalls(), 0u) << "the timer of a cancelled sleep is released";

    platform.clock().advanceBy(20s);
    drainEvents(); // the spent timer must not resume the coroutine a second time
}

TEST(AsyncTest, SleepOnAnAlreadyCancelledTokenReturnsAtOnce)
{
    TestPlatform platform;
    CancelToken token;
    token.cancel();
    SleepOutcome outcome;
    startSleep(outcome, 10s, token, platform.clock());
    // The drainEvents inside startSleep already let it finish: sleepFor returned false without
    // waiting, at clock time zero.
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.wokeAt, Clock::Duration(0));
}

TEST(AsyncTest, SleepsOnTheRealClockTakeRealTime)
{
    SleepOutcome outcome;
    bool done = false;
    QElapsedTimer elapsed;
    elapsed.start();
    Async::spawn(QStringLiteral("real"), [&]() -> QCoro::Task<> {
        outcome.completed = co_await Async::sleepFor(50ms);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(outcome.completed);
    // On the real clock, at least 50 ms must actually pass.
    EXPECT_GE(elapsed.elapsed(), 50);
}

TEST(CancelTokenTest, CopiesShareOneStateAndCallbacksRunOnce)
{
    CancelToken token;
    CancelToken copy = token;
    int calls = 0;
    auto subscription = token.onCancel([&calls] { ++calls; });

    // Two cancels through a copy: the shared state reports cancelled, and the callback runs once,
    // on a later turn.
    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    drainEvents();
    EXPECT_EQ(calls, 1);
}

TEST(CancelTokenTest, ADroppedSubscriptionNeverRuns)
{
    CancelToken token;
    int calls = 0;
    {
        auto subscription = token.onCancel([&calls] { ++calls; });
    }
    auto kept = token.onCancel([&calls] { calls += 10; });
    token.cancel();
    kept.reset(); // dropped after cancel() but before delivery
    drainEvents();
    // Neither callback ran: one subscription ended with its scope, and the other was reset before
    // delivery, so the count is neither 1 nor 10.
    EXPECT_EQ(calls, 0);
}

TEST(CancelTokenTest, SubscribingAfterCancelStillDelivers)
{
    CancelToken token;
    token.cancel();
    drainEvents();
    bool called = false;
    auto subscription = token.onCancel([&called] { called = true; });
    // A subscription made after cancel still delivers, but on the next turn, not inside onCancel.
    EXPECT_FALSE(called);
    drainEvents();
    EXPECT_TRUE(called);
}
