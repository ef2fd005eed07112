/*
 * Builds and checks "PID.START" identities from /proc. own reads this process's stat fields, and
 * isRunning rereads the named pid's fields to compare its start time and state. pidNamespace
 * reports the inode of this process's pid namespace. Each returns empty or false when /proc cannot
 * be read.
 */
#include "support/ProcessIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace {

// The fields of /proc/PID/stat after the command name, which may itself hold
// spaces and parentheses: the first is field 3 (the state).
QList<QByteArray> statFields(const QString &pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // Splitting after the last ") " skips a command name that holds spaces or parentheses: "12 (a)
    // b) S 1 ..." yields fields starting at "S".
    const qsizetype end = stat.lastIndexOf(") ");
    return end < 0 ? QList<QByteArray>() : stat.mid(end + 2).split(' ');
}

// Index 0 is field 3 (the state), so field 22 (the start time) is index 19.
constexpr qsizetype stateField = 0;
constexpr qsizetype startTimeField = 19;

} // namespace

namespace ProcessIdentity {

QString own()
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() <= startTimeField)
        return {};
    return pid + QLatin1Char('.') + QString::fromLatin1(fields.at(startTimeField));
}

bool isRunning(const QString &identity)
{
    const qsizetype dot = identity.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    bool isNumber = false;
    // Rejects "abc.5", "0.5" and "-3.5" before /proc is touched, so only a positive number names a
    // stat file.
    if (identity.left(dot).toLongLong(&isNumber) <= 0 || !isNumber)
        return false;
    const QList<QByteArray> fields = statFields(identity.left(dot));
    // A pid reused by a later process has another start time, so it fails the comparison; a zombie
    // ("Z") counts as ended.
    return fields.size() > startTimeField && QString::fromLatin1(fields.at(startTimeField)) == identity.mid(dot + 1)
        && fields.at(stateField) != "Z";
}

QString pidNamespace()
{
    struct stat namespaceFile
    {
    };
    if (::stat("/proc/self/ns/pid", &namespaceFile) != 0)
        return {};
    return QString::number(static_cast<qulonglong>(namespaceFile.st_ino));
}

} // namespace ProcessIdentity
