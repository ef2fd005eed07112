#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>

// Time as the program sees it: a monotonic clock for durations and timers, and
// the wall clock for stamps. Tests install a fake that moves only when told, so
// timing rules (0.1 s samples, a 3 s window, a 10 s reset) run without sleeping.
//
// Threading: callAfter and cancelCall are for the main thread; the callback runs
// there. now() and wallNow() may be read from any thread.
class Clock
{
public:
    using Duration = std::chrono::nanoseconds;
    using CallId = std::uint64_t;

    virtual ~Clock() = default;

    // Monotonic time since an arbitrary origin.
    virtual Duration now() const = 0;
    virtual QDateTime wallNow() const = 0;

    // Runs `callback` once, no earlier than `delay` from now. Never runs it
    // synchronously inside this call. Returns an id for cancelCall.
    virtual CallId callAfter(Duration delay, std::function<void()> callback) = 0;
    // Forgets a call that has not run yet; unknown or spent ids are ignored.
    virtual void cancelCall(CallId id) = 0;

    static double toSeconds(Duration duration) { return std::chrono::duration<double>(duration).count(); }
    static Duration fromSeconds(double seconds)
    {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    }
};
