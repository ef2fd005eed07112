/*
 * Simulates time with a map of pending calls keyed by (deadline, id); time moves only in
 * advanceBy, and wall time is derived from the simulated time.
 */
#include "support/FakeClock.h"

FakeClock::FakeClock(QDateTime wallStart)
    : m_wallStart(std::move(wallStart))
{
}

QDateTime FakeClock::wallNow() const
{
    // Wall time is the start plus simulated time plus the offset. For example, at now 5 s,
    // setWallTime(W) sets the offset to -5 s, so wallNow gives W, and W plus 2 s after two more
    // seconds.
    return m_wallStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_now + m_wallOffset).count());
}

Clock::CallId FakeClock::callAfter(Duration delay, std::function<void()> callback)
{
    const CallId id = m_nextId++;
    // A negative delay counts as zero, so the call runs at the current time on the next advance.
    m_calls.emplace(std::make_pair(m_now + std::max(delay, Duration::zero()), id), std::move(callback));
    return id;
}

void FakeClock::cancelCall(CallId id)
{
    std::erase_if(m_calls, [id](const auto &entry) { return entry.first.second == id; });
}

void FakeClock::advanceBy(Duration duration)
{
    const Duration target = m_now + duration;
    // begin() is re-read each pass, so calls scheduled by a callback run too if they fall due by
    // the target.
    while (!m_calls.empty() && m_calls.begin()->first.first <= target) {
        auto node = m_calls.extract(m_calls.begin());
        m_now = node.key().first;
        node.mapped()();
    }
    m_now = target;
}

void FakeClock::setWallTime(const QDateTime &wall)
{
    m_wallStart = wall;
    m_wallOffset = -m_now;
}
