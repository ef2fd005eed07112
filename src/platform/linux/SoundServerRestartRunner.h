#pragma once

#include "platform/AdminRunner.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

// Restarts the user's sound server the way it is run: the PipeWire units when
// pipewire-pulse is an active user service, else the PulseAudio user service,
// else a running PulseAudio daemon is told to end (whoever runs it starts it
// again). Programs are started through a runner with argument lists, never
// through a shell.
class SoundServerRestartRunner final : public AdminRunner
{
public:
    struct ProcessOutcome
    {
        bool started = false;
        int exitStatus = -1;
        QByteArray standardError;
        QString startError; // when not started
    };
    using ProcessRunner = std::function<ProcessOutcome(const QString &program, const QStringList &arguments)>;

    // Runs each program with QProcess in `environment` and waits at most
    // `timeoutMs` for it; one still running then is killed (status -1).
    static ProcessRunner processRunner(
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 60000);

    explicit SoundServerRestartRunner(ProcessRunner run = processRunner());

    AdminCommandResult restartAudioService() override;

private:
    bool isActiveUserService(const QString &unit);
    AdminCommandResult runRestart(const QString &program, const QStringList &arguments);

    ProcessRunner m_run;
};
