#include "platform/DurableFiles.h"

#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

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

// All of `bytes`, or false with errno set.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Writes `bytes` to a new file beside `target` in `folder` (made new, so
// never one a symbolic link points to) and syncs it; `mode`, when given, is
// set on it before anything is written. Its name, or none with errno set
// when a step failed: it is gone again then.
std::optional<QByteArray> writeBeside(
    int folder, const QByteArray &target, const QByteArray &bytes, mode_t createMode, std::optional<mode_t> mode)
{
    QByteArray temporary;
    int fd = -1;
    // O_EXCL refuses every name that is taken, a link's included.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            return std::nullopt;
    }
    if (fd < 0)
        return std::nullopt;
    // Each step's own error, the first that failed; the data's reaches the
    // sync at the latest (a delayed allocation, a network file system).
    bool written = !mode || ::fchmod(fd, *mode) == 0;
    written = written && writeAll(fd, bytes);
    written = written && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written)
        return temporary;
    ::unlinkat(folder, temporary.constData(), 0);
    errno = error;
    return std::nullopt;
}

// Where a save writes: a name in a folder given by its real path.
struct Target
{
    QByteArray folder;
    QByteArray name;
    QByteArray path() const { return folder.endsWith('/') ? folder + name : folder + '/' + name; }
};

// Where a save of `path` writes: the file that a later open of `path` reads,
// found as the kernel finds it. Each symbolic link's text is taken from where
// the link really is, so that a relative link in a folder reached through
// another link leads where the kernel goes, not where the path as written
// would. A name that nothing has yet is the new file's. None, with errno set,
// where the kernel would refuse too: a folder missing on the way, a loop of
// links, or a folder at the end (a save never makes a file inside it).
std::optional<Target> finalTarget(const QByteArray &path)
{
    constexpr int maxLinks = 40; // the kernel's own limit
    QByteArray current = path;
    for (int links = 0;; ++links) {
        const qsizetype slash = current.lastIndexOf('/');
        const QByteArray name = current.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == "..") {
            errno = EISDIR;
            return std::nullopt;
        }
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : current.left(slash);
        char *const real = ::realpath(folder.constData(), nullptr);
        if (!real)
            return std::nullopt;
        Target target { QByteArray(real), name };
        std::free(real);
        const QByteArray full = target.path();
        struct stat status
        {
        };
        if (::lstat(full.constData(), &status) != 0)
            return errno == ENOENT ? std::optional<Target>(target) : std::nullopt;
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode))
            return target;
        if (links == maxLinks) {
            errno = ELOOP;
            return std::nullopt;
        }
        QByteArray text(std::max<qsizetype>(status.st_size, 64) + 1, Qt::Uninitialized);
        ssize_t length = 0;
        while ((length = ::readlink(full.constData(), text.data(), static_cast<size_t>(text.size()))) == text.size())
            text.resize(text.size() * 2);
        if (length < 0)
            return std::nullopt;
        text.truncate(length);
        current = text.startsWith('/') ? text : target.folder + '/' + text;
    }
}

class OpenedFolder
{
public:
    explicit OpenedFolder(const QByteArray &path)
    {
        do {
            m_fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (m_fd < 0 && errno == EINTR);
    }
    ~OpenedFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenedFolder(const OpenedFolder &) = delete;
    OpenedFolder &operator=(const OpenedFolder &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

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
    const std::optional<QByteArray> temporary = writeBeside(folder, target, bytes, 0666, std::nullopt);
    if (!temporary)
        return false;
    // A rename takes the place of a link at the name; it never follows it.
    if (::renameat(folder, temporary->constData(), folder, target.constData()) == 0)
        return true;
    ::unlinkat(folder, temporary->constData(), 0);
    return false;
}

bool saveFile(const QString &path, const QByteArray &bytes, Access permissions, QString *failure)
{
    const auto fail = [failure](int error) {
        if (failure)
            *failure = qt_error_string(error);
        return false;
    };
    const std::optional<Target> target = finalTarget(QFile::encodeName(path));
    if (!target)
        return fail(errno);
    const QByteArray targetPath = target->path();
    struct stat existing
    {
    };
    const bool exists = ::stat(targetPath.constData(), &existing) == 0;
    // A file the user made read-only stays as it is.
    if (exists && ::access(targetPath.constData(), W_OK) != 0)
        return fail(errno);
    const OpenedFolder folder(target->folder);
    if (folder.fd() < 0)
        return fail(errno);
    const QByteArray &name = target->name;
    // Nobody else can open the new file before it has its permissions.
    std::optional<mode_t> mode;
    if (permissions == Access::ownerOnly)
        mode = S_IRUSR | S_IWUSR;
    else if (exists)
        mode = existing.st_mode & 07777;
    const std::optional<QByteArray> temporary
        = writeBeside(folder.fd(), name, bytes, mode ? S_IRUSR | S_IWUSR : 0666, mode);
    if (!temporary)
        return fail(errno);
    if (::renameat(folder.fd(), temporary->constData(), folder.fd(), name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder.fd(), temporary->constData(), 0);
        return fail(error);
    }
    // The new bytes have taken the old ones' place: every later read sees
    // them, so the change is made. A folder the disk does not confirm can
    // only bring the old file back after a power cut, which is worth a line
    // in the log, not a refusal that the caller would believe.
    if (::fsync(folder.fd()) != 0) {
        const int error = errno;
        SystemLog::write(QStringLiteral("🟡 [Files] Saved %1, but the disk did not confirm its folder (%2): "
                                        "a power cut may bring back the file it replaced")
                             .arg(QFile::decodeName(targetPath), qt_error_string(error)));
    }
    return true;
}

} // namespace DurableFiles
