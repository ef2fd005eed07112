/*
 * Suspends a coroutine until the network monitor reaches a destination, the limit passes on the
 * platform clock, or the token is cancelled. WaitAwaiter first checks reachability without
 * suspending. Otherwise it registers a clock call, a cancel subscription and a reachabilityChanged
 * connection, and each of these finishes the same shared WaitState. finish lets only the first one
 * through and tears down the others, so none of them can resume the coroutine a second time. The
 * callbacks hold the state weakly, so one that arrives after the awaiter is gone does nothing.
 */
#include "pipeline/NetworkWait.h"

#include "core/NetworkMonitor.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace NetworkWait {

namespace {

// Resumes the waiting coroutine exactly once, for whichever of the three
// comes first: the path, the clock, the token.
struct WaitState
{
    std::coroutine_handle<> handle;
    bool finished = false;
    // Left at timedOut until finish sets the outcome that actually ended the wait.
    Outcome outcome = Outcome::timedOut;
    Clock::CallId callId = 0;
    std::shared_ptr<Clock> clock;
    CancelToken::Subscription subscription;
    QMetaObject::Connection connection;
    // Holds the follow started in await_suspend; finish drops it, so the destination is followed
    // only while the wait lasts.
    NetworkMonitor::Following following;

    // Ends the wait with `result`; false when it had already ended.
    bool finish(Outcome result)
    {
        if (finished)
            return false;
        finished = true;
        outcome = result;
        // clock is set only after the second reachability check, so a wait that ended there has no
        // call to cancel.
        if (clock)
            clock->cancelCall(callId);
        subscription.reset();
        QObject::disconnect(connection);
        following.reset();
        return true;
    }
};

class WaitAwaiter
{
public:
    WaitAwaiter(
        NetworkMonitor &monitor, NetworkMonitor::Destination destination, Clock::Duration limit, CancelToken token)
        : m_monitor(&monitor)
        , m_destination(destination)
        , m_limit(limit)
        , m_token(std::move(token))
        , m_state(std::make_shared<WaitState>())
    {
    }

    // Either case skips await_suspend, and await_resume then tells the two apart.
    bool await_ready() const noexcept { return m_token.isCancelled() || m_monitor->reaches(m_destination); }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        // Followed before the last look, so that no change falls between the two.
        m_state->following = m_monitor->follow(m_destination);
        if (m_monitor->reaches(m_destination)) {
            m_state->finish(Outcome::connected);
            return false;
        }
        m_state->clock = Platform::clockPtr();
        std::weak_ptr<WaitState> weak = m_state;
        // The callback runs on the clock's own timer, outside any monitor signal, so it resumes
        // the coroutine directly.
        m_state->callId = m_state->clock->callAfter(m_limit, [weak]() {
            if (auto state = weak.lock(); state && state->finish(Outcome::timedOut))
                state->handle.resume();
        });
        m_state->subscription = m_token.onCancel([weak]() {
            if (auto state = weak.lock(); state && state->finish(Outcome::cancelled))
                state->handle.resume();
        });
        QPointer<NetworkMonitor> monitor = m_monitor;
        // The lambda captures destination by copy, so the connection keeps no reference into the
        // awaiter.
        const NetworkMonitor::Destination &destination = m_destination;
        m_state->connection = QObject::connect(
            m_monitor, &NetworkMonitor::reachabilityChanged, m_monitor, [weak, monitor, destination]() {
                auto state = weak.lock();
                // The signal fires for any change. The wait ends only once this destination is
                // reached, and never after the monitor is destroyed.
                if (!monitor || !monitor->reaches(destination) || !state || !state->finish(Outcome::connected))
                    return;
                // The monitor is still inside its update; the request goes out after it.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak]() {
                        if (auto resumed = weak.lock())
                            resumed->handle.resume();
                    },
                    Qt::QueuedConnection);
            });
        return true;
    }

    // A cancelled token wins even when the wait ended as connected or timed out first, so a caller
    // never goes on after cancelling.
    Outcome await_resume() const noexcept
    {
        if (m_token.isCancelled())
            return Outcome::cancelled;
        if (!m_state->handle)
            return Outcome::connected; // never suspended: the path was there
        // handle is set once await_suspend has run, so the outcome here is whatever finish
        // recorded.
        return m_state->outcome;
    }

private:
    QPointer<NetworkMonitor> m_monitor;
    NetworkMonitor::Destination m_destination;
    Clock::Duration m_limit;
    CancelToken m_token;
    std::shared_ptr<WaitState> m_state;
};

} // namespace

QCoro::Task<Outcome> untilConnected(
    NetworkMonitor &monitor, NetworkMonitor::Destination destination, Clock::Duration limit, CancelToken token)
{
    // The awaiter is a temporary in this coroutine's frame, so it lives until the wait ends.
    co_return co_await WaitAwaiter(monitor, destination, limit, std::move(token));
}

} // namespace NetworkWait
