#pragma once

#include "platform/Async.h"
#include "support/TestEnvironment.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// Starts a coroutine on the event loop and keeps its outcome for the test to
// inspect while the loop runs (waitUntil, a fake clock advanced in between):
//
//   auto run = startTask<QString>([&]() { return service.transcribe(path, token); });
//   ASSERT_TRUE(waitUntil([&]() { return run->finished; }));
//   EXPECT_EQ(run->value, ...);  or  rethrow in EXPECT_THROW(run->rethrow(), TranscriptionError)
// The exception held in `error` when it is an `Error` (or derives from it);
// none when there is none or it is of another type.
template<typename Error>
std::optional<Error> errorOf(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const Error &caught) {
        return caught;
    } catch (...) {
        return std::nullopt;
    }
}

template<typename T>
struct StartedTask
{
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;

    void rethrow() const
    {
        if (error)
            std::rethrow_exception(error);
    }

    template<typename Error>
    std::optional<Error> errorAs() const
    {
        return errorOf<Error>(error);
    }
};

template<typename T>
std::shared_ptr<StartedTask<T>> startTask(std::function<QCoro::Task<T>()> factory)
{
    auto outcome = std::make_shared<StartedTask<T>>();
    Async::spawn(QStringLiteral("test task"), [outcome, factory = std::move(factory)]() -> QCoro::Task<> {
        try {
            outcome->value = co_await factory();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->finished = true;
    });
    return outcome;
}

// Starts the coroutine and runs the event loop until it has finished (or the
// timeout passed: then `finished` is false).
template<typename T>
std::shared_ptr<StartedTask<T>> runTask(
    std::function<QCoro::Task<T>()> factory, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto outcome = startTask<T>(std::move(factory));
    waitUntil([&outcome]() { return outcome->finished; }, timeout);
    return outcome;
}

// Runs `task` to completion on a nested event loop and returns its result
// (rethrowing its exception).
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    // QCoro's waitFor never returns when the task throws, so the error is
    // caught inside and rethrown here.
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> task, std::exception_ptr &error) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        }(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor(
            [](QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error) -> QCoro::Task<void> {
                try {
                    result = co_await std::move(task);
                } catch (...) {
                    error = std::current_exception();
                }
            }(std::move(task), result, error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}
