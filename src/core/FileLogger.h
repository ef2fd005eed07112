#pragma once

#include <QDateTime>
#include <QString>

#include <mutex>
#include <optional>

// The diagnostic log: every message goes to the system log and, stamped with
// the local date and time, to a file that covers one clock hour
// ("zembra_yyyy-MM-dd_HH.log"). A new file opens with a three-line header.
// log() may be called from any thread; entries never mix and a change of hour
// writes its header once. File failures are swallowed: logging never stops
// the program, and the system log still has every line.
class FileLogger final
{
public:
    static FileLogger &shared(); // logs into AppPaths::logsFolder()

    // Creates the folder and starts the current hour's file (with its header).
    explicit FileLogger(QString logDirectory);

    void log(const QString &message);

    QString logDirectory() const { return m_logDirectory; }
    std::optional<QString> currentLogFile() const;

    static QString fileNameFor(const QDateTime &localTime);
    // The locale's short date and its time with seconds, as "12/14/26, 9:05:03 AM".
    static QString stamp(const QDateTime &localTime);

private:
    void hourCheckLocked(const QDateTime &now);
    void appendLocked(const QString &message, const QDateTime &now);

    const QString m_logDirectory;
    mutable std::mutex m_mutex;
    std::optional<QString> m_currentLogFile;
};
