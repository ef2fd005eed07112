/*
 * Reaches a folder below the container one name at a time, each openat relative to the folder
 * before and with O_NOFOLLOW, so a symbolic link on the way is refused rather than followed.
 * inside() makes missing folders as asked and throws linkInPlaceOfFolder at a link; the OpenFolder
 * it returns owns one descriptor, closes it when destroyed, and writes or removes files only
 * relative to it.
 */
#include "platform/folder_cloud/OpenFolder.h"

#include "platform/DurableFiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Examines the name itself, not what it points to; a name that cannot be examined counts as no
// link.
bool isLink(int folder, const QByteArray &name)
{
    struct stat info = {};
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

OpenFolder OpenFolder::inside(const QString &container, const QStringList &names, Missing missing)
{
    OpenFolder folder(::open(QFile::encodeName(container).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString path = container;
    for (qsizetype i = 0; i < names.size() && folder.isOpen(); ++i) {
        const QByteArray name = QFile::encodeName(names.at(i));
        path += QLatin1Char('/') + names.at(i);
        // EEXIST is the ordinary case of a folder already there; only under makeOwn, and only at
        // the last name, is a link found there removed and a real folder made in its place.
        if (missing != Missing::stop && ::mkdirat(folder.m_descriptor, name.constData(), 0777) != 0 && errno == EEXIST
            && missing == Missing::makeOwn && i == names.size() - 1 && isLink(folder.m_descriptor, name)) {
            // Removing a link leaves what it points to as it is.
            if (::unlinkat(folder.m_descriptor, name.constData(), 0) == 0)
                ::mkdirat(folder.m_descriptor, name.constData(), 0777);
        }
        OpenFolder next(
            ::openat(folder.m_descriptor, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A failure that is not a link, such as ENOENT under stop, leaves the folder not open,
        // which ends the loop and is returned as such.
        if (!next.isOpen() && (errno == ELOOP || isLink(folder.m_descriptor, name)))
            throw linkInPlaceOfFolder(path);
        // The move assignment swaps, so the previous descriptor passes to next and is closed when
        // next goes out of scope at the end of this pass; only the innermost folder stays open.
        folder = std::move(next);
    }
    return folder;
}

CloudError OpenFolder::linkInPlaceOfFolder(const QString &path)
{
    return CloudError(CloudError::serverRejectedRequest,
        QStringLiteral("The shared folder holds a link in place of a folder: ") + path);
}

OpenFolder::OpenFolder(OpenFolder &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept
{
    std::swap(m_descriptor, other.m_descriptor);
    return *this;
}

OpenFolder::~OpenFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void OpenFolder::writeFile(const QString &name, const QByteArray &bytes, const QString &what) const
{
    if (!isOpen() || !DurableFiles::replaceFile(m_descriptor, name, bytes))
        throw CloudError(CloudError::networkFailure, QStringLiteral("Could not write ") + what);
}

void OpenFolder::removeFile(const QString &name) const
{
    if (isOpen())
        ::unlinkat(m_descriptor, QFile::encodeName(name).constData(), 0);
}
