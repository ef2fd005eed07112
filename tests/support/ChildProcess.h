#pragma once

class QProcess;

// Sends `signal` to a child that QProcess started, only while it still runs,
// and says whether it was sent. Once the child has ended QProcess reports the
// id 0, and kill(0, …) would signal this whole process group: the test
// runner, ctest and the CI run that started them. For SIGTERM and SIGKILL
// QProcess::terminate() and kill() are enough; this is for the signals
// QProcess has no call for (SIGSTOP, SIGCONT).
bool signalRunningChild(const QProcess &process, int signal);
