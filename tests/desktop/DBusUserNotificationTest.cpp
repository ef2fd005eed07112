/*
 * Runs the notification center and the notification permission check against a notification server
 * object this process registers on the session bus, and in one test against a private bus daemon
 * frozen with SIGSTOP. The tests check the Notify arguments the server receives, body escaping by
 * capability, that neither posting nor asking waits for the bus, and that each failure is logged
 * once with its summary and error name but without its body. Answers arrive through the event
 * loop, so tests pass a barrier call before reading the log.
 */
#include "platform/linux/DBusUserNotificationCenter.h"
#include "platform/linux/LinuxPermissions.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/NotificationServerStandIn.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

const QString failurePrefix = QStringLiteral("🔴 [Notifications] Could not show \"");

// Keeps just the log lines that report a failed notification, matched by their fixed prefix.
QStringList failureLines(const LogCapture &log)
{
    QStringList found;
    for (const QString &line : log.lines()) {
        if (line.startsWith(failurePrefix))
            found.append(line);
    }
    return found;
}

// Sends `service` a call of its own and waits for the answer. The bus keeps
// the order of what one connection sends another, and Qt hands the answers to
// the main thread in that order: once this one is in, the answers to every
// call `service` got before it have been handled here too.
bool earlierAnswersHandled(const QString &service, const QString &path, const QString &interface, const QString &method)
{
    bool answered = false;
    QDBusPendingCallWatcher watcher(
        QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(service, path, interface, method)));
    // finished fires for an error reply as well as a normal one, so a failing call also ends the
    // wait.
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &watcher, [&answered]() { answered = true; });
    return waitUntil([&answered]() { return answered; });
}

bool earlierServerAnswersHandled()
{
    // Uses a call of the notification interface on the server's own name and path, so it queues
    // behind the Notify calls sent there earlier.
    return earlierAnswersHandled(QString::fromLatin1(NotificationServerStandIn::serviceName),
        QString::fromLatin1(NotificationServerStandIn::objectPath), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("GetCapabilities"));
}

// A notification server on the bus, and the program's side of it.
class DBusUserNotificationTest : public ::testing::Test
{
protected:
    // Fails the test before it starts if the server could not take its bus name, reporting the
    // reason.
    void SetUp() override { ASSERT_TRUE(server.isRegistered()) << server.registrationError().toStdString(); }

    // Declared before the center, so the server holds its name before the center is built and
    // outlives it on teardown.
    NotificationServerStandIn server;
    LogCapture log;
    DBusUserNotificationCenter center;
};

TEST_F(DBusUserNotificationTest, ANotificationReachesTheServerAsTheDesktopExpectsIt)
{
    center.add(QStringLiteral("Transcription Failed"), QStringLiteral("Saved to history - you can retry"));

    ASSERT_TRUE(server.waitForNotifications(1));
    const NotificationServerStandIn::Notification shown = server.notifications().constFirst();
    EXPECT_EQ(shown.appName, QStringLiteral("Zembra"));
    // The call carries no replacement id, no actions and a timeout of -1.
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary, QStringLiteral("Transcription Failed"));
    EXPECT_EQ(shown.body, QStringLiteral("Saved to history - you can retry"));
    EXPECT_TRUE(shown.actions.isEmpty());
    EXPECT_EQ(shown.expireTimeout, -1);
    // The barrier makes sure any error reply to the Notify call has been handled before the log is
    // checked.
    ASSERT_TRUE(earlierServerAnswersHandled());
    EXPECT_TRUE(failureLines(log).isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DBusUserNotificationTest, TheBodyIsEscapedExactlyForServersThatReadMarkup)
{
    struct Case
    {
        QString body;
        QString sentForMarkup;
    };
    // With body-markup, ampersand, angle brackets and double quotes become entities, an existing
    // entity is escaped again and non-ASCII text passes through; without it the body goes as
    // given.
    const QList<Case> cases {
        { QStringLiteral("plain text"), QStringLiteral("plain text") },
        { QStringLiteral("<b>not bold</b>"), QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;") },
        { QStringLiteral("Fish & chips"), QStringLiteral("Fish &amp; chips") },
        { QStringLiteral("say \"hi\" <a href=x>"), QStringLiteral("say &quot;hi&quot; &lt;a href=x&gt;") },
        { QStringLiteral("already &amp; escaped"), QStringLiteral("already &amp;amp; escaped") },
        { QStringLiteral("Grüße — 🎤"), QStringLiteral("Grüße — 🎤") },
    };
    for (const bool readsMarkup : { true, false }) {
        SCOPED_TRACE(readsMarkup ? "body-markup" : "plain body");
        server.clear();
        // The server is cleared and its capabilities set before posting, so each pass sees only
        // its own notifications.
        server.setCapabilities(readsMarkup ? QStringList { QStringLiteral("body"), QStringLiteral("body-markup") }
                                           : QStringList { QStringLiteral("body") });
        for (const Case &one : cases)
            center.add(QStringLiteral("Title"), one.body);

        ASSERT_TRUE(server.waitForNotifications(cases.size()));
        const auto shown = server.notifications();
        // Comparing by index relies on the notifications arriving in the order they were added.
        for (qsizetype i = 0; i < cases.size(); ++i)
            EXPECT_EQ(shown[i].body, readsMarkup ? cases[i].sentForMarkup : cases[i].body)
                << cases[i].body.toStdString();
    }
}

TEST_F(DBusUserNotificationTest, PostingReturnsBeforeTheServerHasEvenSeenTheCall)
{
    // The server runs on this thread's event loop, so it can only have seen
    // the call if add() waited for the answer.
    center.add(QStringLiteral("First"), QStringLiteral("one"));
    EXPECT_TRUE(server.notifications().isEmpty());
    ASSERT_TRUE(server.waitForNotifications(1));

    // A server that never answers: a waiting caller would hang until the bus gave up.
    server.setHoldingReplies(true);
    center.add(QStringLiteral("Second"), QStringLiteral("two"));
    // Straight after add() the second call has not been seen, even though the server records it
    // while holding its reply.
    EXPECT_EQ(server.notifications().size(), 1);
    ASSERT_TRUE(server.waitForNotifications(2));
    EXPECT_EQ(server.summaries(), (QStringList { QStringLiteral("First"), QStringLiteral("Second") }));
    // Holding is switched off before the barrier so its answer, and any held ahead of it, can come
    // back.
    server.setHoldingReplies(false);
    ASSERT_TRUE(earlierServerAnswersHandled());
    EXPECT_TRUE(failureLines(log).isEmpty());
}

TEST_F(DBusUserNotificationTest, AServerErrorIsLoggedOncePerNotificationWithoutItsBody)
{
    // Every Notify now gets this error reply.
    server.setErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("out of slots"));

    center.add(QStringLiteral("You Clicked Away - Text Saved"), QStringLiteral("my secret dictation"));
    center.add(QStringLiteral("Retry Failed"), QStringLiteral("another private text"));

    ASSERT_TRUE(server.waitForNotifications(2));
    ASSERT_TRUE(earlierServerAnswersHandled());
    const QStringList failures = failureLines(log);
    // One line per notification, in posting order, each quoting its summary and the error name.
    ASSERT_EQ(failures.size(), 2) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("\"You Clicked Away - Text Saved\"")));
    EXPECT_TRUE(failures[0].contains(QStringLiteral("org.freedesktop.DBus.Error.Failed")));
    EXPECT_TRUE(failures[1].contains(QStringLiteral("\"Retry Failed\"")));
    // No line anywhere in the log may contain either body.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret dictation"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("private text"))) << line.toStdString();
    }
}

TEST(DBusUserNotificationWithoutServerTest, WithNoServerOnTheBusPostingGoesOnAndTheFailureIsLoggedOnce)
{
    // No stand-in: nobody owns the name, and this bus starts nothing on demand.
    LogCapture log;
    DBusUserNotificationCenter center;

    // add() must not throw even though the call will fail.
    EXPECT_NO_THROW(center.add(QStringLiteral("No Microphone Input"), QStringLiteral("private words")));

    ASSERT_TRUE(waitUntil([&] { return !failureLines(log).isEmpty(); }));
    // The bus itself answered for the missing server, in the order it was asked.
    ASSERT_TRUE(earlierAnswersHandled(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    // The barrier above ran, so the failure count read here is final.
    const QStringList failures = failureLines(log);
    ASSERT_EQ(failures.size(), 1) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("\"No Microphone Input\"")));
    EXPECT_TRUE(failures[0].contains(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")));
    EXPECT_FALSE(failures[0].contains(QStringLiteral("private words")));

    // A server that appears later gets the next notification.
    NotificationServerStandIn server;
    ASSERT_TRUE(server.isRegistered()) << server.registrationError().toStdString();
    center.add(QStringLiteral("Retry Successful"), QStringLiteral("back"));
    ASSERT_TRUE(server.waitForNotifications(1));
    EXPECT_EQ(server.summaries(), QStringList { QStringLiteral("Retry Successful") });
}

// Holds the two arguments the permission callback receives.
struct PermissionAnswer
{
    bool granted = false;
    QString error;
};

TEST(NotificationPermissionTest, GrantedExactlyWhileANotificationServerIsOnTheBus)
{
    LinuxPermissions permissions;
    std::optional<PermissionAnswer> answer;
    // Each ask clears the previous answer, checks that none arrives during the request itself and
    // then waits for the callback.
    const auto ask = [&]() {
        answer.reset();
        permissions.requestNotificationAuthorization([&](bool granted, const QString &error) {
            answer = PermissionAnswer { granted, error };
        });
        EXPECT_FALSE(answer) << "the answer must come later, not inside the question";
        return waitUntil([&]() { return answer.has_value(); });
    };

    ASSERT_TRUE(ask());
    // With nobody owning the notification name the answer is a refusal with an empty error, not an
    // error.
    EXPECT_FALSE(answer->granted);
    EXPECT_TRUE(answer->error.isEmpty()) << answer->error.toStdString();

    NotificationServerStandIn server;
    ASSERT_TRUE(server.isRegistered()) << server.registrationError().toStdString();
    ASSERT_TRUE(ask());
    EXPECT_TRUE(answer->granted);
    EXPECT_TRUE(answer->error.isEmpty()) << answer->error.toStdString();
}

TEST(NotificationPermissionTest, AHungBusDoesNotHoldTheCallerAndItsAnswerStillArrives)
{
    // A bus of this test's own, so that it can be frozen without touching the session's.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess daemon;
    // --print-address=1 writes the new bus's address as the first line of the daemon's standard
    // output, read below; the socket lives in the temporary folder.
    daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--address=unix:dir=") + folder.path() });
    ASSERT_TRUE(daemon.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&]() { return daemon.canReadLine(); }, std::chrono::seconds(10)));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    const QString connectionName = QStringLiteral("frozen-bus");
    {
        // Connecting before the freeze lets the handshake finish; the connection stays registered
        // under its name after this handle goes out of scope, until disconnectFromBus below.
        const QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    }
    ASSERT_TRUE(signalRunningChild(daemon, SIGSTOP));

    // The permission object is handed the frozen bus by its connection name.
    LinuxPermissions permissions({}, connectionName);
    std::optional<PermissionAnswer> answer;
    permissions.requestNotificationAuthorization([&](bool granted, const QString &error) {
        answer = PermissionAnswer { granted, error };
    });
    // A caller that waited for the frozen daemon would only get here after the
    // bus time-out, with an error answer already queued.
    EXPECT_FALSE(waitUntil([&]() { return answer.has_value(); }, std::chrono::milliseconds(300)));

    // Once resumed the daemon answers; it has no notification server, so the answer is a refusal
    // with an empty error.
    ASSERT_TRUE(signalRunningChild(daemon, SIGCONT));
    ASSERT_TRUE(waitUntil([&]() { return answer.has_value(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(answer->granted);
    EXPECT_TRUE(answer->error.isEmpty()) << answer->error.toStdString();

    // The named connection is dropped before the daemon is killed.
    QDBusConnection::disconnectFromBus(connectionName);
    daemon.kill();
    daemon.waitForFinished(5000);
}

TEST(NotificationServerStandInTest, TheStandInTakesTheNameOnlyOnce)
{
    NotificationServerStandIn first;
    ASSERT_TRUE(first.isRegistered()) << first.registrationError().toStdString();
    NotificationServerStandIn second;
    // The second object cannot take the bus name while the first holds it, and reports why.
    EXPECT_FALSE(second.isRegistered());
    EXPECT_FALSE(second.registrationError().isEmpty());
}

} // namespace
