/*
 * Checks DsnCrashReporter. Started with a usable DSN, it posts each captured event as JSON to that
 * address, with the options, user, breadcrumbs, tags and contexts, and with key-like text replaced
 * by "[redacted]". Without an acceptable DSN it only logs the event and never writes the DSN into
 * the log. An answer that never ends is cut off. A RelayStandIn plays the receiving server and
 * records each request, and LogCapture collects the log lines.
 */
#include "platform/linux/DsnCrashReporter.h"

#include "support/LogCapture.h"
#include "support/RelayStandIn.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Builds an error event whose context message holds two key-like strings, one bare and one after a
// Bearer header, so the tests can check that both are replaced.
CrashReporter::Event sampleEvent()
{
    CrashReporter::Event event;
    event.message = QStringLiteral("Transcription API error");
    event.level = CrashReporter::Level::error;
    event.tags.insert(QStringLiteral("category"), QStringLiteral("API"));
    event.contexts.insert(QStringLiteral("transcription_error"),
        { { QStringLiteral("status_code"), 401 },
            { QStringLiteral("error_message"),
                QStringLiteral("bad key sk-live-ABCDEFGHIJ0123 in Authorization: Bearer sk-live-XYZ") } });
    return event;
}

// Options shared by every test, so that each test varies only the DSN.
CrashReporter::Options optionsWithDsn(const QString &dsn)
{
    CrashReporter::Options options;
    options.dsn = dsn;
    options.environment = QStringLiteral("production");
    options.tracesSampleRate = 1.0;
    options.release = QStringLiteral("zembra@0.1.0 (1)");
    return options;
}

} // namespace

TEST(DsnCrashReporterTest, WithADsnEachEventIsPostedAsJsonWithoutSecrets)
{
    TestPlatform platform;
    RelayStandIn receiver;
    // Every request on the direct route is answered with status 200 and an empty JSON object, so
    // the reporter sees each post accepted.
    receiver.setDefaultResponse(RelayStandIn::Route::direct, RelayStandIn::Response::json(200, "{}"));
    DsnCrashReporter reporter;
    reporter.start(optionsWithDsn(receiver.baseURL(RelayStandIn::Route::direct) + QStringLiteral("/api/1/events")));
    ASSERT_TRUE(reporter.isSending());
    reporter.setUser(
        { QStringLiteral("DEVICE-ID"), { { QStringLiteral("app_version"), QStringLiteral("0.1.0 (1)") } } });
    reporter.addBreadcrumb({ CrashReporter::Level::warning, QStringLiteral("network"),
        QStringLiteral("Network error: Taking too long. Check your connection."),
        { { QStringLiteral("attempt"), 1 }, { QStringLiteral("should_retry"), true } } });
    reporter.captureMessage(sampleEvent());

    ASSERT_TRUE(receiver.waitForRequests(1));
    const RelayStandIn::Request request = receiver.requests().first();
    EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(request.path, QByteArrayLiteral("/api/1/events"));
    EXPECT_EQ(request.header("Content-Type"), QByteArrayLiteral("application/json"));
    const QJsonObject event = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(event.value(QStringLiteral("message")).toString(), QStringLiteral("Transcription API error"));
    EXPECT_EQ(event.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(event.value(QStringLiteral("environment")).toString(), QStringLiteral("production"));
    EXPECT_EQ(event.value(QStringLiteral("release")).toString(), QStringLiteral("zembra@0.1.0 (1)"));
    EXPECT_EQ(event.value(QStringLiteral("tags")).toObject().value(QStringLiteral("category")).toString(),
        QStringLiteral("API"));
    const QJsonObject context
        = event.value(QStringLiteral("contexts")).toObject().value(QStringLiteral("transcription_error")).toObject();
    EXPECT_EQ(context.value(QStringLiteral("status_code")).toInt(), 401);
    // Both key-like strings are replaced, including the one after "Bearer", while the words around
    // them stay as they were.
    EXPECT_EQ(context.value(QStringLiteral("error_message")).toString(),
        QStringLiteral("bad key [redacted] in Authorization: Bearer [redacted]"));
    EXPECT_EQ(event.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
        QStringLiteral("DEVICE-ID"));
    const QJsonArray breadcrumbs = event.value(QStringLiteral("breadcrumbs")).toArray();
    ASSERT_EQ(breadcrumbs.size(), 1);
    EXPECT_EQ(breadcrumbs.first().toObject().value(QStringLiteral("category")).toString(), QStringLiteral("network"));
    EXPECT_EQ(breadcrumbs.first()
                  .toObject()
                  .value(QStringLiteral("data"))
                  .toObject()
                  .value(QStringLiteral("attempt"))
                  .toInt(),
        1);
    // Also checks the raw body, so a key left anywhere in the JSON fails the test, not only one
    // left in the context read above.
    EXPECT_FALSE(request.body.contains("sk-live"));
}

TEST(DsnCrashReporterTest, WithoutAnAcceptableDsnEventsAreOnlyLogged)
{
    TestPlatform platform;
    RelayStandIn receiver;
    // Two DSNs that leave the reporter not sending: an empty one, and one carrying a user and
    // password, which lets the log check look for that password.
    for (const QString &dsn : { QString(), QStringLiteral("http://user:pw@reports.example.org/1") }) {
        LogCapture log;
        DsnCrashReporter reporter;
        reporter.start(optionsWithDsn(dsn));
        EXPECT_FALSE(reporter.isSending());
        reporter.captureMessage(sampleEvent());
        bool logged = false;
        for (const QString &line : log.lines()) {
            EXPECT_FALSE(line.contains(QStringLiteral("sk-live"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("pw@"))) << "the DSN is never logged";
            // The event counts as logged when some line starts with the reporter's not-sent
            // prefix, while every line is still checked for key or password text.
            logged = logged || line.startsWith(QStringLiteral("🔵 [CrashReporter] Event (not sent): "));
        }
        EXPECT_TRUE(logged);
    }
    // Pending events are processed before the request list is read, so a post made late would
    // still show up in it.
    drainEvents();
    EXPECT_TRUE(receiver.requests().isEmpty());
}

// The reporter reads nothing of an answer but its status. An answer that never
// ends, announced or not, is cut off at the bound: the connection closes and
// little of it ever leaves the server, where Qt alone would keep all of it.
TEST(DsnCrashReporterTest, AnAnswerWithoutEndIsCutOffAtTheBound)
{
    TestPlatform platform;
    RelayStandIn receiver;
    DsnCrashReporter reporter;
    reporter.start(optionsWithDsn(receiver.baseURL(RelayStandIn::Route::direct) + QStringLiteral("/api/1/events")));
    ASSERT_TRUE(reporter.isSending());
    // Two never-ending answers: one that announces no length, and one that announces 4 GiB (4 ×
    // 1024 × 1024 × 1024 bytes) up front.
    const std::pair<const char *, RelayStandIn::Response> cases[] = {
        { "chunked", RelayStandIn::Response::endless() },
        { "announcing 4 GiB", RelayStandIn::Response::endless(qint64(4) * 1024 * 1024 * 1024) },
    };
    for (const auto &[name, answer] : cases) {
        SCOPED_TRACE(name);
        LogCapture log;
        const qint64 before = receiver.answerBytesWritten();
        const qsizetype requests = receiver.requests().size();
        receiver.enqueue(RelayStandIn::Route::direct, answer);
        reporter.captureMessage(sampleEvent());
        ASSERT_TRUE(receiver.waitForRequests(requests + 1));
        // The connection has to close without help. If the reporter kept reading, it would stay
        // open and this wait would fail.
        ASSERT_TRUE(receiver.waitUntilConnectionsClosed()) << "the answer is still being read";
        const qint64 sent = receiver.answerBytesWritten() - before;
        // The bound, and what the system's buffers of the connection take.
        EXPECT_LT(sent, 16 * 1024 * 1024) << sent << " bytes left the server";
        // Events are drained so that any warning the reporter logs about this answer reaches the
        // capture before the lines are checked.
        drainEvents();
        // The event went through (status 200): nothing to say of it.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.startsWith(QStringLiteral("🟡 [CrashReporter]"))) << line.toStdString();
    }
}
