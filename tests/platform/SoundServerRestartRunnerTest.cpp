/*
 * Tests how SoundServerRestartRunner picks a restart command. It asks systemctl which user units
 * are active, then restarts the PipeWire units, restarts the pulseaudio user unit, or falls back
 * to pulseaudio -k. An injected runner answers for the processes, so these cases start no real
 * commands. A last test runs real programs through processRunner to check exit status, error
 * output, start failures and a process that does not end.
 */
#include "platform/linux/SoundServerRestartRunner.h"

#include <gtest/gtest.h>

namespace {

using Outcome = SoundServerRestartRunner::ProcessOutcome;

// A process runner that answers from a table and notes every command line.
struct ScriptedProcesses
{
    // Unit names that is-active reports as running; any other unit gets exit status 3.
    QStringList activeUnits;
    bool systemctlExists = true;
    bool pulseaudioExists = true;
    QStringList commands;

    SoundServerRestartRunner::ProcessRunner runner()
    {
        return [this](const QString &program, const QStringList &arguments) {
            // Each call is recorded as the program and its arguments joined by spaces, so the last
            // entry is the restart command the runner chose.
            commands.append((QStringList { program } + arguments).join(' '));
            // A missing program comes back as not started, with a start error of the form
            // "program: No such file or directory".
            if ((program == "systemctl" && !systemctlExists) || (program == "pulseaudio" && !pulseaudioExists))
                return Outcome { false, -1, {}, program + ": No such file or directory" };
            // The unit asked about is taken to be the last argument.
            if (arguments.contains("is-active"))
                return Outcome { true, activeUnits.contains(arguments.last()) ? 0 : 3, {}, {} };
            return Outcome { true, 0, {}, {} };
        };
    }
};

TEST(SoundServerRestartRunnerTest, RestartsTheSoundServerTheWayItRuns)
{
    struct Case
    {
        const char *what;
        QStringList activeUnits;
        bool systemctlExists;
        QString restart;
    };
    // Only the last command is compared. The case without systemd shows that a systemctl that
    // cannot start still leads to pulseaudio -k.
    for (const Case &c : {
             Case { "PipeWire", { "pipewire-pulse.service" }, true,
                 "systemctl --user restart pipewire pipewire-pulse wireplumber" },
             Case { "PulseAudio as a user service", { "pulseaudio.service" }, true,
                 "systemctl --user restart pulseaudio.service" },
             Case { "PulseAudio started otherwise", {}, true, "pulseaudio -k" },
             Case { "no systemd at all", {}, false, "pulseaudio -k" },
         }) {
        SCOPED_TRACE(c.what);
        ScriptedProcesses processes { c.activeUnits, c.systemctlExists };
        SoundServerRestartRunner runner(processes.runner());
        EXPECT_EQ(runner.restartAudioService().exitStatus, 0);
        EXPECT_EQ(processes.commands.last(), c.restart);
    }
}

TEST(SoundServerRestartRunnerTest, NoRestartCommandToStartIsALaunchError)
{
    ScriptedProcesses processes;
    // With no unit active and pulseaudio not startable, the runner throws AdminRunnerError
    // carrying the start error as its description.
    processes.pulseaudioExists = false;
    SoundServerRestartRunner runner(processes.runner());
    try {
        runner.restartAudioService();
        ADD_FAILURE() << "no error";
    } catch (const AdminRunnerError &error) {
        EXPECT_EQ(error.localizedDescription(), "pulseaudio: No such file or directory");
    }
}

TEST(SoundServerRestartRunnerTest, ProcessRunnerReportsStatusErrorOutputAndStartFailures)
{
    const auto run = SoundServerRestartRunner::processRunner(QProcessEnvironment::systemEnvironment(), 200);
    // ls on a missing folder starts, exits non-zero and names the folder on standard error, and
    // the outcome carries that output.
    const Outcome failing = run("ls", { "/no/such/folder/zembra" });
    EXPECT_TRUE(failing.started);
    EXPECT_NE(failing.exitStatus, 0);
    EXPECT_TRUE(failing.standardError.contains("/no/such/folder/zembra"));

    EXPECT_EQ(run("true", {}).exitStatus, 0);

    const Outcome missing = run("zembra-no-such-program", {});
    EXPECT_FALSE(missing.started);
    EXPECT_TRUE(missing.startError.startsWith("zembra-no-such-program: "));

    // sleep 30 is reported as started with exit status -1 instead of being waited out.
    const Outcome hanging = run("sleep", { "30" });
    EXPECT_TRUE(hanging.started);
    EXPECT_EQ(hanging.exitStatus, -1);
}

} // namespace
