#pragma once

#include "core/NetworkMonitor.h"
#include "platform/CancelToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

// Whether a request to a host needs the internet or only this machine and the
// networks it is attached to.
namespace NetworkDestination {

// `local` for an address literal that is local (NetworkMonitor::isLocalAddress),
// for "localhost", and for a name every address of which is local; `internet`
// for anything else, a name that does not resolve included. A name is looked
// up without blocking; `token` cancelled ends the look-up with `internet`.
// Main thread.
[[nodiscard]] QCoro::Task<NetworkMonitor::Destination> of(QString host, CancelToken token);

} // namespace NetworkDestination
