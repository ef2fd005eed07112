#pragma once

#include "history/SqliteConnection.h"

#include <QString>

#include <memory>

// The history file: opened once, its tables created or upgraded, its running
// totals rebuilt while they were never started. A file that is not a readable
// database is moved aside ("<name>.corrupt-<time>") and a new one started, so
// dictations are stored again. Any other failure is logged and the store
// carries on; later statements then fail one by one.
class HistoryDatabase final
{
public:
    explicit HistoryDatabase(const QString &path);

    QString path() const { return m_path; }
    SqliteConnection &connection() { return *m_connection; }
    // Where an unreadable file was moved at opening; empty when none was.
    QString movedAsidePath() const { return m_movedAside; }

    static const char *const creationScript;
    static const char *const statsProbe;
    static const char *const statsRebuild;

private:
    bool isUnreadable();
    void moveAsideAndStartAgain();
    void addMissingColumns();
    void rebuildStatsIfNeverStarted();

    QString m_path;
    std::unique_ptr<SqliteConnection> m_connection;
    QString m_movedAside;
};
