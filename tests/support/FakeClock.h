#pragma once

#include "platform/Clock.h"

#include <map>
#include <optional>
#include <utility>

// A clock that moves only when the test says so. advanceBy() runs every call
// that falls due, in deadline order, each with now() set to its deadline; calls
// scheduled by those callbacks run too when they fall inside the same advance.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime wallStart = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)));

    Duration now() const override { return m_now; }
    QDateTime wallNow() const override;
    CallId callAfter(Duration delay, std::function<void()> callback) override;
    void cancelCall(CallId id) override;

    // Control surface.
    void advanceBy(Duration duration);
    void advanceBySeconds(double seconds) { advanceBy(Clock::fromSeconds(seconds)); }
    void setWallTime(const QDateTime &wall); // moves the wall clock only
    std::size_t pendingCalls() const { return m_calls.size(); }
    // How many calls were ever asked for: it moves whenever the code starts a wait.
    std::size_t scheduledCalls() const { return static_cast<std::size_t>(m_nextId - 1); }
    // When the earliest pending call falls due; none when nothing is pending.
    std::optional<Duration> nextDeadline() const
    {
        return m_calls.empty() ? std::nullopt : std::optional<Duration>(m_calls.begin()->first.first);
    }

private:
    Duration m_now { 0 };
    QDateTime m_wallStart;
    Duration m_wallOffset { 0 };
    // (deadline, id) orders calls with equal deadlines by scheduling order.
    std::map<std::pair<Duration, CallId>, std::function<void()>> m_calls;
    CallId m_nextId = 1;
};
