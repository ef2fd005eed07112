// A test process killed outright (SIGKILL, as ctest kills one at its time-out)
// in the session of scripts/with-test-services: what it started (a pipeline
// feeding the microphone, xclip serving the clipboard after it forked away,
// an orphan of a shell) must not outlive it, and the test after it must pass.
// The killed test is this same program, started with a filter for one of the
// KilledTestStandIn tests, which are disabled otherwise.

#include "support/ChildProcess.h"
#include "support/ProcessGroup.h"
#include "support/ProcessIdentity.h"
#include "support/SharedSessionReset.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

using namespace std::chrono_literals;

namespace {

const char *readyFileVariable = "ZEMBRA_KILLED_TEST_READY_FILE";
// The killed stand-in, "PID.START", for the next test to find nothing of its group running.
const char *killedVariable = "ZEMBRA_KILLED_TEST";

using ProcessEntry = ProcessGroup::Process;

// The processes in the group of `leader` or with it as their parent, but
// not the leader itself.
QList<ProcessEntry> startedBy(qint64 leader)
{
    QList<ProcessEntry> found;
    for (const ProcessEntry &entry : ProcessGroup::running()) {
        if ((entry.group == leader || entry.parent == leader)
            && !entry.identity.startsWith(QString::number(leader) + QLatin1Char('.')))
            found.append(entry);
    }
    return found;
}

QStringList describe(const QList<ProcessEntry> &entries)
{
    QStringList out;
    for (const ProcessEntry &entry : entries)
        out.append(entry.name + QLatin1Char('(') + entry.identity + QLatin1Char(')'));
    return out;
}

// The running processes in the group that the process `identity` led, from
// its start on.
QList<ProcessEntry> inGroupOf(const QString &identity)
{
    const qint64 leader = identity.section(QLatin1Char('.'), 0, 0).toLongLong();
    const qulonglong since = identity.section(QLatin1Char('.'), 1, 1).toULongLong();
    QList<ProcessEntry> found;
    for (const ProcessEntry &entry : ProcessGroup::running()) {
        if (entry.group == leader && entry.identity.section(QLatin1Char('.'), 1, 1).toULongLong() >= since)
            found.append(entry);
    }
    return found;
}

class KilledTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An integration test: run only in the session, where it must not pass unseen.
        if (!SharedSessionReset::inTestSession())
            FAIL() << "needs the session of scripts/with-test-services";
        m_readyFile = testRootFolder() + QStringLiteral("/stand-in-ready");
    }

    void TearDown() override
    {
        if (m_errorRead >= 0)
            ::close(m_errorRead);
    }

    // Starts the stand-in test that starts the processes and then hangs; true
    // once it has started them all. Its stderr is a pipe, as ctest gives a
    // test, that every process holding it must close before
    // waitForOutputToEnd() returns.
    bool startStandIn(QProcess &standIn)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(readyFileVariable), m_readyFile);
        standIn.setProcessEnvironment(environment);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        m_errorRead = ends[0];
        const int errorWrite = ends[1];
        standIn.setChildProcessModifier([errorWrite] { ::dup2(errorWrite, STDERR_FILENO); });
        standIn.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=KilledTestStandIn.DISABLED_StartsProcessesAndHangs") });
        ::close(errorWrite);
        return waitUntil([&] { return QFile::exists(m_readyFile) || standIn.state() == QProcess::NotRunning; }, 60s)
            && standIn.state() == QProcess::Running;
    }

    // Reads the stand-in's stderr until its end, the moment ctest takes a test
    // as done and starts the next; false when it did not end within `limit`.
    bool waitForOutputToEnd(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready { m_errorRead, POLLIN, 0 };
            if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
            char buffer[4096];
            const ssize_t got = ::read(m_errorRead, buffer, sizeof buffer);
            if (got == 0)
                return true;
            if (got > 0)
                m_standInOutput.append(buffer, got);
            else if (errno != EINTR && errno != EAGAIN)
                return false;
        }
    }

    // The identity of the stand-in while it runs.
    static QString identityOf(const QProcess &standIn)
    {
        const QString prefix = QString::number(standIn.processId()) + QLatin1Char('.');
        for (const ProcessEntry &entry : ProcessGroup::running()) {
            if (standIn.processId() > 0 && entry.identity.startsWith(prefix))
                return entry.identity;
        }
        return {};
    }

    // Runs the test that comes after the killed one, which fails when anything
    // in the killed one's group still runs as it begins; its stderr.
    QString runNextTest(const QString &killed, bool &passed)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(killedVariable), killed);
        QProcess next;
        next.setProcessEnvironment(environment);
        next.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=KilledTestStandIn.DISABLED_FindsNothingLeft") });
        const bool finished = next.waitForFinished(60000);
        passed = finished && next.exitStatus() == QProcess::NormalExit && next.exitCode() == 0;
        return QString::fromLocal8Bit(next.readAllStandardError());
    }

    QString m_readyFile;
    int m_errorRead = -1;
    QByteArray m_standInOutput;
};

} // namespace

// Only does something when a KilledTest starts it.
TEST(KilledTestStandIn, DISABLED_StartsProcessesAndHangs)
{
    const QString readyFile = qEnvironmentVariable(readyFileVariable);
    if (readyFile.isEmpty())
        FAIL() << "a stand-in, started by KilledTest only";
    // A room-noise floor into the microphone, as the dictation tests keep one.
    QProcess noise;
    noise.start(QStringLiteral("sh"),
        { QStringLiteral("-c"),
            QStringLiteral("sox -q -n -r 16000 -c 1 -b 16 -e signed -t raw - synth 3600 whitenoise vol 0.0005 | "
                           "pacat --raw --rate=16000 --channels=1 --format=s16le --latency-msec=30 -d micfeed") });
    // xclip forks a process that serves the clipboard and outlives its parent.
    QProcess clipboard;
    clipboard.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard") });
    clipboard.write("left behind");
    clipboard.closeWriteChannel();
    // An orphan already, while its test still runs.
    QProcess orphan;
    orphan.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("sleep 300 >/dev/null 2>&1 &") });
    ASSERT_TRUE(noise.waitForStarted(10000));
    ASSERT_TRUE(clipboard.waitForFinished(10000));
    ASSERT_TRUE(orphan.waitForFinished(10000));
    const auto hasChild = [](const QString &name) {
        for (const ProcessEntry &entry : startedBy(QCoreApplication::applicationPid())) {
            if (entry.name == name)
                return true;
        }
        return false;
    };
    // Each by the name it runs under, which on a busy machine may come a
    // while after its start: the orphan's shell forks and only then becomes
    // sleep, and the watcher names itself once it runs.
    ASSERT_TRUE(waitUntil(
        [&] {
            return hasChild(QStringLiteral("pacat")) && hasChild(QStringLiteral("sox"))
                && hasChild(QStringLiteral("xclip")) && hasChild(QStringLiteral("sleep"))
                && hasChild(QStringLiteral("test-group-end"));
        },
        30s));
    QFile ready(readyFile);
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    // Until it is killed.
    for (;;)
        QThread::sleep(1);
}

// The test after the killed one: by the time it begins, nothing the killed
// one started may still feed the microphone, serve the clipboard or hold keys.
TEST(KilledTestStandIn, DISABLED_FindsNothingLeft)
{
    const QString killed = qEnvironmentVariable(killedVariable);
    if (killed.isEmpty())
        FAIL() << "a stand-in, started by KilledTest only";
    const QList<ProcessEntry> running = inGroupOf(killed);
    EXPECT_TRUE(running.isEmpty()) << "still running as the next test begins: "
                                   << describe(running).join(QLatin1Char(' ')).toStdString();
}

// Its own watcher ends what the killed test started before the killed test's
// output ends, which is when ctest starts the next test.
TEST_F(KilledTest, WhatAKilledTestStartedEndsWithIt)
{
    QProcess standIn;
    ASSERT_TRUE(startStandIn(standIn));
    const QString killed = identityOf(standIn);
    ASSERT_FALSE(killed.isEmpty());
    const QStringList names = describe(startedBy(standIn.processId()));
    for (const char *name : { "sox", "pacat", "xclip", "sleep", "test-group-end" })
        EXPECT_TRUE(names.join(QLatin1Char(' ')).contains(QString::fromLatin1(name) + QLatin1Char('(')))
            << "the stand-in did not start " << name << ": " << names.join(QLatin1Char(' ')).toStdString();

    ASSERT_TRUE(signalRunningChild(standIn, SIGKILL));
    ASSERT_TRUE(standIn.waitForFinished(10000));
    ASSERT_TRUE(waitForOutputToEnd(30s)) << "the killed test's output never ended";
    EXPECT_TRUE(m_standInOutput.contains("stopped what it left running")) << m_standInOutput.toStdString();

    bool passed = false;
    const QString output = runNextTest(killed, passed);
    EXPECT_TRUE(passed) << output.toStdString();
}

// Killed together with its watcher (as by a KILL to its whole group), what it
// started still ends before the next test begins.
TEST_F(KilledTest, TheNextTestEndsWhatAKilledTestLeft)
{
    QProcess standIn;
    ASSERT_TRUE(startStandIn(standIn));
    const QString killed = identityOf(standIn);
    ASSERT_FALSE(killed.isEmpty());
    const QList<ProcessEntry> started = startedBy(standIn.processId());
    QString watcher;
    for (const ProcessEntry &entry : started) {
        if (entry.name == QStringLiteral("test-group-end"))
            watcher = entry.identity;
    }
    ASSERT_FALSE(watcher.isEmpty()) << describe(started).join(QLatin1Char(' ')).toStdString();
    // Checked right before: the watcher is the stand-in's child until it dies.
    ASSERT_TRUE(ProcessIdentity::isRunning(watcher));
    ASSERT_EQ(::kill(static_cast<pid_t>(watcher.section(QLatin1Char('.'), 0, 0).toLongLong()), SIGKILL), 0);
    ASSERT_TRUE(signalRunningChild(standIn, SIGKILL));
    ASSERT_TRUE(standIn.waitForFinished(10000));
    ASSERT_TRUE(waitForOutputToEnd(30s)) << "the killed test's output never ended";
    ASSERT_FALSE(inGroupOf(killed).isEmpty()) << "nothing left to end: the case is not made";

    bool passed = false;
    const QString output = runNextTest(killed, passed);
    EXPECT_TRUE(passed) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("still running, stopped"))) << output.toStdString();
}
