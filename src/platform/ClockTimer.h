#pragma once

#include "platform/Clock.h"

#include <functional>
#include <memory>

// A one-shot or repeating timer on the platform clock (so tests drive it with
// the fake clock). The clock is taken when the timer starts. Stopping, starting
// again or destroying the timer cancels the pending call; a callback may stop or
// restart its own timer. Main thread only.
class ClockTimer final
{
public:
    ClockTimer() = default;
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void start(Clock::Duration interval, std::function<void()> callback, bool repeating);
    void startOnce(double seconds, std::function<void()> callback)
    {
        start(Clock::fromSeconds(seconds), std::move(callback), false);
    }
    void startRepeating(double seconds, std::function<void()> callback)
    {
        start(Clock::fromSeconds(seconds), std::move(callback), true);
    }
    void stop();
    bool isActive() const { return m_state != nullptr; }

private:
    struct State;
    static void schedule(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};
