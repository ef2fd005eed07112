#include "support/ProcessGroup.h"

#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct ProcessStat
{
    char state = '?';
    long long parent = 0;
    long long group = 0;
    unsigned long long start = 0;
    std::string name;
};

// /proc/PID/stat; false once the process is gone.
bool readStat(long pid, ProcessStat &stat)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (size <= 0)
        return false;
    buffer[size] = '\0';
    // The name may itself hold spaces and parentheses: it ends at the last ')'.
    const char *open = std::strchr(buffer, '(');
    const char *close = std::strrchr(buffer, ')');
    if (open == nullptr || close == nullptr || close < open)
        return false;
    stat.name.assign(open + 1, close);
    // Then field 3 (the state), 4 (the parent), 5 (the process group), 22 (the start time).
    int field = 2;
    for (const char *p = close + 1; *p != '\0';) {
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            break;
        ++field;
        if (field == 3)
            stat.state = *p;
        else if (field == 4)
            stat.parent = std::strtoll(p, nullptr, 10);
        else if (field == 5)
            stat.group = std::strtoll(p, nullptr, 10);
        else if (field == 22) {
            stat.start = std::strtoull(p, nullptr, 10);
            return true;
        }
        while (*p != '\0' && *p != ' ')
            ++p;
    }
    return false;
}

// Calls `found` with each process /proc lists, but pid 1 and this one, and its stat.
template<typename Found>
void forEachProcess(Found found)
{
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return;
    const long self = ::getpid();
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 1 || end == entry->d_name || *end != '\0' || pid == self)
            continue;
        ProcessStat stat;
        if (readStat(pid, stat))
            found(pid, stat);
    }
    ::closedir(proc);
}

const char *const endLeftByScript = ZEMBRA_TEST_SERVICES_LIB "/end-left-by";

} // namespace

namespace ProcessGroup {

QStringList endLeftBy(const QString &identity)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QString::fromLatin1(endLeftByScript), { identity });
    // It ends within its grace periods (TERM, 5 s, KILL, 2 s).
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<Process> running()
{
    QList<Process> found;
    forEachProcess([&](long pid, const ProcessStat &stat) {
        if (stat.state != 'Z')
            found.append({ QString::number(pid) + QLatin1Char('.') + QString::number(stat.start),
                QString::fromStdString(stat.name), stat.parent, stat.group });
    });
    return found;
}

void endWithThisProcess()
{
    const long leader = ::getpid();
    ProcessStat own;
    if (::getpgrp() != leader || !readStat(leader, own))
        return;
    const std::string identity = std::to_string(leader) + '.' + std::to_string(own.start);
    // Inherited by all it starts, and by nothing that merely shares its group
    // or its number later: what carries it, or descends from what does, is
    // this process's to end.
    ::setenv("ZEMBRA_TEST_PROCESS", identity.c_str(), 1);
    // Its other end stays open in this process (not in what it executes)
    // until the process ends: then the watcher reads the end of the pipe.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t watcher = ::fork();
    if (watcher != 0) {
        ::close(ends[0]);
        if (watcher < 0)
            ::close(ends[1]);
        return;
    }
    ::close(ends[1]);
    ::prctl(PR_SET_NAME, "test-group-end");
    // Stderr stays: ctest takes a test as done once its output ends, so what
    // runs next does not start before this has ended what the test left.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
    }
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(ends[0], &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    // Said on stderr, which ctest reads until it ends: the next test does not
    // start before what this one left has ended.
    ::execlp("bash", "bash", "-c",
        "stopped=$(\"$0\" \"$1\") || exit 0; [[ -z $stopped ]] || printf '[session] test process %s ended;"
        " stopped what it left running: %s\\n' \"${1%%.*}\" \"${stopped//$'\\n'/, }\" >&2",
        endLeftByScript, identity.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
}

} // namespace ProcessGroup
