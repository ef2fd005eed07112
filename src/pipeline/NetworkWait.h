#pragma once

#include "core/NetworkMonitor.h"
#include "platform/CancelToken.h"
#include "platform/Clock.h"

#include <qcoro/qcorotask.h>

// A request made while the machine has no network waits for it instead of
// failing at once, for at most its resource time-out.
namespace NetworkWait {

enum class Outcome { connected, timedOut, cancelled };

// Resolves `connected` at once while `monitor` reports a path that reaches
// `destination`, else when it reports one again (a local destination is
// followed meanwhile, so that its addresses coming within reach count);
// `timedOut` once `limit` has passed on the platform clock first;
// `cancelled` when `token` is cancelled first (or already was). The
// coroutine always resumes on a later turn of the main event loop, never
// inside the monitor's change signal. Main thread only.
[[nodiscard]] QCoro::Task<Outcome> untilConnected(
    NetworkMonitor &monitor, NetworkMonitor::Destination destination, Clock::Duration limit, CancelToken token);

} // namespace NetworkWait
