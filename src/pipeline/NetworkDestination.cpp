#include "pipeline/NetworkDestination.h"

#include <QCoreApplication>
#include <QHostInfo>

#include <coroutine>
#include <memory>

namespace NetworkDestination {

namespace {

struct LookupState
{
    std::coroutine_handle<> handle;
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
        if (m_state->finished)
            return false; // answered at once
        m_state->subscription = m_token.onCancel([weak]() {
            auto state = weak.lock();
            if (!state || !state->finish({}))
                return;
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

QCoro::Task<NetworkMonitor::Destination> of(QString host, CancelToken token)
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        co_return NetworkMonitor::destinationOf({ literal });
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        co_return NetworkMonitor::Destination::local;
    if (host.isEmpty())
        co_return NetworkMonitor::Destination::internet;
    LookupAwaiter lookup(std::move(host), std::move(token));
    const QList<QHostAddress> addresses = co_await lookup;
    co_return NetworkMonitor::destinationOf(addresses);
}

} // namespace NetworkDestination
