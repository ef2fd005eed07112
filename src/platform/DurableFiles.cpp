#include "platform/DurableFiles.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace DurableFiles {

namespace {

bool syncOpened(const QByteArray &path, int flags)
{
    int fd = -1;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

bool syncFile(const QString &path)
{
    // fsync reaches the file's data whichever descriptor names it.
    return syncOpened(QFile::encodeName(path), O_RDONLY);
}

bool syncFolderOf(const QString &path)
{
    return syncOpened(QFile::encodeName(QFileInfo(path).absolutePath()), O_RDONLY | O_DIRECTORY);
}

} // namespace DurableFiles
