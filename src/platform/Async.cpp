/*
 * Provides a fire-and-forget task launcher and a cancellable sleep. spawn posts to the application
 * object, so runGuarded starts on a later event-loop turn; it awaits the factory's task and logs
 * any exception. sleepFor wraps SleepAwaiter, which arms a clock call and a cancel subscription on
 * one shared SleepState. Whichever fires first marks the state finished, disarms the other and
 * resumes the coroutine.
 */
#include "platform/Async.h"

#include "platform/Platform.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>

namespace Async {

namespace {

// Label and factory are taken by value, so they live in the coroutine frame until the task ends,
// and the factory's captures stay valid.
QCoro::Task<> runGuarded(QString label, TaskFactory factory)
{
    try {
        co_await factory();
    } catch (const std::exception &error) {
        SystemLog::write(QStringLiteral("🔴 [Async] Task \"%1\" ended with an error: %2")
                             .arg(label, QString::fromUtf8(error.what())));
    } catch (...) {
        SystemLog::write(QStringLiteral("🔴 [Async] Task \"%1\" ended with an unknown error").arg(label));
    }
}

// Resumes the sleeping coroutine exactly once: from the clock when the time is
// up, or from the token when it is cancelled, whichever comes first.
struct SleepState
{
    std::coroutine_handle<> handle;
    // Set by whichever path resumes first; the other path then returns without a second resume.
    bool finished = false;
    // True only on the clock path; it tells elapsed time apart from cancellation.
    bool completed = false;
    Clock::CallId callId = 0;
    CancelToken::Subscription subscription;
};

class SleepAwaiter
{
public:
    SleepAwaiter(Clock::Duration duration, CancelToken token)
        : m_duration(duration)
        , m_token(std::move(token))
        , m_state(std::make_shared<SleepState>())
    {
    }

    // When the token is already cancelled, the coroutine does not suspend, and await_resume
    // reports false because completed is still false.
    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        // Both callbacks hold only a weak pointer. Once the awaiter and its state are gone, a late
        // callback returns without resuming anything.
        std::weak_ptr<SleepState> weak = m_state;
        auto clock = Platform::clockPtr();
        m_state->callId = clock->callAfter(m_duration, [weak]() {
            auto state = weak.lock();
            if (!state || state->finished)
                return;
            state->finished = true;
            state->completed = true;
            // Dropping the subscription unregisters the cancel callback, so it cannot run after
            // the clock has won.
            state->subscription.reset();
            state->handle.resume();
        });
        m_state->subscription = m_token.onCancel([weak, clock]() {
            auto state = weak.lock();
            if (!state || state->finished)
                return;
            state->finished = true;
            state->completed = false;
            // This stops the timer from firing later. If it still fired, the finished flag would
            // make it return.
            clock->cancelCall(state->callId);
            state->handle.resume();
        });
    }

    // A sleep that ran its full time still reports false when the token was cancelled by the time
    // the coroutine resumes.
    bool await_resume() const noexcept { return m_state->completed && !m_token.isCancelled(); }

private:
    Clock::Duration m_duration;
    CancelToken m_token;
    std::shared_ptr<SleepState> m_state;
};

} // namespace

void spawn(QString label, TaskFactory factory)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [label = std::move(label), factory = std::move(factory)]() mutable {
            // The task returned by runGuarded is not awaited here; it runs on its own.
            runGuarded(std::move(label), std::move(factory));
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> sleepFor(Clock::Duration duration, CancelToken token)
{
    co_return co_await SleepAwaiter(duration, std::move(token));
}

} // namespace Async
