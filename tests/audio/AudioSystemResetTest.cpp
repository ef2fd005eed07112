/*
 * Checks the audio system reset against a fake admin runner held by each test. It covers how the
 * restart command's exit status and standard error become success, a ResetError or the runner's
 * launch error, and what is logged. It also checks that the completion runs exactly once on the
 * main thread while the command runs on another thread. runReset waits for the completion, then
 * for the global thread pool and any queued events, so a late duplicate completion would still be
 * counted.
 */
#include "audio/AudioSystemReset.h"

#include "platform/Platform.h"
#include "support/FakeAdminRunner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

struct Outcome
{
    // Counted rather than flagged, so a second completion shows up as 2.
    int completions = 0;
    bool onMainThread = false;
    std::exception_ptr error;
};

// Runs a reset to its completion, then until its worker is done and what
// the worker queued has run: a second completion would have come by then.
Outcome runReset()
{
    Outcome outcome;
    AudioSystemReset::resetCoreAudio([&outcome](std::exception_ptr error) {
        ++outcome.completions;
        // Records whether the completion ran on the application's main thread.
        outcome.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        outcome.error = error;
    });
    EXPECT_EQ(outcome.completions, 0); // returns before the outcome is known
    waitUntil([&] { return outcome.completions > 0; }, std::chrono::seconds(30));
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    drainEvents();
    return outcome;
}

class AudioSystemResetTest : public ::testing::Test
{
protected:
    ScopedService<AdminRunner> runner { std::make_shared<FakeAdminRunner>() };
    // Casts the held runner back to its fake type to script answers and to read which thread it
    // ran on.
    FakeAdminRunner &fake() { return static_cast<FakeAdminRunner &>(*runner); }
};

TEST_F(AudioSystemResetTest, OutcomesOfTheRestartCommand)
{
    using Kind = AudioSystemReset::ResetError::Kind;
    struct Case
    {
        const char *what;
        int status;
        QByteArray standardError;
        std::optional<Kind> kind; // none: success
        QString description;
        QString logLine; // empty: nothing logged
    };
    // Descriptions are standard error with surrounding spaces and line ends trimmed; empty or
    // non-text output falls back to "Reset failed (status N)", and a message about cancelling, in
    // any letter case, is still a failed restart.
    const QList<Case> cases {
        { "status 0", 0, "", std::nullopt, {}, "🟢 [AudioReset] coreaudiod restarted via admin prompt" },
        // No prompt exists that a user could dismiss: a cancelled job is a failed restart.
        { "a job the service manager cancelled", 1, "Job for pipewire.service canceled.\n", Kind::failed,
            "Job for pipewire.service canceled.",
            "🔴 [AudioReset] coreaudiod reset failed: Job for pipewire.service canceled." },
        { "cancel in any case", 1, "Operation CANCELLED", Kind::failed, "Operation CANCELLED",
            "🔴 [AudioReset] coreaudiod reset failed: Operation CANCELLED" },
        { "non-zero, nothing said", 3, "", Kind::failed, "Reset failed (status 3)",
            "🔴 [AudioReset] coreaudiod reset failed: Reset failed (status 3)" },
        { "non-zero with a message and a line end", 1, "  Failed to kill daemon: No such process\n", Kind::failed,
            "Failed to kill daemon: No such process",
            "🔴 [AudioReset] coreaudiod reset failed: Failed to kill daemon: No such process" },
        { "output that is not text counts as none", 2, "\xff\xfe\xfd", Kind::failed, "Reset failed (status 2)",
            "🔴 [AudioReset] coreaudiod reset failed: Reset failed (status 2)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake().answer(c.status, c.standardError);
        LogCapture log;
        const Outcome outcome = runReset();
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_TRUE(outcome.onMainThread);
        if (!c.kind) {
            EXPECT_FALSE(outcome.error);
        } else {
            try {
                // Rethrowing the stored exception is how its type and fields are checked; any
                // other type fails the case.
                std::rethrow_exception(outcome.error);
            } catch (const AudioSystemReset::ResetError &error) {
                EXPECT_EQ(error.kind(), *c.kind);
                EXPECT_EQ(error.errorDescription(), c.description);
            } catch (...) {
                ADD_FAILURE() << "not a ResetError";
            }
        }
        if (c.logLine.isEmpty())
            EXPECT_FALSE(log.lines().join('\n').contains("[AudioReset]"));
        else
            EXPECT_TRUE(log.contains(c.logLine));
    }
    // The fake notes the thread the command ran on, which must not be the main thread.
    EXPECT_NE(fake().lastThread(), QCoreApplication::instance()->thread()); // never blocks the main thread
}

TEST_F(AudioSystemResetTest, ARestartThatCannotStartReportsTheLaunchError)
{
    // A launch failure reaches the completion as the runner's own error rather than a ResetError,
    // and is logged as a failed launch.
    fake().failToLaunch("pulseaudio: No such file or directory");
    LogCapture log;
    const Outcome outcome = runReset();
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.onMainThread);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AdminRunnerError &error) {
        EXPECT_EQ(error.localizedDescription(), "pulseaudio: No such file or directory");
    } catch (...) {
        ADD_FAILURE() << "not the launch error";
    }
    EXPECT_TRUE(log.contains("🔴 [AudioReset] could not launch reset: pulseaudio: No such file or directory"));
}

} // namespace
