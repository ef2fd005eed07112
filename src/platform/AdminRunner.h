#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// What a restart command left behind once it ended.
struct AdminCommandResult
{
    int exitStatus = 0;
    QByteArray standardError;
};

// No restart command could be started at all.
class AdminRunnerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    QString localizedDescription() const { return QString::fromUtf8(what()); }
};

// Restarts the system's sound service, the cure for a microphone that
// another program left stuck. The command is fixed by the implementation;
// nothing from the user goes into it.
class AdminRunner
{
public:
    virtual ~AdminRunner() = default;

    // Runs the restart and waits for its command to end. Blocks: call it off
    // the main thread. Throws AdminRunnerError when nothing could be started.
    virtual AdminCommandResult restartAudioService() = 0;
};
