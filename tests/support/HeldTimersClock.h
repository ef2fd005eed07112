#pragma once

#include "platform/Clock.h"

#include <map>
#include <memory>

// The real clock, except that every call due `holdFrom` or more after it was
// asked for waits until the test lets it go. A timer a verdict depends on (a
// restoration delay, a confirmation window) then fires when the test says, not
// whenever a busy machine gets round to the test; the short waits on the way
// (a keystroke's release, a check after a write) keep their real timing.
//
// It keeps the clock's contract: a call runs once, on the main thread, never
// inside callAfter or releaseHeld, and never earlier than its delay: a call let
// go before its time still waits out the rest.
class HeldTimersClock final : public Clock
{
public:
    HeldTimersClock(std::shared_ptr<Clock> real, Duration holdFrom);
    ~HeldTimersClock() override;

    Duration now() const override { return m_real->now(); }
    QDateTime wallNow() const override { return m_real->wallNow(); }
    CallId callAfter(Duration delay, std::function<void()> callback) override;
    void cancelCall(CallId id) override;

    // How many calls are being held.
    std::size_t heldCalls() const { return m_held.size(); }
    // Lets every held call run once its delay is over.
    void releaseHeld();

private:
    struct Held
    {
        Duration due; // on the real clock
        std::function<void()> callback;
    };

    std::shared_ptr<Clock> m_real;
    Duration m_holdFrom;
    CallId m_nextId = 1;
    std::map<CallId, Held> m_held;
    // Ours → the real clock's; shared with the forwarded calls, which may
    // outlive this clock.
    std::shared_ptr<std::map<CallId, CallId>> m_forwarded = std::make_shared<std::map<CallId, CallId>>();
};
