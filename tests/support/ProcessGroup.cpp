#include "support/ProcessGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Plain POSIX throughout: the watcher runs it in a forked copy of the test
// process, where nothing of Qt is started.
namespace {

using namespace std::chrono_literals;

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

struct Member
{
    long pid;
    unsigned long long start;
    std::string name;
};

// Calls `found` with each process /proc lists, but this one, and its stat.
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

// A zombie has ended: only its parent, or init, can still reap it.
bool isMember(const ProcessStat &stat, long group, unsigned long long since)
{
    return stat.group == group && stat.start >= since && stat.state != 'Z';
}

std::vector<Member> membersOf(long group, unsigned long long since)
{
    std::vector<Member> found;
    forEachProcess([&](long pid, const ProcessStat &stat) {
        if (isMember(stat, group, since))
            found.push_back({ pid, stat.start, stat.name });
    });
    return found;
}

void signalMembers(long group, unsigned long long since, int signal)
{
    for (const Member &member : membersOf(group, since)) {
        ProcessStat stat;
        if (readStat(member.pid, stat) && isMember(stat, group, since) && stat.start == member.start)
            ::kill(static_cast<pid_t>(member.pid), signal);
    }
}

bool goneWithin(long group, unsigned long long since, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!membersOf(group, since).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<std::string> endMembers(long group, unsigned long long since)
{
    std::vector<std::string> ended;
    // Group 0 and 1 are no test's; a negative one no group at all.
    if (group <= 1)
        return ended;
    const std::vector<Member> found = membersOf(group, since);
    for (const Member &member : found)
        ended.push_back(member.name + '(' + std::to_string(member.pid) + ')');
    if (found.empty())
        return ended;
    signalMembers(group, since, SIGTERM);
    if (!goneWithin(group, since, 3s)) {
        signalMembers(group, since, SIGKILL);
        goneWithin(group, since, 2s);
    }
    return ended;
}

} // namespace

namespace ProcessGroup {

QStringList endLeftBy(const QString &identity)
{
    const qsizetype dot = identity.indexOf(QLatin1Char('.'));
    bool pidOk = false;
    bool startOk = false;
    const long pid = identity.left(dot).toLong(&pidOk);
    const unsigned long long start = identity.mid(dot + 1).toULongLong(&startOk);
    if (dot <= 0 || !pidOk || !startOk || pid <= 1)
        return {};
    ProcessStat stat;
    if (readStat(pid, stat) && stat.start == start && stat.state != 'Z')
        return {};
    QStringList ended;
    for (const std::string &name : endMembers(pid, start))
        ended.append(QString::fromStdString(name));
    return ended;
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
    const std::vector<std::string> ended = endMembers(leader, own.start);
    if (!ended.empty()) {
        std::string names;
        for (const std::string &name : ended)
            names += (names.empty() ? "" : ", ") + name;
        std::fprintf(
            stderr, "[session] test process %ld ended; stopped what it left running: %s\n", leader, names.c_str());
    }
    ::_exit(0);
}

} // namespace ProcessGroup
