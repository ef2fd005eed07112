/*
 * Forwards calls shorter than the hold threshold to the real clock at once, and parks longer ones
 * with their real due time until releaseHeld forwards them. A shared id map, which each forwarded
 * callback erases itself from before running, lets cancellation and destruction reach only calls
 * still pending.
 */
#include "support/HeldTimersClock.h"

#include <utility>

HeldTimersClock::HeldTimersClock(std::shared_ptr<Clock> real, Duration holdFrom)
    : m_real(std::move(real))
    , m_holdFrom(holdFrom)
{
}

HeldTimersClock::~HeldTimersClock()
{
    for (const auto &[ours, theirs] : *m_forwarded)
        m_real->cancelCall(theirs);
}

Clock::CallId HeldTimersClock::callAfter(Duration delay, std::function<void()> callback)
{
    const CallId id = m_nextId++;
    if (delay >= m_holdFrom) {
        m_held.emplace(id, Held { m_real->now() + delay, std::move(callback) });
        return id;
    }
    (*m_forwarded)[id] = m_real->callAfter(delay, [forwarded = m_forwarded, id, callback = std::move(callback)]() {
        forwarded->erase(id);
        callback();
    });
    return id;
}

void HeldTimersClock::cancelCall(CallId id)
{
    if (m_held.erase(id) > 0)
        return;
    const auto forwarded = m_forwarded->find(id);
    if (forwarded == m_forwarded->end())
        return;
    m_real->cancelCall(forwarded->second);
    m_forwarded->erase(forwarded);
}

void HeldTimersClock::releaseHeld()
{
    std::map<CallId, Held> released;
    released.swap(m_held);
    const Duration now = m_real->now();
    for (auto &[id, held] : released) {
        // Due at 10 s and released at 7 s, it runs 3 s later; released at 12 s, it is forwarded
        // with zero delay, so the real clock still runs it later.
        const Duration rest = held.due > now ? held.due - now : Duration::zero();
        (*m_forwarded)[id]
            = m_real->callAfter(rest, [forwarded = m_forwarded, id, callback = std::move(held.callback)]() {
                  forwarded->erase(id);
                  callback();
              });
    }
}
