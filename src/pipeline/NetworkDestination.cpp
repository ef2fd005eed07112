/*
 * Decides whether a host is reached on this machine's own networks or over the internet, and wraps
 * the system resolver as a coroutine. of answers at once for an address literal, for "localhost"
 * and for an empty host. A name goes to the given lookup under a token of its own, which both a
 * timer on the platform clock and the caller's token cancel. LookupAwaiter hands either the
 * resolver's answer or a cancellation to the suspended coroutine through a shared LookupState,
 * whose finish lets only the first of the two through.
 */
#include "pipeline/NetworkDestination.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QHostInfo>

#include <coroutine>
#include <memory>

namespace NetworkDestination {

namespace {

// Owned by the awaiter; the resolver and cancel callbacks hold it weakly, so an answer that
// arrives after the awaiter is gone does nothing.
struct LookupState
{
    std::coroutine_handle<> handle;
    // Set only when await_suspend is about to return true. Until then a callback that finishes the
    // look-up does not resume, and await_suspend's false return continues the coroutine instead.
    bool suspended = false;
    bool finished = false;
    int lookupId = -1;
    QList<QHostAddress> addresses;
    CancelToken::Subscription subscription;

    // Ends the look-up with `result`; false when it had already ended.
    bool finish(QList<QHostAddress> result)
    {
        if (finished)
            return false;
        finished = true;
        addresses = std::move(result);
        subscription.reset();
        return true;
    }
};

// The addresses a name resolves to, none when it does not (or when `token` is
// cancelled first).
class LookupAwaiter
{
public:
    LookupAwaiter(QString host, CancelToken token)
        : m_host(std::move(host))
        , m_token(std::move(token))
        , m_state(std::make_shared<LookupState>())
    {
    }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        std::weak_ptr<LookupState> weak = m_state;
        m_state->lookupId = QHostInfo::lookupHost(m_host, QCoreApplication::instance(), [weak](const QHostInfo &info) {
            auto state = weak.lock();
            if (state && state->finish(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>())
                && state->suspended)
                state->handle.resume();
        });
        // The resolver callback already ran inside lookupHost, so there is nothing to wait for.
        if (m_state->finished)
            return false; // answered at once
        m_state->subscription = m_token.onCancel([weak]() {
            auto state = weak.lock();
            if (!state || !state->finish({}))
                return;
            // lookupId was set before this subscription was made, so it names the look-up being
            // given up.
            QHostInfo::abortHostLookup(state->lookupId);
            if (state->suspended)
                state->handle.resume();
        });
        if (m_state->finished)
            return false; // cancelled meanwhile
        m_state->suspended = true;
        return true;
    }

    QList<QHostAddress> await_resume() const { return m_state->addresses; }

private:
    QString m_host;
    CancelToken m_token;
    std::shared_ptr<LookupState> m_state;
};

} // namespace

QCoro::Task<QList<QHostAddress>> lookUpHost(QString host, CancelToken token)
{
    LookupAwaiter lookup(std::move(host), std::move(token));
    co_return co_await lookup;
}

QCoro::Task<std::optional<NetworkMonitor::Destination>> of(
    QString host, Clock::Duration limit, CancelToken token, Lookup lookup)
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        co_return NetworkMonitor::destinationOf({ literal });
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        co_return NetworkMonitor::destinationOf(
            { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6) });
    if (host.isEmpty())
        co_return NetworkMonitor::Destination::internet();
    // A zero or negative limit ends at once with none, as if the time-out had already fired.
    if (token.isCancelled() || limit <= Clock::Duration::zero())
        co_return std::nullopt;
    // The look-up has a token of its own, cancelled by the caller's and by
    // the clock: a resolver that does not answer cannot hold the request
    // past its time.
    const CancelToken bounded;
    const auto timedOut = std::make_shared<bool>(false);
    const std::shared_ptr<Clock> clock = Platform::clockPtr();
    const Clock::CallId call = clock->callAfter(limit, [bounded, timedOut]() {
        *timedOut = true;
        bounded.cancel();
    });
    const CancelToken::Subscription forwarded = token.onCancel([bounded]() { bounded.cancel(); });
    const QList<QHostAddress> addresses = co_await lookup(std::move(host), bounded);
    clock->cancelCall(call);
    // A time-out or a cancellation also ends the look-up with an empty list. Checking here returns
    // none, rather than judging the destination from that empty list as if the name did not
    // resolve.
    if (*timedOut || token.isCancelled())
        co_return std::nullopt;
    co_return NetworkMonitor::destinationOf(addresses);
}

} // namespace NetworkDestination
