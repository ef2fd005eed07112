/*
 * Checks ClockTimer against the test platform's clock, which moves only when advanced by hand. A
 * one-shot call fires once after its delay and leaves the timer inactive. A repeating call keeps
 * ticking until it is stopped, even from inside its own callback. A restart, or destroying the
 * timer, drops the call still pending, so the clock is left with no pending calls.
 */
#include "platform/ClockTimer.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(ClockTimerTest, OneShotFiresOnceAndIsThenInactive)
{
    TestPlatform platform;
    ClockTimer timer;
    int fired = 0;
    timer.startOnce(1.0, [&fired] { ++fired; });
    EXPECT_TRUE(timer.isActive());
    platform.clock().advanceBySeconds(0.99);
    EXPECT_EQ(fired, 0);
    // 0.99 + 0.02 = 1.01 seconds, just past the one-second delay, so the call fires on this step
    // and not on the one before.
    platform.clock().advanceBySeconds(0.02);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    platform.clock().advanceBySeconds(5.0);
    EXPECT_EQ(fired, 1);
}

TEST(ClockTimerTest, RepeatingTicksUntilStoppedEvenFromItsOwnCallback)
{
    TestPlatform platform;
    ClockTimer timer;
    int ticks = 0;
    timer.startRepeating(0.1, [&] {
        if (++ticks == 5)
            timer.stop();
    });
    // At 0.1 seconds a tick, two seconds would give twenty ticks. The stop inside the fifth tick
    // is what ends them at five.
    platform.clock().advanceBySeconds(2.0);
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(platform.clock().pendingCalls(), 0u);
}

TEST(ClockTimerTest, RestartingOrDestroyingCancelsThePendingCall)
{
    TestPlatform platform;
    int first = 0, second = 0;
    {
        ClockTimer timer;
        timer.startOnce(1.0, [&first] { ++first; });
        platform.clock().advanceBySeconds(0.5);
        timer.startOnce(1.0, [&second] { ++second; });
        // 0.5 + 0.7 = 1.2 seconds after the first start, but only 0.7 after the restart, so
        // neither call has fired yet.
        platform.clock().advanceBySeconds(0.7);
        EXPECT_EQ(first, 0) << "the restart replaced the first call";
        EXPECT_EQ(second, 0);
        platform.clock().advanceBySeconds(0.4);
        EXPECT_EQ(second, 1);
        timer.startOnce(1.0, [&second] { ++second; });
    }
    platform.clock().advanceBySeconds(2.0);
    EXPECT_EQ(second, 1) << "a destroyed timer never fires";
    EXPECT_EQ(platform.clock().pendingCalls(), 0u);
}
