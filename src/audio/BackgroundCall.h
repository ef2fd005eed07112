#pragma once

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs blocking work (opening a record stream, waiting on the sound server)
// on the worker pool and resumes the awaiting coroutine on its own thread.
// An exception thrown by the work is rethrown to the awaiting coroutine.
template<typename Work>
QCoro::Task<std::invoke_result_t<Work>> runInBackground(Work work)
{
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        // WORKAROUND: GCC 12 destroys a temporary that stands inside a
        // co_await expression twice, which frees what a capturing `work`
        // holds too early; the future is made in a statement of its own.
        QFuture<std::exception_ptr> running = QtConcurrent::run([work = std::move(work)]() mutable {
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
        QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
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
