#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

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
        restricted = ::chmod(QFile::encodeName(folder).constData(), S_IRWXU) == 0 && restricted;
    }
    return restricted;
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
