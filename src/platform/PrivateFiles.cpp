/*
 * Creates and checks the user's private folders and files with POSIX calls, forcing modes 0700 and
 * 0600 whatever the umask. Each function works alone on one path. The two helpers fill the
 * optional problem text and return false, so each failing check is a single return. claimOwnFolder
 * judges ownership and mode on an open descriptor, not on the path.
 */
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace PrivateFiles {

bool makeFolder(const QString &base, const QString &relative)
{
    const QString target = QDir::cleanPath(base + QLatin1Char('/') + relative);
    if (!QDir().mkpath(target))
        return false;
    bool restricted = true;
    QString folder = QDir::cleanPath(base);
    for (const QString &component : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder += QLatin1Char('/') + component;
        // chmod runs before the &&, so every component is still tried after an earlier one fails.
        // For relative "a/b", base/a and base/a/b both get 0700.
        restricted = ::chmod(QFile::encodeName(folder).constData(), S_IRWXU) == 0 && restricted;
    }
    return restricted;
}

namespace {

bool failed(QString *problem, const QString &why)
{
    if (problem)
        *problem = why;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool claimOwnFolder(const QString &path, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    // EEXIST is accepted so that whatever already sits at the path goes on to the checks below.
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return failed(problem, QStringLiteral("cannot be made: ") + systemError());
    struct stat link = {};
    // A failing lstat is not an error here; open below decides.
    if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return failed(problem, QStringLiteral("it is a symbolic link"));
    // What is checked is what was opened: nothing can be swapped in between.
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // O_NOFOLLOW makes a link fail with ELOOP, and O_DIRECTORY makes a file fail with ENOTDIR;
        // both count as not a folder.
        if (errno == ENOTDIR || errno == ELOOP)
            return failed(problem, QStringLiteral("it is not a folder"));
        return failed(problem, QStringLiteral("cannot be opened: ") + systemError());
    }
    struct stat status = {};
    const bool read = ::fstat(folder, &status) == 0;
    ::close(folder);
    if (!read)
        return failed(problem, QStringLiteral("cannot be read: ") + systemError());
    if (status.st_uid != ::geteuid())
        return failed(problem, QStringLiteral("it belongs to user id %1").arg(status.st_uid));
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return failed(problem,
            QStringLiteral("others have access to it (mode %1)")
                .arg(status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO), 4, 8, QLatin1Char('0')));
    return true;
}

bool createFile(const QString &path, QString *problem)
{
    const int file
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file < 0)
        return failed(problem, systemError());
    // A file that was already there kept its mode; one of another user's
    // cannot be given this one.
    const bool restricted = ::fchmod(file, S_IRUSR | S_IWUSR) == 0;
    // errno is read before close can change it.
    const QString why = restricted ? QString() : systemError();
    ::close(file);
    return restricted || failed(problem, why);
}

bool restrictFile(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) == 0;
}

bool restrictFile(int fileDescriptor)
{
    return ::fchmod(fileDescriptor, S_IRUSR | S_IWUSR) == 0;
}

} // namespace PrivateFiles
