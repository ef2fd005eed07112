/*
 * Tests TranscriptionService's request retry loop against a relay with a front-door and a direct
 * route, or against a scripted transport. A failing network attempt is retried up to three
 * attempts in all, with a 1.5 s pause and then a 2.25 s pause, and after a front-door failure the
 * next attempt goes to the direct route. HTTP error statuses, oversized replies and malformed
 * bodies end at once without a retry. Pauses and time-outs run on the platform's fake clock while
 * sockets run in real time, so each test waits for a log line before advancing the clock. Log
 * lines, crash-reporter breadcrumbs and events are checked as results.
 */
#include "TranscriptionServiceTestSupport.h"
#include "core/NetworkMonitor.h"
#include "platform/CancellationError.h"
#include "platform/JsonCoding.h"
#include "support/FakeNetworkPath.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQueue>
#include <QThread>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Matches by prefix, so lines whose tail varies, such as an error type code, can still be found;
// an empty log gives false.
bool hasLine(const LogCapture &log, const QString &start)
{
    for (const QString &line : log.lines()) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

// A transport that fails each attempt with the next scripted error and records
// every request it was handed; for the faults loopback cannot produce.
class ScriptedTransport final : public HttpTransport
{
public:
    // Records the request before anything else so that failed attempts are counted in sent too;
    // onSend runs before the failure is thrown, letting a test change state at the very moment of
    // sending. Once the failure queue is empty every send succeeds at once with the fixed
    // transcript body.
    QCoro::Task<HttpReply> send(HttpRequest request, CancelToken) override
    {
        sent.append(request);
        if (onSend)
            onSend();
        if (!failures.isEmpty())
            throw TransportError(failures.dequeue(), QStringLiteral("scripted failure"));
        co_return HttpReply { 200, QByteArrayLiteral("{\"text\":\"scripted\"}") };
    }

    // Dequeued one per send; the error for each failing attempt in order.
    QQueue<QNetworkReply::NetworkError> failures;
    QList<HttpRequest> sent;
    // Optional hook, called on each send before any failure is thrown.
    std::function<void()> onSend;
};

class TranscriptionRetryTest : public TranscriptionServiceFixture
{
protected:
    // Sends through a scripted transport whose first attempt fails with `failure`.
    std::shared_ptr<ScriptedTransport> useScriptedTransport(
        QNetworkReply::NetworkError failure, const QString &apiKey = {})
    {
        // Queues only one failure, so the first attempt fails and every later send succeeds.
        auto transport = std::make_shared<ScriptedTransport>();
        transport->failures.enqueue(failure);
        TranscriptionService::Dependencies dependencies;
        dependencies.session = transport;
        dependencies.deviceIdentifier = &deviceIdentifier;
        APIConfiguration configuration;
        configuration.openAIAPIKey = apiKey;
        // Replaces the fixture's service, so the rest of the test sends only through this
        // transport.
        service = std::make_unique<TranscriptionService>(configuration, *dictionary, dependencies);
        return transport;
    }
};

} // namespace

TEST_F(TranscriptionRetryTest, StalledFrontDoorTimesOutAndTheNextAttemptGoesDirectAfterThePause)
{
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::stall());
    relay.enqueue(Route::direct, RelayStandIn::Response::transcript(QStringLiteral("second try")));
    auto task = start(audioFile());

    // Waits until the front door holds the request; advancing the clock earlier would start no
    // time-out.
    ASSERT_TRUE(relay.waitForRequests(1));
    // The time-out waits for the next bytes, and the stalled headers may reach
    // the client after any given advance; so the clock moves on to each
    // time-out until the attempt gives up, and not past it into the pause.
    ASSERT_TRUE(
        advanceClockUntil(platform.clock(), [&]() { return hasLine(log, QStringLiteral("🔴 [Network] Attempt 1/3")); }));
    // The first pause has begun only once its retry line is logged, so the clock moves only after
    // this.
    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("⏳ [Network] Retrying in 1.5s...")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Network] Attempt 1/3 - Taking too long. Check your connection.")));
    EXPECT_TRUE(
        hasLine(log, QStringLiteral("🟡 [Network] Front door failed - next attempt goes direct to 127.0.0.1")));

    // The pause is the earliest call on the fake clock; 1 ms before its end it is still pending.
    platform.clock().advanceBy(1499ms);
    // 1499 ms into the 1500 ms pause, the pause's own deadline must be the one left, 1 ms ahead.
    EXPECT_EQ(platform.clock().nextDeadline(), platform.clock().now() + 1ms) << "the pause ended early";
    // Lets any attempt started too early reach the relay before the request count is read.
    drainEvents();
    EXPECT_EQ(relay.requests().size(), 1) << "no attempt before the pause is over";
    platform.clock().advanceBy(1ms);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("Second try. "));

    // The retry resends the same path, body and listed headers; only the route changes.
    ASSERT_EQ(relay.requests().size(), 2);
    const RelayStandIn::Request first = relay.requests().at(0);
    const RelayStandIn::Request second = relay.requests().at(1);
    EXPECT_EQ(second.route, Route::direct);
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(second.body, first.body);
    for (const char *name : { "X-Device-ID", "X-Audio-Duration", "Content-Type" })
        EXPECT_EQ(second.header(name), first.header(name)) << name;
    // One breadcrumb per failed attempt, and no event because the dictation succeeded in the end.
    ASSERT_EQ(reporter().breadcrumbs().size(), 1);
    const CrashReporter::Breadcrumb crumb = reporter().breadcrumbs().first();
    EXPECT_EQ(crumb.category, QStringLiteral("network"));
    EXPECT_EQ(crumb.level, CrashReporter::Level::warning);
    EXPECT_EQ(crumb.message, QStringLiteral("Network error: Taking too long. Check your connection."));
    EXPECT_EQ(crumb.data.value(QStringLiteral("error_type")), QStringLiteral("timeout"));
    EXPECT_EQ(crumb.data.value(QStringLiteral("should_retry")), true);
    EXPECT_EQ(crumb.data.value(QStringLiteral("attempt")), 1);
    EXPECT_TRUE(reporter().events().isEmpty());
}

TEST_F(TranscriptionRetryTest, RefusedConnectionsGiveThreeAttemptsTwoPausesAndTheConnectionError)
{
    relay.setRefusing(Route::frontDoor, true);
    relay.setRefusing(Route::direct, true);
    auto task = start(audioFile());

    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("⏳ [Network] Retrying in 1.5s...")); }));
    // The second attempt must not start before the first pause ends.
    EXPECT_FALSE(hasLine(log, QStringLiteral("🔴 [Network] Attempt 2/3")));
    platform.clock().advanceBy(1500ms);
    // The log shows the 2.25 s pause as "2.2s"; the deadline check below confirms the exact
    // length.
    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("⏳ [Network] Retrying in 2.2s...")); }));
    EXPECT_TRUE(hasLine(log, QStringLiteral("🔴 [Network] Attempt 2/3 - Connection failed. Check your internet.")));
    platform.clock().advanceBy(2249ms);
    // 2249 ms in, 1 ms of the second pause is left: 2249 + 1 = 2250 ms.
    EXPECT_EQ(platform.clock().nextDeadline(), platform.clock().now() + 1ms) << "the second pause is 2.25 s";
    drainEvents();
    EXPECT_FALSE(hasLine(log, QStringLiteral("🔴 [Network] Attempt 3/3"))) << "the second pause is 2.25 s";
    platform.clock().advanceBy(1ms);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));

    {
        const auto error = transcriptionErrorOf(task);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::networkError);
        EXPECT_EQ(error->errorDescription(), QStringLiteral("Connection failed. Check your internet."));
    }
    // Each of the three attempts logs its failure exactly once.
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(
            log.count(
                QStringLiteral("🔴 [Network] Attempt %1/3 - Connection failed. Check your internet.").arg(attempt)),
            1);
    // No fourth attempt and no third pause: three attempts is the limit.
    EXPECT_FALSE(hasLine(log, QStringLiteral("🔴 [Network] Attempt 4")));
    EXPECT_FALSE(log.contains(QStringLiteral("⏳ [Network] Retrying in 3.4s...")));
    // Matched by prefix because the type's code after "unknown(" is not fixed here.
    EXPECT_TRUE(hasLine(log,
        QStringLiteral("🔴 [Network] FINAL FAILURE after 3 attempts: Connection failed. Check "
                       "your internet. | Type: unknown(")));
    // Three breadcrumbs, one per attempt, but only one event for the final failure.
    EXPECT_EQ(reporter().breadcrumbs().size(), 3);
    ASSERT_EQ(reporter().events().size(), 1);
    const CrashReporter::Event event = reporter().events().first();
    EXPECT_EQ(event.message, QStringLiteral("Network request failed: Connection failed. Check your internet."));
    const QVariantMap context = event.contexts.value(QStringLiteral("network_failure"));
    EXPECT_EQ(context.value(QStringLiteral("retry_attempts")), 3);
    // The event's timeout is reported as a double, 120.0.
    EXPECT_EQ(context.value(QStringLiteral("timeout")), 120.0);
    EXPECT_EQ(context.value(QStringLiteral("user_message")), QStringLiteral("Connection failed. Check your internet."));
}

TEST_F(TranscriptionRetryTest, ErrorStatusesAreRepliesThatAreNotRetried)
{
    // A 503 is a reply, not a network failure: it becomes an apiError carrying the status and the
    // raw body, and is sent only once.
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(503, QByteArrayLiteral("{\"error\":\"overloaded\"}")));
    auto task = run(audioFile());
    {
        const auto error = transcriptionErrorOf(task);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::apiError);
        EXPECT_EQ(error->statusCode(), 503);
        EXPECT_EQ(error->message(), QStringLiteral("{\"error\":\"overloaded\"}"));
    }
    EXPECT_EQ(relay.requests().size(), 1);
    // Breadcrumbs are written only for network failures, so an error status leaves none.
    EXPECT_TRUE(reporter().breadcrumbs().isEmpty());
    ASSERT_EQ(reporter().events().size(), 1);
    const CrashReporter::Event event = reporter().events().first();
    EXPECT_EQ(event.message, QStringLiteral("Transcription API error"));
    const QVariantMap context = event.contexts.value(QStringLiteral("transcription_error"));
    EXPECT_EQ(context.value(QStringLiteral("provider")), QStringLiteral("Groq"));
    EXPECT_EQ(context.value(QStringLiteral("status_code")), 503);
    EXPECT_EQ(context.value(QStringLiteral("error_message")), QStringLiteral("{\"error\":\"overloaded\"}"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [API] Groq error (HTTP 503): {\"error\":\"overloaded\"}")));

    // With this body the message falls back to "Unknown error" instead of the body.
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(500, QByteArray("\xff\xfe broken", 9)));
    {
        const auto error = transcriptionErrorOf(run(audioFile()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 500);
        EXPECT_EQ(error->message(), QStringLiteral("Unknown error"));
    }
}

TEST_F(TranscriptionRetryTest, RepliesWithoutATextTakeTheirPaths)
{
    // A JSON object whose text is not a string is an invalidResponseFormat error.
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(200, QByteArrayLiteral("{\"text\":5}")));
    {
        const auto error = transcriptionErrorOf(run(audioFile()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::invalidResponseFormat);
    }

    // Bodies that are not JSON objects or arrays escape as JsonDecodeError rather than as a
    // TranscriptionError.
    for (const QByteArray &body :
        { QByteArrayLiteral("\"just a string\""), QByteArrayLiteral("42"), QByteArrayLiteral("not json at all") }) {
        relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(200, body));
        EXPECT_THROW(run(audioFile())->rethrow(), JsonDecodeError) << body.toStdString();
    }

    // An array, though valid JSON, is an invalidResponseFormat error like the object above.
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(200, QByteArrayLiteral("[\"text\"]")));
    {
        const auto error = transcriptionErrorOf(run(audioFile()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::invalidResponseFormat);
    }

    // An empty text gives an empty result with no period and blank appended, unlike non-empty
    // transcripts.
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(200, QByteArrayLiteral("{\"text\":\"\"}")));
    auto empty = run(audioFile());
    empty->rethrow();
    EXPECT_EQ(empty->value, QString());
    // Six runs gave six requests, so no reply path here retries.
    EXPECT_EQ(relay.requests().size(), 6) << "none of them is retried";
}

// Every genuine reply is far smaller; one past the bound is not read on into
// memory but ends as a reply error, not a transcript, and is not retried. A
// reply without end, announced or not, ends there too with only a few MiB of
// it ever sent: the bound and what the connection's buffers take on both sides.
TEST_F(TranscriptionRetryTest, AReplyLargerThanAnyTranscriptIsAReplyErrorAndNotReadOn)
{
    // The text alone is maxBodyBytes characters, so the JSON around it pushes the body past the
    // bound.
    const QByteArray tooLong
        = QJsonDocument(QJsonObject { { "text", QString(HttpReply::maxBodyBytes, QLatin1Char('a')) } }).toJson();
    struct Case
    {
        const char *name;
        RelayStandIn::Response reply;
        int status;
    };
    // The endless cases test that reading stops at the bound whether or not a huge length is
    // announced.
    const Case cases[] = {
        { "past the bound", RelayStandIn::Response::json(200, tooLong), 200 },
        { "past the bound, a server error", RelayStandIn::Response::json(500, tooLong), 500 },
        { "without end, chunked", RelayStandIn::Response::endless(), 200 },
        { "without end, announcing 4 GiB", RelayStandIn::Response::endless(qint64(4) * 1024 * 1024 * 1024), 200 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so hasLine sees only this case's lines.
        log.clear();
        const qint64 before = relay.answerBytesWritten();
        relay.enqueue(Route::frontDoor, c.reply);
        const auto error = transcriptionErrorOf(run(audioFile()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::invalidResponse);
        EXPECT_EQ(error->localizedDescription(), QStringLiteral("Transcription failed. Please try again."));
        // The expected line hard-codes the bound as 1048576 and repeats the reply's status.
        EXPECT_TRUE(hasLine(log,
            QStringLiteral("🔴 [API] Groq reply (HTTP %1) is larger than 1048576 bytes - no transcript is that long")
                .arg(c.status)));
        // The bytes-sent count is final only once the relay has closed every connection.
        ASSERT_TRUE(relay.waitUntilConnectionsClosed()) << "the reply is still being read";
        const qint64 sent = relay.answerBytesWritten() - before;
        // The 16 MiB ceiling is far below the 4 GiB announced, proving the reply was abandoned and
        // not drained.
        EXPECT_LT(sent, 16 * 1024 * 1024) << sent << " bytes left the server";
    }
    EXPECT_EQ(relay.requests().size(), std::size(cases)) << "none is retried";

    // A transcript just under the bound is one.
    const QString longest(HttpReply::maxBodyBytes - 64, QLatin1Char('a'));
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(longest));
    auto task = run(audioFile());
    task->rethrow();
    // Two extra characters: the appended period and blank.
    EXPECT_EQ(task->value->size(), longest.size() + 2); // a period and a blank added
}

TEST_F(TranscriptionRetryTest, CancellingDuringThePauseEndsAtOnceWithoutAFinalFailure)
{
    // Refusing both routes guarantees the first attempt fails and a pause begins.
    relay.setRefusing(Route::frontDoor, true);
    relay.setRefusing(Route::direct, true);
    CancelToken token;
    auto task = start(audioFile(), token);
    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("⏳ [Network] Retrying in 1.5s...")); }));
    // Cancelled while the pause is pending: the task must end without waiting out the pause.
    token.cancel();
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    EXPECT_THROW(task->rethrow(), CancellationError);
    // A cancel is no failure, so neither the final-failure line nor an event appears.
    EXPECT_FALSE(hasLine(log, QStringLiteral("🔴 [Network] FINAL FAILURE")));
    EXPECT_TRUE(reporter().events().isEmpty());
}

TEST_F(TranscriptionRetryTest, OfflineFailsFastAfterOneAttempt)
{
    // What Qt reports for a host name while the machine has no network; the
    // network does not come back within the resource time-out.
    auto path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor(path);
    path->sendUpdate(NetworkPath::Update { true, false });
    // onSend changes the path's current state as the request goes out, so when HostNotFoundError
    // lands the monitor already sees the changed network.
    auto transport = std::make_shared<ScriptedTransport>();
    transport->failures.enqueue(QNetworkReply::HostNotFoundError);
    transport->onSend = [&]() { path->current = NetworkPath::Update { false, false }; };
    TranscriptionService::Dependencies dependencies;
    dependencies.session = transport;
    dependencies.deviceIdentifier = &deviceIdentifier;
    dependencies.networkMonitor = &monitor;
    service = std::make_unique<TranscriptionService>(APIConfiguration(), *dictionary, dependencies);

    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() { return hasLine(log, QStringLiteral("⏳ [Network] No network - attempt 1/3")); }));
    // Advances by the full resource time-out, within which the network does not come back, so the
    // wait ends in the offline error.
    platform.clock().advanceBy(120s);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    {
        const auto error = transcriptionErrorOf(task);
        ASSERT_TRUE(error);
        ASSERT_TRUE(error->network());
        EXPECT_EQ(error->network()->kind(), NetworkError::Kind::offline);
    }
    // Only one send: offline stops the retries at once.
    EXPECT_EQ(transport->sent.size(), 1);
    // Fail-fast writes no breadcrumb but still one event, with retry_attempts 1.
    EXPECT_TRUE(reporter().breadcrumbs().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("🚫 [Network] Device is offline - aborting retries (fail fast)")));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Network] OFFLINE - aborting retries, check WiFi/VPN")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔴 [Network] FINAL FAILURE after 1 attempts: No internet connection | Type: offline")));
    ASSERT_EQ(reporter().events().size(), 1);
    EXPECT_EQ(reporter()
                  .events()
                  .first()
                  .contexts.value(QStringLiteral("network_failure"))
                  .value(QStringLiteral("retry_attempts")),
        1);
    EXPECT_FALSE(hasLine(log, QStringLiteral("⏳ [Network] Retrying")));
}

TEST_F(TranscriptionRetryTest, OpenAIRetriesStayOnTheSameURLAndRequestsCarryTheirTimeOuts)
{
    auto transport
        = useScriptedTransport(QNetworkReply::ConnectionRefusedError, QStringLiteral("sk-test-key-0123456789"));
    // whisper-1 belongs to openAI, so requests go to the transport's fixed URL without a
    // front-door/direct switch.
    selectModel(QStringLiteral("whisper-1"));

    auto task = start(audioFile());
    ASSERT_TRUE(waitUntil([&]() { return transport->sent.size() == 1; }));
    // After the 1.5 s pause the second send finds the failure queue empty and succeeds.
    platform.clock().advanceBy(1500ms);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    ASSERT_EQ(transport->sent.size(), 2);
    EXPECT_EQ(transport->sent.at(0).url, transport->sent.at(1).url);
    // An openAI request carries a 60 s time-out and a 120 s total time-out.
    EXPECT_EQ(transport->sent.at(0).timeout, Clock::Duration(60s));
    EXPECT_EQ(transport->sent.at(0).totalTimeout, Clock::Duration(120s));

    // The groq turbo model's request carries a 5 s time-out; the third send succeeds at once.
    selectModel(QStringLiteral("whisper-large-v3-turbo"));
    run(audioFile())->rethrow();
    ASSERT_EQ(transport->sent.size(), 3);
    EXPECT_EQ(transport->sent.at(2).timeout, Clock::Duration(5s));
}

TEST_F(TranscriptionRetryTest, TimingLinesReportSizeAndSpeed)
{
    const Clock::Duration sendStart = platform.clock().now();
    platform.clock().advanceBy(2s);
    // sendStart serves as both start times and the clock moved 2 s, so prep is 0.00 s and network
    // time is 2.00 s.
    const QString text
        = service->handleTranscriptionResponse(HttpReply { 200, QByteArrayLiteral("{\"text\":\"timed\"}") },
            QStringLiteral("Groq"), sendStart, sendStart, 1536000);
    EXPECT_EQ(text, QStringLiteral("Timed. "));
    EXPECT_TRUE(log.contains(QStringLiteral("⏱️ Groq timing breakdown:")));
    EXPECT_TRUE(log.contains(QStringLiteral("⏱️   Prep: 0.00s | Network: 2.00s | Total: 2.00s")));
    // 1536000 bytes / 1024 = 1500 KB, over 2 s = 750 KB/s.
    EXPECT_TRUE(log.contains(QStringLiteral("⏱️   Upload: 1500 KB at 750 KB/s")));
    EXPECT_TRUE(log.contains(QStringLiteral("⏱️ [API] Groq prep=0.00s net=2.00s total=2.00s upload=1500KB")));
    // "timed" is 5 characters, counted before the period and blank are added.
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [API] Groq complete: 5 chars in 2.00s")));

    // A status of 0 with an empty body is rejected with a TranscriptionError.
    EXPECT_THROW(
        service->handleTranscriptionResponse(HttpReply { 0, {} }, QStringLiteral("Groq"), sendStart, sendStart, 0),
        TranscriptionError);
}

TEST_F(TranscriptionRetryTest, AConnectionThatBreaksMovesTheNextAttemptToTheDirectRoute)
{
    // Closed before any answer, or cut off after the status line: neither is
    // a reply.
    const RelayStandIn::Response breaks[]
        = { RelayStandIn::Response::closed(), RelayStandIn::Response::truncated(QStringLiteral("never whole")) };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "closed" : "cut off");
        // Default response, so every front-door request in the round breaks the same way.
        relay.setDefaultResponse(Route::frontDoor, breaks[round - 1]);
        RelayStandIn::Response slow = RelayStandIn::Response::transcript(QStringLiteral("late but fine"));
        slow.delay = 200ms; // real time; the request's time-out runs on the fake clock
        relay.enqueue(Route::direct, slow);
        auto task = start(audioFile());

        // The log is not cleared between rounds, so counts grow by one per round.
        ASSERT_TRUE(waitUntil([&]() { return log.count(QStringLiteral("⏳ [Network] Retrying in 1.5s...")) == round; }));
        EXPECT_EQ(
            log.count(QStringLiteral("🔴 [Network] Attempt 1/3 - Connection failed. Check your internet.")), round);
        // After the pause the next attempt goes to the direct route, which answers after its
        // real-time delay.
        platform.clock().advanceBy(1500ms);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
        task->rethrow();
        EXPECT_EQ(task->value, QStringLiteral("Late but fine. "));
        // Cumulative over rounds: one direct request per round.
        EXPECT_EQ(relay.requests(Route::direct).size(), round);
    }
}

// Both routes read each request whole and drop its connection unanswered,
// or break off their answer's headers, on a connection opened for it each
// time: every attempt is one send, three in all (the front door's, then two
// to the direct route, after their pauses), and then the failure. So for two
// dictations at once, whose attempts go out together as their pauses are
// equal: no request passes for one sent on a connection kept alive.
TEST_F(TranscriptionRetryTest, RoutesThatDropEveryRequestGetItOncePerAttempt)
{
    struct Case
    {
        const char *name;
        RelayStandIn::Response response;
        int dictations;
    };
    const Case cases[] = {
        { "dropped unanswered", RelayStandIn::Response::closed(), 1 },
        { "headers broken off", RelayStandIn::Response::cutOff("HTTP/1.1 200 OK\r\nContent-Type: appl"), 1 },
        { "two dictations at once, dropped unanswered", RelayStandIn::Response::closed(), 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        relay.setDefaultResponse(Route::frontDoor, c.response);
        relay.setDefaultResponse(Route::direct, c.response);
        // Relay counts accumulate across cases, so each case compares against these baselines.
        const qsizetype frontDoor = relay.requests(Route::frontDoor).size();
        const qsizetype direct = relay.requests(Route::direct).size();
        log.clear();
        QList<std::shared_ptr<StartedTask<QString>>> tasks;
        for (int i = 0; i < c.dictations; ++i)
            tasks.append(start(audioFile()));
        const auto allFinished = [&]() {
            return std::all_of(tasks.cbegin(), tasks.cend(), [](const auto &task) { return task->finished; });
        };

        ASSERT_TRUE(
            waitUntil([&]() { return log.count(QStringLiteral("⏳ [Network] Retrying in 1.5s...")) == c.dictations; }));
        platform.clock().advanceBy(1500ms);
        ASSERT_TRUE(
            waitUntil([&]() { return log.count(QStringLiteral("⏳ [Network] Retrying in 2.2s...")) == c.dictations; }));
        // The second pause is 2.25 s, after which every dictation makes its third and last
        // attempt.
        platform.clock().advanceBy(2250ms);
        ASSERT_TRUE(waitUntil(allFinished));
        for (const auto &task : tasks) {
            const auto error = transcriptionErrorOf(task);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), TranscriptionError::Kind::networkError);
        }
        const QStringList lines = log.lines();
        EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                      [](const QString &line) {
                          return line.startsWith(QStringLiteral("🔴 [Network] FINAL FAILURE after 3 attempts"));
                      }),
            c.dictations);

        // Counts are read only once every connection is closed, so no late request is missed.
        ASSERT_TRUE(relay.waitUntilConnectionsClosed());
        // One front-door request and two direct ones per dictation: each attempt is exactly one
        // send.
        EXPECT_EQ(relay.requests(Route::frontDoor).size(), frontDoor + c.dictations);
        EXPECT_EQ(relay.requests(Route::direct).size(), direct + 2 * c.dictations);
        // Every request went out on a new connection, so the at-once resend never happens.
        EXPECT_FALSE(hasLine(log, QStringLiteral("🟡 [Network] Connection closed before an answer")));
    }
}

// The second of two dictations goes out on the connection the first kept
// alive, which the front door closes unanswered as the request arrives (its
// idle time-out meeting the request). While the send gate is open, the
// request goes again at once, to the front door, on a new connection, within
// its first attempt: no pause, nothing to the direct route. With the gate
// closed in between (the retry's entry deleted while its request was out),
// nothing goes out again.
TEST_F(TranscriptionRetryTest, ARequestOnAKeptAliveConnectionDroppedUnansweredGoesAgainAtOnceWhileItsGateIsOpen)
{
    RelayStandIn::Response keptAlive = RelayStandIn::Response::transcript(QStringLiteral("words that were said"));
    keptAlive.keepAlive = true;
    relay.setDefaultResponse(Route::frontDoor, keptAlive);
    relay.setDefaultResponse(Route::direct, RelayStandIn::Response::transcript(QStringLiteral("the direct route")));
    const QString again = QStringLiteral(
        "🟡 [Network] Connection closed before an answer - attempt 1/3 goes again at once on a new connection");
    for (const bool closedInBetween : { false, true }) {
        SCOPED_TRACE(closedInBetween ? "the gate closed in between" : "the gate open");
        // A fresh service, so the first dictation opens a new connection that is then kept alive.
        makeService(); // its own connections
        // No special reply on reused connections yet, so the first dictation gets the kept-alive
        // transcript.
        relay.setReusedConnectionResponse(Route::frontDoor, std::nullopt);
        auto first = start(audioFile());
        ASSERT_TRUE(waitUntil([&]() { return first->finished; }));
        first->rethrow();
        ASSERT_EQ(first->value, QStringLiteral("Words that were said. "));

        RelayStandIn::Response dropped = RelayStandIn::Response::closed();
        // When held, the relay keeps the drop back until releaseHeld, leaving time to close the
        // gate first.
        dropped.held = closedInBetween;
        relay.setReusedConnectionResponse(Route::frontDoor, dropped);
        log.clear();
        const int connections = relay.connections(Route::frontDoor);
        const qsizetype requests = relay.requests(Route::frontDoor).size();
        SendGate gate;
        auto second = start(audioFile(), {}, gate);
        if (closedInBetween) {
            // Waits until the second request has reached the relay before closing the gate.
            ASSERT_TRUE(relay.waitForRequests(relay.requests().size() + 1));
            EXPECT_FALSE(gate.close()) << "the request was not under way";
            // The drop now lands after the gate was closed, so no resend is allowed.
            relay.releaseHeld();
        }
        ASSERT_TRUE(waitUntil([&]() { return second->finished; }));

        if (closedInBetween) {
            EXPECT_THROW(second->rethrow(), CancellationError);
            ASSERT_TRUE(relay.waitUntilConnectionsClosed());
            // No resend: the connection count and a single request show the audio went out only
            // once.
            EXPECT_EQ(relay.connections(Route::frontDoor), connections) << "a new connection was made";
            EXPECT_EQ(relay.requests(Route::frontDoor).size(), requests + 1) << "the audio went out again";
            EXPECT_FALSE(log.contains(again));
        } else {
            second->rethrow();
            EXPECT_EQ(second->value, QStringLiteral("Words that were said. "));
            // The resend used one new connection, and the front door saw the dropped request and
            // the resent one.
            EXPECT_EQ(relay.connections(Route::frontDoor), connections + 1);
            EXPECT_EQ(relay.requests(Route::frontDoor).size(), requests + 2) << "dropped, then arrived again";
            EXPECT_TRUE(log.contains(again));
            // The resend counts within attempt 1, so that attempt is logged as succeeded.
            EXPECT_TRUE(hasLine(log, QStringLiteral("⏱️ [Network] Attempt 1 succeeded in 0.00s")));
        }
        // In both rounds nothing reaches the direct route, no pause starts and no attempt is
        // logged as failed.
        EXPECT_TRUE(relay.requests(Route::direct).isEmpty());
        EXPECT_FALSE(hasLine(log, QStringLiteral("⏳ [Network] Retrying")));
        EXPECT_FALSE(hasLine(log, QStringLiteral("🔴 [Network] Attempt")));
    }
}

TEST_F(TranscriptionRetryTest, AFailureThatLandsAfterTheCancelEndsAsTheCancel)
{
    auto transport = useScriptedTransport(QNetworkReply::TimeoutError);
    CancelToken token;
    // The lambda's copy cancels the same token the request runs with, so the cancel comes just
    // before the scripted time-out is thrown.
    transport->onSend = [token]() { token.cancel(); };
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://api.openai.com/v1/audio/transcriptions"));

    // The scripted transport never waits, so the task has finished when runTask returns.
    auto task = runTask<HttpReply>([&]() { return service->performRequestWithRetry(request, 1, token); });
    ASSERT_TRUE(task->finished);
    // The failure arrives after the cancel, so the cancel wins: no final failure, event or
    // breadcrumb.
    EXPECT_THROW(task->rethrow(), CancellationError);
    EXPECT_FALSE(hasLine(log, QStringLiteral("🔴 [Network] FINAL FAILURE")));
    EXPECT_TRUE(reporter().events().isEmpty());
    EXPECT_TRUE(reporter().breadcrumbs().isEmpty());
}
