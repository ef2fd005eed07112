#include "support/ChildProcess.h"

#include <QProcess>

#include <csignal>

bool signalRunningChild(const QProcess &process, int signal)
{
    if (process.state() != QProcess::Running)
        return false;
    // A child that has ended but is not yet reaped keeps its id and is still
    // Running to QProcess: the signal reaches the zombie and nothing else.
    const qint64 id = process.processId();
    if (id <= 0)
        return false;
    return ::kill(static_cast<pid_t>(id), signal) == 0;
}
