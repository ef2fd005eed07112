#pragma once

#include "core/NetworkMonitor.h"
#include "platform/CancelToken.h"
#include "platform/Clock.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Whether a request to a host needs the internet or only this machine and the
// networks it is attached to.
namespace NetworkDestination {

// Looks a host name up without blocking: its addresses; none when it does not
// resolve, or when `token` is cancelled first (the look-up is then given up).
// Answers on the main thread.
using Lookup = std::function<QCoro::Task<QList<QHostAddress>>(QString host, CancelToken token)>;

// The system's resolver (QHostInfo).
[[nodiscard]] QCoro::Task<QList<QHostAddress>> lookUpHost(QString host, CancelToken token);

// A local destination for an address literal that is local
// (NetworkMonitor::isLocalAddress), for "localhost" (its loopback addresses)
// and for a name every address of which is local; the internet for anything
// else, a name that does not resolve included. A name is looked up with
// `lookup` for at most `limit` on the platform clock: none when the look-up
// has not ended by then, or when `token` is cancelled first. Main thread.
[[nodiscard]] QCoro::Task<std::optional<NetworkMonitor::Destination>> of(
    QString host, Clock::Duration limit, CancelToken token, Lookup lookup = lookUpHost);

} // namespace NetworkDestination
