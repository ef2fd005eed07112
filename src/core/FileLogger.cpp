/*
 * Writes diagnostic lines to the system log and to a file per clock hour, with one mutex guarding
 * the current file path so that switching files and appending happen in one critical section.
 * log() reads the time once, lets hourCheckLocked switch files and write the header when the
 * hour's name changes, then appends the stamped entry under that same time. Time comes from the
 * platform clock when one is installed, otherwise from Qt.
 */
#include "core/FileLogger.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

QDateTime currentLocalTime()
{
    // When a platform clock is present it decides both the file name and the stamp.
    if (auto clock = Platform::clockPtr())
        return clock->wallNow().toLocalTime();
    return QDateTime::currentDateTime();
}

QString timeWithSeconds(const QLocale &locale)
{
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    // Short formats often drop seconds. ":ss" goes right after the minutes, so "h:mm AP" becomes
    // "h:mm:ss AP"; with no "mm" the long format is used instead.
    if (!pattern.contains(QLatin1Char('s'))) {
        const qsizetype minutes = pattern.indexOf(QStringLiteral("mm"));
        if (minutes >= 0)
            pattern.insert(minutes + 2, QStringLiteral(":ss"));
        else
            pattern = locale.timeFormat(QLocale::LongFormat);
    }
    return pattern;
}

} // namespace

FileLogger &FileLogger::shared()
{
    static FileLogger instance(AppPaths::logsFolder());
    return instance;
}

FileLogger::FileLogger(QString logDirectory)
    : m_logDirectory(std::move(logDirectory))
{
    const QFileInfo folder(m_logDirectory);
    // Splits the path into parent folder and last component so makeFolder creates the log folder
    // inside its parent.
    PrivateFiles::makeFolder(folder.absolutePath(), folder.fileName());
    std::lock_guard lock(m_mutex);
    // Locked although no other thread can reach the object yet, because the Locked helpers are
    // called only with the mutex held.
    hourCheckLocked(currentLocalTime());
}

std::optional<QString> FileLogger::currentLogFile() const
{
    std::lock_guard lock(m_mutex);
    return m_currentLogFile;
}

QString FileLogger::fileNameFor(const QDateTime &localTime)
{
    return QStringLiteral("zembra_") + localTime.toString(QStringLiteral("yyyy-MM-dd_HH")) + QStringLiteral(".log");
}

QString FileLogger::stamp(const QDateTime &localTime)
{
    const QLocale locale; // the system locale, unless a test set another default
    return locale.toString(localTime.date(), QLocale::ShortFormat) + QStringLiteral(", ")
        + locale.toString(localTime.time(), timeWithSeconds(locale));
}

void FileLogger::log(const QString &message)
{
    SystemLog::write(message);
    std::lock_guard lock(m_mutex);
    const QDateTime now = currentLocalTime();
    hourCheckLocked(now);
    appendLocked(message, now);
}

void FileLogger::hourCheckLocked(const QDateTime &now)
{
    const QString name = fileNameFor(now);
    const QString candidate = m_logDirectory + QLatin1Char('/') + name;
    // Same hour, same path: nothing to do. The first call and each change of hour switch files and
    // write the header before the caller's entry.
    if (m_currentLogFile == candidate)
        return;
    m_currentLogFile = candidate;

    // A rule of 60 repeated characters above and below the header line.
    const QString separator(60, QChar(0x2501));
    for (const QString &line : { separator, QStringLiteral("📄 New log file created: ") + name, separator }) {
        SystemLog::write(line);
        appendLocked(line, now);
    }
    // A file of this hour may be older than this process, and made under another umask.
    PrivateFiles::restrictFile(candidate);
}

void FileLogger::appendLocked(const QString &message, const QDateTime &now)
{
    if (!m_currentLogFile)
        return;
    const QByteArray entry
        = (QLatin1Char('[') + stamp(now) + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8();
    // A fresh handle per entry: nothing stays open or buffered between calls,
    // so a crash loses no line and a removed folder is simply skipped.
    QFile file(*m_currentLogFile);
    // The owner-only permissions apply only when this call creates the file; an existing one keeps
    // its own.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(entry);
    file.close();
}
