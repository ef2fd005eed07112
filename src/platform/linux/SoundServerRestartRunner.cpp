/*
 * Restarts the user's sound server through external commands run by an injectable ProcessRunner.
 * restartAudioService asks systemctl which user unit is active, restarts the PipeWire set or the
 * PulseAudio unit to match, and otherwise falls back to pulseaudio -k. processRunner supplies the
 * real runner, which waits with a timeout and reports start failure, stderr and exit status.
 */
#include "platform/linux/SoundServerRestartRunner.h"

#include <QProcess>

SoundServerRestartRunner::ProcessRunner SoundServerRestartRunner::processRunner(
    QProcessEnvironment environment, int timeoutMs)
{
    return [environment = std::move(environment), timeoutMs](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        // Standard output is thrown away; only standard error is kept for the result.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        ProcessOutcome outcome;
        if (!process.waitForStarted()) {
            outcome.startError = program + QStringLiteral(": ") + process.errorString();
            return outcome;
        }
        outcome.started = true;
        // On timeout the process is killed and reaped, and the outcome keeps its default exit
        // status alongside whatever stderr was written.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            outcome.standardError = process.readAllStandardError();
            return outcome;
        }
        outcome.standardError = process.readAllStandardError();
        // A crash is reported as exit status -1.
        outcome.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return outcome;
    };
}

SoundServerRestartRunner::SoundServerRestartRunner(ProcessRunner run)
    : m_run(std::move(run))
{
}

AdminCommandResult SoundServerRestartRunner::restartAudioService()
{
    // pipewire-pulse is checked first, and its restart covers pipewire and wireplumber as well.
    if (isActiveUserService(QStringLiteral("pipewire-pulse.service"))) {
        return runRestart(QStringLiteral("systemctl"),
            { QStringLiteral("--user"), QStringLiteral("restart"), QStringLiteral("pipewire"),
                QStringLiteral("pipewire-pulse"), QStringLiteral("wireplumber") });
    }
    if (isActiveUserService(QStringLiteral("pulseaudio.service"))) {
        return runRestart(QStringLiteral("systemctl"),
            { QStringLiteral("--user"), QStringLiteral("restart"), QStringLiteral("pulseaudio.service") });
    }
    return runRestart(QStringLiteral("pulseaudio"), { QStringLiteral("-k") });
}

bool SoundServerRestartRunner::isActiveUserService(const QString &unit)
{
    // No systemd (or none for this user) answers "not active" like a stopped unit.
    const ProcessOutcome outcome = m_run(QStringLiteral("systemctl"),
        { QStringLiteral("--user"), QStringLiteral("is-active"), QStringLiteral("--quiet"), unit });
    // Only a started command that exits with 0 counts as active.
    return outcome.started && outcome.exitStatus == 0;
}

AdminCommandResult SoundServerRestartRunner::runRestart(const QString &program, const QStringList &arguments)
{
    const ProcessOutcome outcome = m_run(program, arguments);
    // Only a failure to start throws; a nonzero exit or a timeout comes back as a result.
    if (!outcome.started)
        throw AdminRunnerError(outcome.startError.toStdString());
    return AdminCommandResult { outcome.exitStatus, outcome.standardError };
}
