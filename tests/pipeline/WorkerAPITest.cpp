/*
 * Tests how WorkerAPI builds URLs from settings, rewrites front-door requests onto the direct
 * route, and makes its data call retry once on the direct route after a front-door time-out. A
 * RelayStandIn listens on both routes and writes their base URLs into the test defaults in SetUp;
 * WorkerAPI reads them back from there. Time-outs are driven by the TestPlatform's fake clock.
 * Network work completes through the event loop, so tests wait with waitUntil or drainEvents.
 */
#include "pipeline/WorkerAPI.h"

#include "platform/CancellationError.h"
#include "support/LogCapture.h"
#include "support/RelayStandIn.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Route = RelayStandIn::Route;

namespace {

class WorkerAPITest : public ::testing::Test
{
protected:
    void SetUp() override { relay.pointDefaultsAt(platform.defaults()); }

    // A front-door request with a header, a fixed body and a 5 s time-out, all fields that
    // directRequest must carry over unchanged.
    HttpRequest frontDoorRequest(const QString &path = QStringLiteral("/v1/transcribe")) const
    {
        HttpRequest request;
        request.url = WorkerAPI::url(path);
        request.setHeader("X-Device-ID", "ABC");
        request.body = QByteArrayLiteral("body bytes");
        request.timeout = 5s;
        return request;
    }

    TestPlatform platform;
    RelayStandIn relay;
};

} // namespace

TEST_F(WorkerAPITest, BuildsURLsOnBothRoutesFromTheSettings)
{
    EXPECT_EQ(WorkerAPI::frontDoorBaseURL(), relay.baseURL(Route::frontDoor));
    EXPECT_EQ(WorkerAPI::directBaseURL(), relay.baseURL(Route::direct));
    EXPECT_EQ(WorkerAPI::url(QStringLiteral("/v1/transcribe")).toString(),
        relay.baseURL(Route::frontDoor) + QStringLiteral("/v1/transcribe"));
    EXPECT_EQ(WorkerAPI::directURL(QStringLiteral("/transcribe-file")).toString(),
        relay.baseURL(Route::direct) + QStringLiteral("/transcribe-file"));
}

TEST_F(WorkerAPITest, DirectRequestMovesOnlyFrontDoorRequests)
{
    // The query and fragment must survive the move; only the base URL changes.
    const HttpRequest request = frontDoorRequest(QStringLiteral("/v1/transcribe?x=1#frag"));
    const auto direct = WorkerAPI::directRequest(request);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->url.toString(), relay.baseURL(Route::direct) + QStringLiteral("/v1/transcribe?x=1#frag"));
    EXPECT_EQ(direct->headers, request.headers);
    EXPECT_EQ(direct->body, request.body);
    EXPECT_EQ(direct->timeout, request.timeout);
    EXPECT_EQ(direct->method, request.method);

    HttpRequest openAI = request;
    openAI.url = QUrl(QStringLiteral("https://api.openai.com/v1/audio/transcriptions"));
    // A request to another host, one already on the direct route and an empty request all give no
    // direct request.
    EXPECT_FALSE(WorkerAPI::directRequest(openAI));
    EXPECT_FALSE(WorkerAPI::directRequest(*direct)) << "already on the direct route";
    EXPECT_FALSE(WorkerAPI::directRequest(HttpRequest {}));

    // A host that merely starts like the front door is another host.
    HttpRequest lookalike = request;
    // Appending "9" to the base URL extends its port, so a port of 5000 becomes 50009; a plain
    // text prefix comparison would take this for the front door.
    lookalike.url = QUrl(relay.baseURL(Route::frontDoor) + QStringLiteral("9/v1/transcribe"));
    EXPECT_FALSE(WorkerAPI::directRequest(lookalike));
}

TEST_F(WorkerAPITest, AFrontDoorSettingWrittenInCapitalsStillLeadsToTheDirectRoute)
{
    // The stored front-door URL spells the host with capitals; hosts must match regardless of case
    // for the rewrite to happen.
    platform.defaults().setString(QStringLiteral("relayFrontDoorBaseURL"),
        QStringLiteral("http://LocalHost:%1").arg(relay.port(Route::frontDoor)));
    const auto direct = WorkerAPI::directRequest(frontDoorRequest());
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->url.toString(), relay.baseURL(Route::direct) + QStringLiteral("/v1/transcribe"));
}

TEST_F(WorkerAPITest, DataRetriesATimedOutFrontDoorOnceOnTheDirectRoute)
{
    LogCapture log;
    // The front door accepts the request and never answers, while the direct route has a reply
    // ready.
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::stall());
    relay.enqueue(Route::direct, RelayStandIn::Response::transcript(QStringLiteral("ok")));

    auto run = startTask<HttpReply>([this]() { return WorkerAPI::data(frontDoorRequest()); });
    ASSERT_TRUE(relay.waitForRequests(1));
    // The time-out waits for the next bytes; the stalled headers may reach the
    // client after an advance, so the clock moves on to each time-out until the
    // front door gives up, and never while the direct request is on its way.
    const QString retried = QStringLiteral("🟡 [API] Front door failed (URLError %1) - retrying via 127.0.0.1")
                                .arg(int(QNetworkReply::TimeoutError));
    // The log line names Qt's time-out error code, and its appearance shows the front door gave up
    // and the retry began.
    ASSERT_TRUE(advanceClockUntil(platform.clock(), [&]() { return log.contains(retried); }));
    ASSERT_TRUE(waitUntil([&]() { return run->finished; }));
    run->rethrow();
    EXPECT_EQ(run->value->statusCode, 200);
    ASSERT_EQ(relay.requests(Route::direct).size(), 1);
    EXPECT_EQ(relay.requests(Route::direct).first().body, QByteArrayLiteral("body bytes"));
    // One log line means exactly one retry, not one per clock advance.
    EXPECT_EQ(log.count(retried), 1);
    EXPECT_TRUE(relay.waitUntilConnectionsClosed()) << "the timed-out front door's connection stays open";
}

TEST_F(WorkerAPITest, DataReturnsAnErrorStatusAsAReplyAndNeverRetriesACancellation)
{
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(500, QByteArrayLiteral("{\"error\":\"x\"}")));
    // A 500 comes back as a reply carrying that status instead of an exception, and is not retried
    // on the direct route.
    auto replied = runTask<HttpReply>([this]() { return WorkerAPI::data(frontDoorRequest()); });
    ASSERT_TRUE(replied->finished);
    replied->rethrow();
    EXPECT_EQ(replied->value->statusCode, 500);
    EXPECT_EQ(relay.requests().size(), 1);

    relay.enqueue(Route::frontDoor, RelayStandIn::Response::stall());
    CancelToken token;
    auto cancelled = startTask<HttpReply>([this, token]() { return WorkerAPI::data(frontDoorRequest(), token); });
    ASSERT_TRUE(relay.waitForRequests(2));
    // Cancelling while the front door stalls ends the call with CancellationError, and no direct
    // request follows.
    token.cancel();
    ASSERT_TRUE(waitUntil([&]() { return cancelled->finished; }));
    EXPECT_THROW(cancelled->rethrow(), CancellationError);
    // The cancel closes the connection in Qt's network thread, on a later turn
    // of that thread; only then is nothing of the request left there.
    EXPECT_TRUE(relay.waitUntilConnectionsClosed());
    drainEvents();
    EXPECT_TRUE(relay.requests(Route::direct).isEmpty());
}
