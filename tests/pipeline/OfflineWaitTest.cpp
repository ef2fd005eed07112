#include "TranscriptionServiceTestSupport.h"
#include "core/NetworkMonitor.h"
#include "pipeline/OrchestratorFixture.h"
#include "platform/Async.h"
#include "platform/CancellationError.h"
#include "support/FakeNetworkPath.h"
#include "support/HeldDeviceIDKeychain.h"

#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <algorithm>

using namespace std::chrono_literals;

// A dictation sent while the machine has no network waits for it, on the
// network monitor's path, up to the resource time-out of 120 s.

namespace {

const NetworkPath::Update offline { false, false };
const NetworkPath::Update online { true, false };

bool hasLineStarting(const LogCapture &log, const QString &start)
{
    const QStringList lines = log.lines();
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(start); });
}

// The speech-to-text client over the relay stand-in, its network monitor on a
// path the test scripts; the monitor has not heard from the path yet.
class NetworkPathRequestTest : public TranscriptionServiceFixture
{
protected:
    void SetUp() override
    {
        TranscriptionServiceFixture::SetUp();
        TranscriptionService::Dependencies dependencies;
        dependencies.deviceIdentifier = &deviceIdentifier;
        dependencies.networkMonitor = &monitor;
        service = std::make_unique<TranscriptionService>(APIConfiguration(), *dictionary, dependencies);
    }

    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor { path };
};

class OfflineRequestTest : public NetworkPathRequestTest
{
protected:
    void SetUp() override
    {
        NetworkPathRequestTest::SetUp();
        path->sendUpdate(offline);
        ASSERT_FALSE(monitor.isConnected());
    }

    // Starts a request and returns once it waits for the network.
    std::shared_ptr<StartedTask<QString>> startWaiting(CancelToken token = {})
    {
        auto task = start(audioFile(), token);
        EXPECT_TRUE(waitUntil([&]() {
            return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
        }));
        return task;
    }
};

} // namespace

TEST_F(OfflineRequestTest, WaitsWithoutSendingAndSendsOnceTheNetworkComesBack)
{
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("sent after the wait")));
    auto task = startWaiting();

    platform.clock().advanceBy(119s);
    drainEvents();
    EXPECT_FALSE(task->finished);
    EXPECT_TRUE(relay.requests().isEmpty()) << "nothing goes out while there is no network";
    // A path update that changes nothing keeps it waiting.
    path->sendUpdate(offline);
    drainEvents();
    EXPECT_FALSE(task->finished);

    path->sendUpdate(online);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("Sent after the wait. "));
    ASSERT_EQ(relay.requests().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Network is back after 119.0s - sending attempt 1/3")));
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network]")));
    EXPECT_TRUE(reporter().events().isEmpty());
}

TEST_F(OfflineRequestTest, StillOfflineAtTheResourceTimeOutItEndsAsTheOfflineFailure)
{
    auto task = startWaiting();
    platform.clock().advanceBy(120s - 1ms);
    drainEvents();
    EXPECT_FALSE(task->finished) << "the wait lasts the whole resource time-out";

    platform.clock().advanceBy(1ms);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    const auto error = transcriptionErrorOf(task);
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->network());
    EXPECT_EQ(error->network()->kind(), NetworkError::Kind::offline);
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Network] Attempt 1/3 - No internet connection")));
    EXPECT_TRUE(log.contains(QStringLiteral("🚫 [Network] Device is offline - aborting retries (fail fast)")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔴 [Network] FINAL FAILURE after 1 attempts: No internet connection | Type: offline")));
    ASSERT_EQ(reporter().events().size(), 1);
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("⏳ [Network] Retrying")));
}

TEST_F(OfflineRequestTest, ACancelEndsTheWaitAtOnce)
{
    CancelToken token;
    auto task = startWaiting(token);
    token.cancel();
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    EXPECT_THROW(task->rethrow(), CancellationError);
    EXPECT_EQ(platform.clock().pendingCalls(), 0U) << "the time-out is dropped with the wait";

    // The network coming back afterwards sends nothing.
    path->sendUpdate(online);
    drainEvents();
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network] FINAL FAILURE")));
    EXPECT_TRUE(reporter().events().isEmpty());
}

TEST_F(NetworkPathRequestTest, AMonitorThatHasNotHeardFromThePathAsksItBeforeTheFirstSend)
{
    // The path knows the network is down; the monitor was made a moment ago.
    path->current = offline;
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("first words")));
    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
    })) << "the request went out on a guess";
    EXPECT_EQ(path->checks, 1);
    EXPECT_TRUE(relay.requests().isEmpty());

    path->sendUpdate(online);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("First words. "));
    EXPECT_EQ(relay.requests().size(), 1);
}

namespace {

// Fails each send with the next scripted error, on a later turn of the event
// loop as a real connection attempt does, and answers 200 once none is left;
// for the failures loopback cannot produce. Records the URL of every request
// that went out, a send again at once included.
class FailingTransport final : public HttpTransport
{
public:
    QCoro::Task<HttpReply> send(HttpRequest request, CancelToken) override
    {
        sent.append(request.url);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (keptAliveDrops > 0) {
            // Out on a connection kept alive from an earlier request, which
            // the server closed unanswered as it came: the request says
            // whether it goes again at once, on a new connection, where the
            // scripted outcome meets it.
            --keptAliveDrops;
            const bool again = request.resendOnBreak && request.resendOnBreak();
            resends.append(again);
            if (!again)
                throw TransportError(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
            sent.append(request.url);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        if (whileOut)
            whileOut();
        if (onFailure && !failures.isEmpty())
            onFailure();
        if (!failures.isEmpty()) {
            const auto [code, text] = failures.takeFirst();
            throw TransportError(code, text);
        }
        co_return HttpReply { 200, QByteArrayLiteral("{\"text\":\"through at last\"}") };
    }

    QList<std::pair<QNetworkReply::NetworkError, QString>> failures;
    std::function<void()> onFailure;
    // Runs while each request is out, before its outcome.
    std::function<void()> whileOut;
    // How many sends, from the next on, go out first on a kept-alive
    // connection that is dropped; what each was told (go again or not).
    int keptAliveDrops = 0;
    QList<bool> resends;
    QList<QUrl> sent;
};

class LostNetworkTest : public NetworkPathRequestTest
{
protected:
    void SetUp() override
    {
        NetworkPathRequestTest::SetUp();
        useHostLookup({});
        path->sendUpdate(online);
    }

    // Builds the service anew with `lookup` for host names (none: the system's resolver).
    void useHostLookup(NetworkDestination::Lookup lookup)
    {
        TranscriptionService::Dependencies dependencies;
        dependencies.session = transport;
        dependencies.deviceIdentifier = &deviceIdentifier;
        dependencies.networkMonitor = &monitor;
        dependencies.hostLookup = std::move(lookup);
        service = std::make_unique<TranscriptionService>(APIConfiguration(), *dictionary, dependencies);
    }

    std::shared_ptr<FailingTransport> transport = std::make_shared<FailingTransport>();
};

// A resolver that answers a name with `addresses` after `delay` on the
// platform clock, or gives up when its token is cancelled first.
struct SlowResolver
{
    Clock::Duration delay;
    QList<QHostAddress> addresses;
    int started = 0;
    int givenUp = 0;
};

QCoro::Task<QList<QHostAddress>> lookUpSlowly(std::shared_ptr<SlowResolver> resolver, CancelToken token)
{
    ++resolver->started;
    // WORKAROUND: GCC 12 resumed a freed frame when this co_await stood in an
    // if's condition whose branch co_returns; awaited on a line of its own.
    const bool answered = co_await Async::sleepFor(resolver->delay, std::move(token));
    if (!answered)
        ++resolver->givenUp;
    co_return answered ? resolver->addresses : QList<QHostAddress>();
}

const QHostAddress privateRelay(QStringLiteral("10.77.0.2"));
const QHostAddress loopback(QHostAddress::LocalHost);

} // namespace

TEST_F(LostNetworkTest, ASendThatFindsTheNetworkGoneWaitsForItAndGoesAgainWithoutSpendingAnAttempt)
{
    struct Case
    {
        QNetworkReply::NetworkError code;
        QString text;
    };
    // What Qt reports when the route has gone, and when the name server cannot be reached.
    const QList<Case> cases { { QNetworkReply::UnknownNetworkError, QStringLiteral("Network unreachable") },
        { QNetworkReply::HostNotFoundError, QStringLiteral("Host relay.example not found") } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        log.clear();
        transport->sent.clear();
        path->sendUpdate(online);
        transport->failures = { { c.code, c.text } };
        // The link goes down as the request goes out: the system knows, the
        // monitor has not heard yet.
        transport->onFailure = [&]() { path->current = offline; };

        auto task = start(audioFile());
        ASSERT_TRUE(waitUntil([&]() {
            return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
        }));
        EXPECT_TRUE(log.contains(QStringLiteral("🟡 [Network] Attempt 1/3 found no network (") + c.text
            + QStringLiteral(") - it goes again once the network is back")));
        EXPECT_FALSE(monitor.isConnected()) << "the monitor looked again";

        platform.clock().advanceBy(30s);
        drainEvents();
        EXPECT_FALSE(task->finished);
        EXPECT_EQ(transport->sent.size(), 1);

        path->sendUpdate(online);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
        task->rethrow();
        EXPECT_EQ(task->value, QStringLiteral("Through at last. "));
        ASSERT_EQ(transport->sent.size(), 2);
        EXPECT_EQ(transport->sent.at(1), transport->sent.at(0)) << "the same attempt, on the same route";
        EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Network is back after 30.0s - sending attempt 1/3")));
        EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network]")));
        EXPECT_TRUE(reporter().breadcrumbs().isEmpty());
        EXPECT_TRUE(reporter().events().isEmpty());
    }
}

// A request sent again at once after its kept-alive connection was dropped,
// whose second send finds the network gone; the network comes back within
// the attempt, and the attempt's next send meets a dropped kept-alive
// connection too. The attempt has had its one send again at once: that send
// fails the attempt, and the next attempt goes direct after the pause.
TEST_F(LostNetworkTest, AnAttemptSendsAgainAtOnceOnceWhateverTheNetworkDoesInBetween)
{
    transport->keptAliveDrops = 2;
    transport->failures = { { QNetworkReply::UnknownNetworkError, QStringLiteral("Network unreachable") } };
    transport->onFailure = [&]() { path->current = offline; };
    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
    }));
    EXPECT_EQ(transport->sent.size(), 2) << "the request and its send again at once";

    path->sendUpdate(online);
    const QString pause = QStringLiteral("⏳ [Network] Retrying in 1.5s...");
    ASSERT_TRUE(waitUntil([&]() { return task->finished || log.contains(pause); }));
    EXPECT_EQ(transport->resends, (QList<bool> { true, false }));
    EXPECT_EQ(transport->sent.size(), 3) << "sent again a second time within the attempt";
    EXPECT_EQ(
        log.count(QStringLiteral(
            "🟡 [Network] Connection closed before an answer - attempt 1/3 goes again at once on a new connection")),
        1);
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Network] Attempt 1/3 - Connection failed. Check your internet.")));

    platform.clock().advanceBy(1500ms);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("Through at last. "));
    ASSERT_EQ(transport->sent.size(), 4);
    EXPECT_EQ(transport->sent.at(2), transport->sent.at(0));
    EXPECT_EQ(transport->sent.at(3).port(), relay.port(Route::direct)) << "the second attempt goes direct";
}

TEST_F(LostNetworkTest, TheNetworkStillGoneAtTheResourceTimeOutEndsAsOfflineAfterOneAttempt)
{
    transport->failures = { { QNetworkReply::UnknownNetworkError, QStringLiteral("Network unreachable") } };
    transport->onFailure = [&]() { path->current = offline; };
    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
    }));
    // The wait and the failed send share the attempt's 120 s.
    platform.clock().advanceBy(120s);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    const auto error = transcriptionErrorOf(task);
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->network());
    EXPECT_EQ(error->network()->kind(), NetworkError::Kind::offline);
    EXPECT_EQ(transport->sent.size(), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔴 [Network] FINAL FAILURE after 1 attempts: No internet connection | Type: offline")));
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("⏳ [Network] Retrying")));
}

TEST_F(LostNetworkTest, AFailureWhileTheNetworkIsThereSpendsTheAttemptAsBefore)
{
    // The path stays up: the failure is the destination's, not the network's.
    transport->failures = { { QNetworkReply::UnknownNetworkError, QStringLiteral("Network unreachable") } };
    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("⏳ [Network] Retrying in 1.5s...")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Network] Attempt 1/3 - Connection failed. Check your internet.")));
    EXPECT_EQ(path->checks, 1) << "the failure made the monitor look";
    platform.clock().advanceBy(2s);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(transport->sent.size(), 2);
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("⏳ [Network] No network")));
}

TEST_F(LostNetworkTest, WithoutARouteToTheInternetALocalRelayIsSentToAndAnyOtherWaits)
{
    struct Case
    {
        QString base;
        bool waits;
    };
    const QList<Case> cases {
        { QStringLiteral("http://127.0.0.1:8080"), false },
        { QStringLiteral("http://localhost:8080"), false },
        { QStringLiteral("https://192.168.7.7"), false },
        { QStringLiteral("https://10.1.2.3:8443"), false },
        { QStringLiteral("https://[fd00::7]"), false },
        { QStringLiteral("https://[fe80::1]"), false },
        { QStringLiteral("https://203.0.113.10"), true },
        { QStringLiteral("https://[2001:db8::10]"), true },
    };
    // Every local network is there; the internet is not.
    const NetworkPath::Update localOnly { false, false,
        { loopback, QHostAddress(QStringLiteral("::1")), QHostAddress(QStringLiteral("192.168.7.7")),
            QHostAddress(QStringLiteral("10.1.2.3")), QHostAddress(QStringLiteral("fd00::7")),
            QHostAddress(QStringLiteral("fe80::1")) } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        log.clear();
        transport->sent.clear();
        platform.defaults().setString(QStringLiteral("relayFrontDoorBaseURL"), c.base);
        path->sendUpdate(localOnly);

        auto task = start(audioFile());
        if (c.waits) {
            ASSERT_TRUE(waitUntil([&]() {
                return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
            }));
            drainEvents();
            EXPECT_TRUE(transport->sent.isEmpty());
            path->sendUpdate(online);
        }
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
        task->rethrow();
        ASSERT_EQ(transport->sent.size(), 1);
        EXPECT_EQ(transport->sent.first().toString(), c.base + QStringLiteral("/v1/transcribe"));
        EXPECT_EQ(hasLineStarting(log, QStringLiteral("⏳ [Network] No network")), c.waits);
    }
}

TEST_F(LostNetworkTest, ALocalRelayWhoseLinkIsGoneWaitsForItsAddressNotForTheInternet)
{
    platform.defaults().setString(QStringLiteral("relayFrontDoorBaseURL"), QStringLiteral("https://10.77.0.2:8443"));
    // The loopback is still up; the relay's network went with its link.
    path->sendUpdate({ false, false, { loopback } });
    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
    }));
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🌐 [Network] No internet, but")));
    EXPECT_EQ(path->followed, QList<QHostAddress> { privateRelay });
    platform.clock().advanceBy(20s);
    drainEvents();
    EXPECT_TRUE(transport->sent.isEmpty());

    // The link comes back, still without a way to the internet.
    path->sendUpdate({ false, false, { loopback, privateRelay } });
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(transport->sent.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Network is back after 20.0s - sending attempt 1/3")));
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_TRUE(path->followed.isEmpty()) << "nothing waits any more";
}

TEST_F(LostNetworkTest, ALocalRelayIsWaitedForInEveryOutageNotOnlyTheFirst)
{
    platform.defaults().setString(QStringLiteral("relayFrontDoorBaseURL"), QStringLiteral("https://10.77.0.2:8443"));
    path->sendUpdate({ false, false, { loopback, privateRelay } });
    for (int outage = 1; outage <= 3; ++outage) {
        SCOPED_TRACE(outage);
        // The link goes: with nobody following the relay and the internet
        // gone already, the path has nothing new to report.
        path->current = NetworkPath::Update { false, false, { loopback } };
        auto task = start(audioFile());
        ASSERT_TRUE(waitUntil([&]() {
            return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
        }));
        log.clear();
        EXPECT_EQ(path->followed, QList<QHostAddress> { privateRelay });

        path->sendUpdate({ false, false, { loopback, privateRelay } });
        ASSERT_TRUE(waitUntil([&]() { return task->finished; })) << "the relay's link came back unheard";
        task->rethrow();
        EXPECT_EQ(transport->sent.size(), outage);
        EXPECT_TRUE(path->followed.isEmpty());
    }
}

TEST_F(LostNetworkTest, NetworkUnreachableForALocalRelayWaitsForItsAddressAndGoesAgainWithoutSpendingAnAttempt)
{
    platform.defaults().setString(QStringLiteral("relayFrontDoorBaseURL"), QStringLiteral("https://10.77.0.2:8443"));
    path->sendUpdate({ false, false, { loopback, privateRelay } });
    transport->failures = { { QNetworkReply::UnknownNetworkError, QStringLiteral("Network unreachable") } };
    // The link goes down as the request goes out.
    transport->onFailure = [&]() { path->current = NetworkPath::Update { false, false, { loopback } }; };

    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
    }));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🌐 [Network] No internet, but 10.77.0.2 is on this machine or its local network - sending attempt 1/3")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🟡 [Network] Attempt 1/3 found no network (Network unreachable) - it goes again once the network is back")));
    platform.clock().advanceBy(45s);
    drainEvents();
    EXPECT_EQ(transport->sent.size(), 1);

    path->sendUpdate({ false, false, { loopback, privateRelay } });
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("Through at last. "));
    ASSERT_EQ(transport->sent.size(), 2);
    EXPECT_EQ(transport->sent.at(1), transport->sent.at(0));
    EXPECT_TRUE(log.contains(QStringLiteral("🌐 [Network] Network is back after 45.0s - sending attempt 1/3")));
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network]")));
}

TEST_F(LostNetworkTest, TheLookUpOfTheRelaysNameCountsAgainstTheResourceTimeOut)
{
    platform.defaults().setString(
        QStringLiteral("relayFrontDoorBaseURL"), QStringLiteral("https://relay.example.test:8443"));
    path->sendUpdate({ false, false, { loopback } });

    // The name server answers after 30 s: the wait has what is left.
    auto slow = std::make_shared<SlowResolver>(SlowResolver { 30s, { privateRelay } });
    useHostLookup([slow](QString, CancelToken token) { return lookUpSlowly(slow, std::move(token)); });
    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() { return slow->started == 1; }));
    platform.clock().advanceBy(30s);
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 90s)"));
    }));
    path->sendUpdate({ false, false, { loopback, privateRelay } });
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(transport->sent.size(), 1);

    // It never answers: the request ends as offline at the resource time-out.
    log.clear();
    transport->sent.clear();
    auto silent = std::make_shared<SlowResolver>(SlowResolver { std::chrono::hours(24), {} });
    useHostLookup([silent](QString, CancelToken token) { return lookUpSlowly(silent, std::move(token)); });
    task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() { return silent->started == 1; }));
    platform.clock().advanceBy(120s - 1ms);
    drainEvents();
    EXPECT_FALSE(task->finished);
    platform.clock().advanceBy(1ms);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    const auto error = transcriptionErrorOf(task);
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->network());
    EXPECT_EQ(error->network()->kind(), NetworkError::Kind::offline);
    EXPECT_EQ(silent->givenUp, 1) << "the look-up is given up";
    EXPECT_TRUE(transport->sent.isEmpty());
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("⏳ [Network] No network")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔴 [Network] FINAL FAILURE after 1 attempts: No internet connection | Type: offline")));
}

// A gate closed before the request goes out, as a deletion closes the retry
// of its dictation, ends the call at once, whatever it waits for, and nothing
// is sent once that comes.
TEST_F(LostNetworkTest, AGateClosedBeforeTheRequestGoesOutEndsTheCallAndNothingIsSent)
{
    enum class Wait { deviceIdentifier, network, pauseBetweenAttempts };
    // A locked keyring: the first request waits for the device identifier.
    const auto keychain = std::make_shared<HeldDeviceIDKeychain>();
    const ScopedService<Keychain> keychainScope(keychain);
    keychain->hold();
    for (const auto &[name, wait] :
        { std::pair { "the device identifier", Wait::deviceIdentifier }, std::pair { "the network", Wait::network },
            std::pair { "the pause between attempts", Wait::pauseBetweenAttempts } }) {
        SCOPED_TRACE(name);
        log.clear();
        transport->sent.clear();
        transport->failures.clear();
        QString waiting = QStringLiteral("🔵 Groq: Starting transcription with Whisper v3 Turbo...");
        if (wait == Wait::network) {
            path->sendUpdate(offline);
            waiting = QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)");
        } else if (wait == Wait::pauseBetweenAttempts) {
            transport->failures = { { QNetworkReply::UnknownNetworkError, QStringLiteral("Network unreachable") } };
            waiting = QStringLiteral("⏳ [Network] Retrying in 1.5s...");
        }
        const SendGate gate;
        auto task = start(audioFile(), {}, gate);
        ASSERT_TRUE(waitUntil([&]() { return log.contains(waiting); }));
        drainEvents();
        ASSERT_FALSE(task->finished) << "it waits";
        const qsizetype sent = transport->sent.size();

        EXPECT_TRUE(gate.close()) << "nothing was out";
        // What it waited for comes.
        keychain->release();
        path->sendUpdate(online);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
        EXPECT_THROW(task->rethrow(), CancellationError);
        platform.clock().advanceBy(5s);
        drainEvents();
        EXPECT_EQ(transport->sent.size(), sent) << "sent after the gate closed";
        EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network] FINAL FAILURE")));
    }
}

// A gate closed while a request is out does not cut it off: its answer is
// delivered; its failure ends the call there, without another attempt.
TEST_F(LostNetworkTest, AGateClosedWhileARequestIsOutLetsItFinishAndSendsNothingMore)
{
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "the request fails" : "the request is answered");
        log.clear();
        transport->sent.clear();
        transport->failures.clear();
        if (fails)
            transport->failures = { { QNetworkReply::UnknownNetworkError, QStringLiteral("Network unreachable") } };
        const SendGate gate;
        std::optional<bool> closedWithNothingOut;
        transport->whileOut = [&]() { closedWithNothingOut = gate.close(); };
        auto task = start(audioFile(), {}, gate);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
        transport->whileOut = nullptr;

        EXPECT_EQ(closedWithNothingOut, false) << "a request was out";
        if (fails) {
            EXPECT_THROW(task->rethrow(), CancellationError);
        } else {
            task->rethrow();
            EXPECT_EQ(task->value, QStringLiteral("Through at last. "));
        }
        platform.clock().advanceBy(5s);
        drainEvents();
        EXPECT_EQ(transport->sent.size(), 1);
        EXPECT_FALSE(hasLineStarting(log, QStringLiteral("⏳ [Network] Retrying")));
    }
}

namespace {

// A whole dictation through the real speech-to-text client while offline.
class OfflineDictationTest : public OrchestratorFixture
{
protected:
    void SetUp() override
    {
        OrchestratorFixture::SetUp();
        relay.pointDefaultsAt(platform.defaults());
        platform.defaults().setString(
            QStringLiteral("openAIAPIOrigin"), openAI.baseURL(RelayStandIn::Route::frontDoor));
        TranscriptionService::Dependencies serviceDependencies;
        serviceDependencies.deviceIdentifier = &deviceIdentifier;
        serviceDependencies.networkMonitor = &monitor;
        // A key is stored: the OpenAI route is taken once its model is chosen.
        APIConfiguration configuration;
        configuration.openAIAPIKey = QStringLiteral("sk-test-key");
        dependencies.transcriptionService
            = std::make_shared<TranscriptionService>(configuration, dictionary, serviceDependencies);
        build();
        path->sendUpdate(offline);
    }

    void dictateUntilTheWait()
    {
        startRecording();
        advance(1.0);
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitUntil([&]() {
            return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
        }));
    }

    ScopedService<Keychain> keychain { std::make_shared<FakeKeychain>() };
    RelayStandIn relay;
    RelayStandIn openAI; // its front door plays the OpenAI API origin
    DictionaryService dictionary;
    DeviceIdentifier deviceIdentifier;
    std::shared_ptr<FakeNetworkPath> path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor { path };
};

} // namespace

TEST_F(OfflineDictationTest, StaysInTranscribingWhileOfflineAndDeliversWhenTheNetworkComesBack)
{
    relay.enqueue(RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("hello again")));
    dictateUntilTheWait();

    platform.clock().advanceBy(90s);
    drainEvents();
    EXPECT_TRUE(orchestrator().isProcessingTranscription());
    EXPECT_TRUE(state->isTranscribing());
    EXPECT_TRUE(indicatorShown());
    EXPECT_EQ(transcribingStateChanges(), QList<bool> { true });
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(entries().isEmpty());

    path->sendUpdate(online);
    ASSERT_TRUE(waitForTasks());
    ASSERT_EQ(relay.requests().size(), 1);
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().status(), TranscriptionStatus::success);
    EXPECT_EQ(insertion->inserted.size(), 1);
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, false }));
}

TEST_F(OfflineDictationTest, TheCancelKeyStillCancelsWhileItWaits)
{
    dictateUntilTheWait();
    orchestrator().cancelTranscription();
    EXPECT_TRUE(orchestrator().isProcessingTranscription()) << "the first press only asks for confirmation";
    orchestrator().cancelTranscription();
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
    EXPECT_FALSE(state->isTranscribing());
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_cancel"));
    ASSERT_TRUE(waitForTasks());

    path->sendUpdate(online);
    drainEvents();
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_FALSE(hasLineStarting(log, QStringLiteral("🔴 [Network] FINAL FAILURE")));
}

// A failed dictation retried while its audio cannot go out yet, and deleted
// meanwhile as the pages delete it: the retry ends at once, the deletion goes
// at once, and nothing reaches the relay once the network is back or the
// pause is over. Given back, as an undo gives it, the entry still has its
// audio, and a retry completes it.
TEST_F(OfflineDictationTest, ARetryThatHasSentNothingEndsAtOnceWhenItsEntryIsDeleted)
{
    enum class Wait { network, pauseBetweenAttempts };
    relay.setDefaultResponse(
        RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("words that were said")));
    relay.setDefaultResponse(
        RelayStandIn::Route::direct, RelayStandIn::Response::transcript(QStringLiteral("words that were said")));
    for (const auto &[name, wait] : { std::pair { "waiting for the network", Wait::network },
             std::pair { "between attempts", Wait::pauseBetweenAttempts } }) {
        SCOPED_TRACE(name);
        log.clear();
        notifications().clear();
        const QString audio = audioFile(QStringLiteral("kept.m4a"));
        const TranscriptionEntry entry = failedEntry(audio);
        const QString id = entry.id().toString(QUuid::WithoutBraces);
        QString waiting = QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)");
        if (wait == Wait::pauseBetweenAttempts) {
            path->sendUpdate(online);
            // The front door refuses: the next attempt, 1.5 s later, would go direct.
            relay.setRefusing(RelayStandIn::Route::frontDoor, true);
            waiting = QStringLiteral("⏳ [Network] Retrying in 1.5s...");
        }
        const qsizetype requests = relay.requests().size();
        const qsizetype stateChanges = transcribingStateChanges().size();
        auto task = startTask<bool>([this, entry]() -> QCoro::Task<bool> {
            co_await orchestrator().retryTranscription(entry);
            co_return true;
        });
        ASSERT_TRUE(waitUntil([&]() { return log.contains(waiting); }));
        EXPECT_TRUE(state->isTranscribing());

        bool deletedAtOnce = false;
        ASSERT_TRUE(orchestrator().deleteAfterRetry(
            entry.id(), [&]() { return deletedAtOnce = history->deleteEntry(entry.id(), false); }));
        EXPECT_TRUE(deletedAtOnce) << "the deletion waited for the retry";
        EXPECT_FALSE(orchestrator().isRetrying(entry.id()));
        EXPECT_FALSE(orchestrator().isDeletionWaiting(entry.id()));
        EXPECT_FALSE(state->isTranscribing()) << "nothing is shown for it any more";
        EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));

        // The network is back, the pause over.
        relay.setRefusing(RelayStandIn::Route::frontDoor, false);
        path->sendUpdate(online);
        platform.clock().advanceBy(5s);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
        drainEvents();
        EXPECT_EQ(relay.requests().size(), requests) << "the deleted dictation's audio went out";
        EXPECT_FALSE(history->getEntry(entry.id()));
        EXPECT_TRUE(notifications().posted().isEmpty()) << notifications().titles().join(' ').toStdString();
        EXPECT_FALSE(insertion->fallback.has_value());
        EXPECT_EQ(transcribingStateChanges().mid(stateChanges), (QList<bool> { true, false }));
        EXPECT_TRUE(log.contains(QStringLiteral("🔵 Retry not sent, the entry is deleted: ") + id));
        EXPECT_FALSE(log.contains(QStringLiteral("🟡 Deletion waits for the retry of entry: ") + id));
        EXPECT_TRUE(QFileInfo::exists(audio)) << "kept for the undo";

        ASSERT_TRUE(history->save(entry));
        auto again = startTask<bool>([this, entry]() -> QCoro::Task<bool> {
            co_await orchestrator().retryTranscription(entry);
            co_return true;
        });
        ASSERT_TRUE(waitUntil([&]() { return again->finished; }));
        EXPECT_EQ(relay.requests().size(), requests + 1);
        ASSERT_TRUE(history->getEntry(entry.id()));
        EXPECT_EQ(history->getEntry(entry.id())->status(), TranscriptionStatus::success);
        history->deleteAll();
    }
}

// Two retries show the transcribing state, and the one that waits for the
// network is deleted: it ends, but the state stays with the other, whose
// request is out, until that one ends as well.
TEST_F(OfflineDictationTest, DeletingAWaitingRetryLeavesTheTranscribingStateToAnotherThatRuns)
{
    path->sendUpdate(online);
    RelayStandIn::Response held = RelayStandIn::Response::transcript(QStringLiteral("words that were said"));
    held.held = true;
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, held);
    const TranscriptionEntry running = failedEntry(audioFile(QStringLiteral("running.m4a")));
    const TranscriptionEntry deleted = failedEntry(audioFile(QStringLiteral("deleted.m4a")));
    const auto retry = [this](const TranscriptionEntry &entry) {
        return startTask<bool>([this, entry]() -> QCoro::Task<bool> {
            co_await orchestrator().retryTranscription(entry);
            co_return true;
        });
    };
    auto first = retry(running);
    ASSERT_TRUE(relay.waitForRequests(1));
    path->sendUpdate(offline);
    auto second = retry(deleted);
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
    }));
    ASSERT_EQ(transcribingStateChanges(), (QList<bool> { true, true }));

    ASSERT_TRUE(
        orchestrator().deleteAfterRetry(deleted.id(), [&]() { return history->deleteEntry(deleted.id(), false); }));
    EXPECT_FALSE(orchestrator().isRetrying(deleted.id()));
    ASSERT_TRUE(waitUntil([&]() { return second->finished; }));
    EXPECT_TRUE(state->isTranscribing()) << "the other retry still runs";
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, true }));

    path->sendUpdate(online);
    relay.releaseHeld();
    ASSERT_TRUE(waitUntil([&]() { return first->finished; }));
    EXPECT_FALSE(state->isTranscribing());
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, true, false }));
    ASSERT_TRUE(history->getEntry(running.id()));
    EXPECT_EQ(history->getEntry(running.id())->status(), TranscriptionStatus::success);
    EXPECT_EQ(relay.requests().size(), 1) << "nothing of the deleted dictation went out";
}

// Deleted while its request is out: the deletion waits for that request,
// which is let finish, also when the program quits meanwhile. Its connection
// then breaks, and nothing more is sent, on any route: not another attempt,
// not the fallback from OpenAI to the relay, and not the whole request again
// by the network library, as Qt would. The entry goes as it was, and nothing
// is said of it.
TEST_F(OfflineDictationTest, ADeletionWhileTheRetrysRequestIsOutWaitsForItAndNothingMoreIsSent)
{
    path->sendUpdate(online);
    // The route takes the request and breaks its connection when the test lets it.
    RelayStandIn::Response broken = RelayStandIn::Response::closed();
    broken.held = true;
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, broken);
    openAI.setDefaultResponse(RelayStandIn::Route::frontDoor, broken);
    relay.setDefaultResponse(
        RelayStandIn::Route::direct, RelayStandIn::Response::transcript(QStringLiteral("words that were said")));
    for (const bool throughOpenAI : { false, true }) {
        platform.defaults().setString(QStringLiteral("selectedTranscriptionModel"),
            throughOpenAI ? QStringLiteral("whisper-1") : QStringLiteral("whisper-large-v3-turbo"));
        RelayStandIn &taking = throughOpenAI ? openAI : relay;
        for (const bool quit : { false, true }) {
            SCOPED_TRACE(std::string(throughOpenAI ? "through OpenAI, " : "through the relay, ")
                + (quit ? "the program quits while the deletion waits" : "the deletion waits"));
            log.clear();
            notifications().clear();
            const QString audio = audioFile(QStringLiteral("kept.m4a"));
            const TranscriptionEntry entry = failedEntry(audio);
            const QString id = entry.id().toString(QUuid::WithoutBraces);
            const auto counts = [&]() {
                return QList<int> { relay.connections(RelayStandIn::Route::frontDoor),
                    relay.connections(RelayStandIn::Route::direct),
                    openAI.connections(RelayStandIn::Route::frontDoor) };
            };
            const QList<int> before = counts();
            const qsizetype requests = taking.requests().size();
            auto task = startTask<bool>([this, entry]() -> QCoro::Task<bool> {
                co_await orchestrator().retryTranscription(entry);
                co_return true;
            });
            ASSERT_TRUE(taking.waitForRequests(requests + 1));

            bool deleted = false;
            ASSERT_TRUE(orchestrator().deleteAfterRetry(
                entry.id(), [&]() { return deleted = history->deleteEntry(entry.id(), true); }));
            EXPECT_FALSE(deleted) << "its request is out: the deletion waits for it";
            EXPECT_TRUE(orchestrator().isDeletionWaiting(entry.id()));
            EXPECT_TRUE(log.contains(QStringLiteral("🟡 Deletion waits for the retry of entry: ") + id));
            if (quit) {
                orchestrator().runDeletionsAfterRetry();
                EXPECT_FALSE(history->getEntry(entry.id())) << "the quit deletes it";
            }
            // The connection breaks; whatever is sent after it breaks too.
            ASSERT_TRUE(waitUntil([&]() {
                relay.releaseHeld();
                openAI.releaseHeld();
                return task->finished;
            }));
            platform.clock().advanceBy(5s);
            ASSERT_TRUE(relay.waitUntilConnectionsClosed());
            ASSERT_TRUE(openAI.waitUntilConnectionsClosed());
            drainEvents();

            // Connections rather than requests: a request sent again and cut
            // off before it has all come is counted too.
            QList<int> made = counts();
            for (qsizetype i = 0; i < made.size(); ++i)
                made[i] -= before[i];
            EXPECT_EQ(made, throughOpenAI ? (QList<int> { 0, 0, 1 }) : (QList<int> { 1, 0, 0 }))
                << "connections to the relay's front door, its direct route and OpenAI";
            EXPECT_EQ(taking.requests().size(), requests + 1) << "the audio went out more than once";
            EXPECT_NE(deleted, quit) << "deleted once, by the deletion or by the quit";
            EXPECT_FALSE(history->getEntry(entry.id()));
            EXPECT_FALSE(QFileInfo::exists(audio));
            EXPECT_FALSE(hasLineStarting(log, QStringLiteral("⏳ [Network] Retrying")));
            EXPECT_TRUE(notifications().posted().isEmpty()) << notifications().titles().join(' ').toStdString();
            EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
            if (!quit) {
                EXPECT_TRUE(
                    log.contains(QStringLiteral("🔵 Retry stopped after its request, the entry is deleted: ") + id));
            }
        }
    }
}
