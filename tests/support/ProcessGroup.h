#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Inside the session of scripts/with-test-services each test process leads a
// process group of its own (TestMain.cpp). Whatever it starts (the program
// under test with its hot-key grab, xclip serving a clipboard, a sox | pacat
// pipeline) stays in that group, also once re-parented to init when the test
// is killed at its time-out, carries the test's identity in its environment
// (ZEMBRA_TEST_PROCESS), and ends with it. Which processes those are is
// decided in one place, scripts/lib/test-services/end-left-by, which the
// session also uses at its end: members are found one by one in /proc, each by
// its group, a start time no earlier than the test's and that entry (or a
// parent with it), at every look, and checked again right before each signal;
// never group 0 or 1, the caller or its ancestors. The group as such is never
// signalled: kill(-group) reaches whatever leads a group of that number by
// then, and a job-control shell puts the other end of a pipe into it.
namespace ProcessGroup {

// Ends (TERM, a grace period, then KILL) what the test process `identity`
// ("PID.START", see ProcessIdentity) left in its group, once that process is
// gone; returns "name(pid)" of each process it found. Nothing while the
// process still runs.
QStringList endLeftBy(const QString &identity);

// A process as /proc shows it.
struct Process
{
    QString identity; // "PID.START"
    QString name;
    qint64 parent = 0;
    qint64 group = 0;
};

// Every process but this one that has not ended (a zombie has).
QList<Process> running();

// Starts a watcher that waits for this process to end, however it ends, and
// then ends what is left in its group. Only for a process that leads its own
// group: otherwise the group is its caller's. Call before any thread starts.
void endWithThisProcess();

} // namespace ProcessGroup
