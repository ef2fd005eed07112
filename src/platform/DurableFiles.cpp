#include "platform/DurableFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace DurableFiles {

namespace {

// A new name beside `name`, of the form QSaveFile gives its temporary files.
QByteArray temporaryName(const QByteArray &name)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temporary = name + '.';
    for (int i = 0; i < 6; ++i)
        temporary += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return temporary;
}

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

bool replaceFile(int folder, const QString &name, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(name);
    QByteArray temporary;
    int fd = -1;
    // O_EXCL refuses every name that is taken, a link's included.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            return false;
    }
    if (fd < 0)
        return false;
    bool written = false;
    {
        QFile file;
        written = file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) && file.write(bytes) == bytes.size()
            && file.flush();
    }
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    // A rename takes the place of a link at the name; it never follows it.
    if (written && ::renameat(folder, temporary.constData(), folder, target.constData()) == 0)
        return true;
    ::unlinkat(folder, temporary.constData(), 0);
    return false;
}

} // namespace DurableFiles
