#include "pipeline/HttpTransport.h"

#include "support/RelayStandIn.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using Route = RelayStandIn::Route;

namespace {

// The real transport against the loopback relay stand-in.
class HttpTransportTest : public ::testing::Test
{
protected:
    std::shared_ptr<StartedTask<HttpReply>> send(QByteArray body) { return send(transport, std::move(body), {}); }

    std::shared_ptr<StartedTask<HttpReply>> send(
        NetworkHttpTransport &through, QByteArray body, std::function<bool()> resendOnBreak)
    {
        HttpRequest request;
        request.url = QUrl(relay.baseURL(Route::frontDoor) + QStringLiteral("/v1/transcribe"));
        request.setHeader("Content-Type", "application/octet-stream");
        request.body = std::move(body);
        request.resendOnBreak = std::move(resendOnBreak);
        return startTask<HttpReply>([&through, request]() { return through.send(request, {}); });
    }

    TestPlatform platform;
    RelayStandIn relay;
    NetworkHttpTransport transport;
};

} // namespace

// A server that sends without end, at loopback speed, whether it announces a
// length or not: the reply ends as too large at the bound, and only a few MiB
// ever leave the server: the bound, and what the system's buffers of the
// connection take on both sides (some MiB as it tunes them).
TEST_F(HttpTransportTest, AReplyWithoutEndEndsAsTooLargeWithLittleOfItSent)
{
    constexpr qint64 fewMiB = 16 * 1024 * 1024;
    const std::pair<const char *, RelayStandIn::Response> cases[] = {
        { "chunked", RelayStandIn::Response::endless() },
        { "announcing 4 GiB", RelayStandIn::Response::endless(qint64(4) * 1024 * 1024 * 1024) },
        { "announcing one byte past the bound", RelayStandIn::Response::endless(HttpReply::maxBodyBytes + 1) },
    };
    for (const auto &[name, response] : cases) {
        SCOPED_TRACE(name);
        const qint64 before = relay.answerBytesWritten();
        relay.enqueue(Route::frontDoor, response);
        auto run = send(QByteArrayLiteral("audio"));
        ASSERT_TRUE(waitUntil([&]() { return run->finished; }));
        run->rethrow();
        EXPECT_TRUE(run->value->bodyTooLarge);
        EXPECT_EQ(run->value->statusCode, 200);
        EXPECT_TRUE(run->value->body.isEmpty());
        ASSERT_TRUE(relay.waitUntilConnectionsClosed()) << "the reply goes on";
        const qint64 sent = relay.answerBytesWritten() - before;
        EXPECT_LT(sent, fewMiB) << sent << " bytes left the server";
    }
}

// Qt sends a whole request again by itself when its connection breaks after
// the request and before the answer. Here the break is the round trip's
// error, for the caller's own retries to weigh, and the server sees the
// request once.
TEST_F(HttpTransportTest, AConnectionThatBreaksBeforeTheAnswerIsAnErrorAndTheRequestIsNotSentAgain)
{
    relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::closed());
    auto run = send(QByteArray(512 * 1024, 'x'));
    ASSERT_TRUE(waitUntil([&]() { return run->finished; }));
    const std::optional<TransportError> error = run->errorAs<TransportError>();
    ASSERT_TRUE(error.has_value()) << "a reply or another error";
    EXPECT_EQ(error->code(), QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(error->description(), QStringLiteral("Connection closed"));
    // Whatever Qt still did for the request, it did before it gave it up.
    ASSERT_TRUE(relay.waitUntilConnectionsClosed());
    EXPECT_EQ(relay.connections(Route::frontDoor), 1) << "sent again";
    EXPECT_EQ(relay.requests().size(), 1);
}

// A connection opened for the request that breaks before the answer is
// whole, whether the server read the request and dropped it unanswered or
// broke off its status line or headers (which Qt reports as it reports a
// break before any byte): no connection kept from an earlier request was in
// the way, so the break is the round trip's error even where the request may
// go again, and the server got it once.
TEST_F(HttpTransportTest, ABreakOnAConnectionOpenedForTheRequestIsItsErrorAndTheRequestGoesOutOnce)
{
    const std::pair<const char *, RelayStandIn::Response> cases[] = {
        { "read whole and dropped unanswered", RelayStandIn::Response::closed() },
        { "a status line broken off", RelayStandIn::Response::cutOff("HTTP/1.1 20") },
        { "a status line without headers", RelayStandIn::Response::cutOff("HTTP/1.1 200 OK\r\n") },
        { "headers broken off", RelayStandIn::Response::cutOff("HTTP/1.1 200 OK\r\nContent-Type: appl") },
    };
    for (const auto &[name, response] : cases) {
        SCOPED_TRACE(name);
        relay.setDefaultResponse(Route::frontDoor, response);
        const qsizetype requests = relay.requests().size();
        int asked = 0;
        auto run = send(transport, QByteArray(64 * 1024, 'x'), [&asked]() {
            ++asked;
            return true;
        });
        ASSERT_TRUE(waitUntil([&]() { return run->finished; }));
        const std::optional<TransportError> error = run->errorAs<TransportError>();
        ASSERT_TRUE(error.has_value()) << "a reply or another error";
        EXPECT_EQ(error->code(), QNetworkReply::RemoteHostClosedError);
        // Whatever Qt still did for the request, it did before it gave it up.
        ASSERT_TRUE(relay.waitUntilConnectionsClosed());
        EXPECT_EQ(relay.requests().size(), requests + 1) << "sent again";
        EXPECT_EQ(asked, 0) << "taken for a kept-alive connection";
    }
}

// Two requests to one host at once, each on a connection of its own, which
// the server reads whole and closes unanswered. Qt tells whichever request
// is first in its queue that a connection is being made, whichever request
// that connection is for: the other request passes for one sent on a
// kept-alive connection, though it never was. Neither goes again: the
// server gets each once.
TEST_F(HttpTransportTest, TwoRequestsAtOnceAgainstAServerThatReadsEachWholeAndClosesGoOutOnceEach)
{
    relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::closed());
    int asked = 0;
    const auto mayGoAgain = [&asked]() {
        ++asked;
        return true;
    };
    auto first = send(transport, QByteArray(64 * 1024, 'x'), mayGoAgain);
    auto second = send(transport, QByteArray(64 * 1024, 'y'), mayGoAgain);
    ASSERT_TRUE(waitUntil([&]() { return first->finished && second->finished; }));
    for (const auto &run : { first, second }) {
        const std::optional<TransportError> error = run->errorAs<TransportError>();
        ASSERT_TRUE(error.has_value()) << "a reply or another error";
        EXPECT_EQ(error->code(), QNetworkReply::RemoteHostClosedError);
    }
    // Whatever Qt still did for the requests, it did before it gave them up.
    ASSERT_TRUE(relay.waitUntilConnectionsClosed());
    EXPECT_EQ(relay.requests().size(), 2) << "a request sent again";
    EXPECT_EQ(relay.connections(Route::frontDoor), 2);
    EXPECT_EQ(asked, 0) << "taken for a kept-alive connection";
}

// A kept-alive connection that the server closes, unanswered, as the next
// request comes on it: the request goes again at once, on a new connection,
// when it may; when it may not, the break is the error. It goes again once:
// a server that breaks every connection gets it twice in all, the second
// time on a connection opened for it.
TEST_F(HttpTransportTest, ARequestWhoseKeptAliveConnectionIsDroppedGoesAgainOnANewOneWhenItMay)
{
    RelayStandIn::Response keptAlive = RelayStandIn::Response::transcript(QStringLiteral("words"));
    keptAlive.keepAlive = true;
    relay.setReusedConnectionResponse(Route::frontDoor, RelayStandIn::Response::closed());
    struct Case
    {
        const char *name;
        bool may;
        RelayStandIn::Response onNewConnections;
        int sendsOfTheSecond; // the first on the kept connection, each other on a new one
    };
    const Case cases[] = {
        { "it may go again", true, keptAlive, 2 },
        { "it may not", false, keptAlive, 1 },
        { "it may, and every connection breaks", true, RelayStandIn::Response::closed(), 2 },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        NetworkHttpTransport fresh;
        relay.enqueue(Route::frontDoor, keptAlive);
        relay.setDefaultResponse(Route::frontDoor, one.onNewConnections);
        const int connections = relay.connections(Route::frontDoor);
        const qsizetype requests = relay.requests().size();
        auto first = send(fresh, QByteArray(64 * 1024, 'x'), {});
        ASSERT_TRUE(waitUntil([&]() { return first->finished; }));
        first->rethrow();
        ASSERT_EQ(first->value->statusCode, 200);
        ASSERT_EQ(relay.connections(Route::frontDoor), connections + 1);

        int asked = 0;
        auto second = send(fresh, QByteArray(64 * 1024, 'y'), [&asked, may = one.may]() {
            ++asked;
            return may;
        });
        ASSERT_TRUE(waitUntil([&]() { return second->finished; }));
        const bool answered = one.may && one.onNewConnections.keepAlive;
        // Whatever Qt still did for a request it gave up, it did before.
        if (!answered) {
            ASSERT_TRUE(relay.waitUntilConnectionsClosed());
        }
        if (answered) {
            second->rethrow();
            EXPECT_EQ(second->value->statusCode, 200);
            EXPECT_EQ(asked, 1);
        } else {
            const std::optional<TransportError> error = second->errorAs<TransportError>();
            ASSERT_TRUE(error.has_value()) << "a reply or another error";
            EXPECT_EQ(error->code(), QNetworkReply::RemoteHostClosedError);
            EXPECT_EQ(asked, 1);
        }
        EXPECT_EQ(relay.connections(Route::frontDoor), connections + one.sendsOfTheSecond)
            << "the first's connection, kept, and one for each send of the second after it";
        EXPECT_EQ(relay.requests().size(), requests + 1 + one.sendsOfTheSecond);
        EXPECT_EQ(relay.requests().last().body, QByteArray(64 * 1024, 'y'));
    }
}

// A request that went out alone on a kept-alive connection is still taken
// for one when another request to the host follows it once it is out: Qt
// tells the later one of the connection made for it, not the earlier one.
// The kept-alive connection dropped, the earlier request goes again at once.
TEST_F(HttpTransportTest, ARequestThatWentOutAloneOnAKeptAliveConnectionGoesAgainThoughAnotherFollowedIt)
{
    NetworkHttpTransport fresh;
    RelayStandIn::Response keptAlive = RelayStandIn::Response::transcript(QStringLiteral("words"));
    keptAlive.keepAlive = true;
    relay.enqueue(Route::frontDoor, keptAlive);
    relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("more words")));
    auto earlier = send(fresh, QByteArray(64 * 1024, 'w'), {});
    ASSERT_TRUE(waitUntil([&]() { return earlier->finished; }));
    earlier->rethrow();
    ASSERT_EQ(earlier->value->statusCode, 200);

    RelayStandIn::Response dropped = RelayStandIn::Response::closed();
    dropped.held = true;
    relay.setReusedConnectionResponse(Route::frontDoor, dropped);
    int asked = 0;
    auto alone = send(fresh, QByteArray(64 * 1024, 'x'), [&asked]() {
        ++asked;
        return true;
    });
    ASSERT_TRUE(relay.waitForRequests(2));
    auto following = send(fresh, QByteArray(64 * 1024, 'y'), {});
    ASSERT_TRUE(waitUntil([&]() { return following->finished; }));
    following->rethrow();
    EXPECT_EQ(following->value->statusCode, 200);

    ASSERT_EQ(relay.releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([&]() { return alone->finished; }));
    alone->rethrow();
    EXPECT_EQ(alone->value->statusCode, 200);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(relay.requests().size(), 4);
    EXPECT_EQ(relay.requests().last().body, QByteArray(64 * 1024, 'x'));
    EXPECT_EQ(relay.connections(Route::frontDoor), 3) << "the kept one, the following one's, the send again's";
}

// The body Qt cannot send twice changes nothing for a redirect: not followed,
// it is a reply like any other status, also one that asks for the same body
// again.
TEST_F(HttpTransportTest, ARedirectIsAReply)
{
    for (const int status : { 302, 307, 308 }) {
        SCOPED_TRACE(status);
        relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(status, QByteArrayLiteral("{\"moved\":true}")));
        auto run = send(QByteArray(64 * 1024, 'x'));
        ASSERT_TRUE(waitUntil([&]() { return run->finished; }));
        run->rethrow();
        EXPECT_EQ(run->value->statusCode, status);
        EXPECT_EQ(run->value->body, QByteArrayLiteral("{\"moved\":true}"));
    }
    EXPECT_EQ(relay.requests().size(), 3);
}
