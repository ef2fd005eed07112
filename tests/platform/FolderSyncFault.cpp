#include "FolderSyncFault.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_failing = false;
std::atomic<int> g_failures = 0;

} // namespace

// Stands in for the C library's fsync() in this executable: the real one
// runs, and a folder's answer is an I/O error while a FolderSyncFault lives.
extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync system = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    const int result = system(fd);
    struct stat status
    {
    };
    if (result == 0 && g_failing.load() && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        g_failures.fetch_add(1);
        errno = EIO;
        return -1;
    }
    return result;
}

FolderSyncFault::FolderSyncFault()
{
    g_failures.store(0);
    g_failing.store(true);
}

FolderSyncFault::~FolderSyncFault()
{
    g_failing.store(false);
}

int FolderSyncFault::failures() const
{
    return g_failures.load();
}
