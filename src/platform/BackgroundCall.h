#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs blocking work (opening a record stream, reading a folder on a slow
// network mount) on the worker pool and resumes the awaiting coroutine on its
// own thread.
// An exception thrown by the work is rethrown to the awaiting coroutine.
//
// WORKAROUND: GCC 12 destroys a temporary that stands inside a co_await
// expression twice. A `work` lambda that captures anything with a destructor
// (a QString, a shared_ptr) must therefore not be written inside the
// co_await: make the task in a statement of its own, then await it.
//   QCoro::Task<R> task = runInBackground([path] { ... });
//   const R result = co_await std::move(task);
//
// With `pool`, the work runs there instead: work that must not wait behind
// whatever else fills the worker pool keeps a pool of its own.
template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(QThreadPool *pool, Work work)
{
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        // The future is made apart from the co_await, as the note above says.
        QFuture<std::exception_ptr> running = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            try {
                work();
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await running;
        if (error)
            std::rethrow_exception(error);
    } else {
        using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
        QFuture<Outcome> running = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            try {
                return Outcome(work(), nullptr);
            } catch (...) {
                return Outcome(std::nullopt, std::current_exception());
            }
        });
        Outcome outcome = co_await running;
        if (outcome.second)
            std::rethrow_exception(outcome.second);
        co_return std::move(*outcome.first);
    }
}

template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(Work work)
{
    return runInBackground(QThreadPool::globalInstance(), std::move(work));
}
