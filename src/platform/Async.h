#pragma once

#include "platform/CancelToken.h"
#include "platform/Clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace Async {

using TaskFactory = std::function<QCoro::Task<>()>;

// Starts the task made by `factory` on a later turn of the main event loop and
// keeps it running on its own. Any exception that escapes the task is caught at
// its top and logged with `label`; it never reaches the event loop. The factory
// object lives until the task ends, so a lambda's captures stay valid inside it.
void spawn(QString label, TaskFactory factory);

// Sleeps on the platform clock. Resolves true when the whole duration elapsed,
// false when `token` was cancelled first (or already was). Main thread only.
[[nodiscard]] QCoro::Task<bool> sleepFor(Clock::Duration duration, CancelToken token = {});

inline QCoro::Task<bool> sleepForSeconds(double seconds, CancelToken token = {})
{
    return sleepFor(Clock::fromSeconds(seconds), std::move(token));
}

} // namespace Async
