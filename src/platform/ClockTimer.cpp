/*
 * Runs a callback after an interval on the platform clock, once or repeatedly, through a State
 * that the timer and its scheduled call share. start() replaces any running state, and schedule()
 * gives the clock a call that holds only a weak pointer. A stopped or replaced timer's pending
 * call therefore finds no state, or one whose owner is cleared, and does nothing.
 */
#include "platform/ClockTimer.h"

#include "platform/Platform.h"

struct ClockTimer::State
{
    std::shared_ptr<Clock> clock;
    Clock::Duration interval;
    bool repeating = false;
    std::function<void()> callback;
    Clock::CallId pending = 0;
    ClockTimer *owner = nullptr;
};

void ClockTimer::start(Clock::Duration interval, std::function<void()> callback, bool repeating)
{
    stop();
    m_state = std::make_shared<State>();
    m_state->clock = Platform::clockPtr();
    m_state->interval = interval;
    m_state->repeating = repeating;
    m_state->callback = std::move(callback);
    m_state->owner = this;
    schedule(m_state);
}

void ClockTimer::stop()
{
    if (!m_state)
        return;
    if (m_state->pending != 0)
        m_state->clock->cancelCall(m_state->pending);
    m_state->pending = 0;
    m_state->owner = nullptr;
    m_state.reset();
}

void ClockTimer::schedule(const std::shared_ptr<State> &state)
{
    std::weak_ptr<State> weak = state;
    state->pending = state->clock->callAfter(state->interval, [weak]() {
        const std::shared_ptr<State> current = weak.lock();
        if (!current || !current->owner)
            return;
        current->pending = 0;
        // A repeating timer is scheduled again before its callback runs, so a callback that calls
        // stop() cancels that new pending call too.
        if (current->repeating)
            schedule(current);
        else
            current->owner->m_state.reset(); // spent: the timer is no longer active
        // The state is kept alive by `current` even if the callback stops the timer.
        current->callback();
    });
}
