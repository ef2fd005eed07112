/*
 * Implements the shared cancel state. Copies of a token share one State holding an atomic flag and
 * a mutex-guarded map of callbacks keyed by increasing ids. cancel() sets the flag once and
 * schedules deliverLater, which drains the map one callback at a time on the main thread. A
 * Subscription holds only a weak pointer and its id, so destroying one removes its callback
 * without keeping the state alive.
 */
#include "platform/CancelToken.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <map>
#include <mutex>

struct CancelToken::State
{
    std::atomic<bool> cancelled { false };
    std::mutex mutex;
    // The map is ordered, so callbacks run in registration order, smallest id first.
    std::map<std::uint64_t, std::function<void()>> callbacks;
    // Ids start at 1. An empty subscription keeps id 0, which matches no callback, so its reset
    // erases nothing.
    std::uint64_t nextId = 1;

    void remove(std::uint64_t id)
    {
        std::lock_guard lock(mutex);
        callbacks.erase(id);
    }
};

namespace {

// Delivers on the main thread, on a later turn; callbacks removed in between
// (their subscription destroyed) do not run.
void deliverLater(const std::weak_ptr<CancelToken::State> &weakState)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object, nothing is delivered.
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [weakState]() {
            for (;;) {
                // The state is locked again each round, so the loop ends if the last token copy
                // was destroyed during a callback.
                auto state = weakState.lock();
                if (!state)
                    return;
                std::function<void()> callback;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->callbacks.empty())
                        return;
                    // Each callback is taken out under the lock and run after the lock is
                    // released. A callback may therefore register or reset subscriptions on the
                    // same token without deadlocking, and a callback added meanwhile is drained by
                    // this same loop.
                    auto first = state->callbacks.begin();
                    callback = std::move(first->second);
                    state->callbacks.erase(first);
                }
                callback();
            }
        },
        Qt::QueuedConnection);
}

} // namespace

CancelToken::Subscription::Subscription(std::weak_ptr<void> state, std::uint64_t id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancelToken::Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

CancelToken::Subscription &CancelToken::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // The callback this subscription already held is removed before it takes over the other
        // one.
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancelToken::Subscription::~Subscription()
{
    reset();
}

void CancelToken::Subscription::reset()
{
    // static_pointer_cast recovers the State from the type-erased weak pointer. If the state is
    // already gone, there is nothing to remove.
    if (auto state = std::static_pointer_cast<CancelToken::State>(m_state.lock()))
        state->remove(m_id);
    m_state.reset();
    m_id = 0;
}

CancelToken::CancelToken()
    : m_state(std::make_shared<State>())
{
}

void CancelToken::cancel() const
{
    // exchange lets only the first cancel schedule delivery; later calls return here.
    if (m_state->cancelled.exchange(true))
        return;
    deliverLater(m_state);
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled.load();
}

CancelToken::Subscription CancelToken::onCancel(std::function<void()> callback) const
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        id = m_state->nextId++;
        m_state->callbacks.emplace(id, std::move(callback));
    }
    // The flag is checked after the insert. A callback registered after a cancel is still
    // delivered, and a cancel landing between insert and check is caught by at least one of the
    // two deliveries; because each callback is erased when taken, it runs once.
    if (m_state->cancelled.load())
        deliverLater(m_state);
    return Subscription(std::weak_ptr<void>(m_state), id);
}
