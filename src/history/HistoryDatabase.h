#pragma once

#include "history/SqliteConnection.h"

#include <QString>

// The history file: opened once, its tables created or upgraded, its running
// totals rebuilt while they were never started. Every failure is logged and the
// store carries on; later statements then fail one by one.
class HistoryDatabase final
{
public:
    explicit HistoryDatabase(const QString &path);

    QString path() const { return m_path; }
    SqliteConnection &connection() { return m_connection; }

    static const char *const creationScript;
    static const char *const statsProbe;
    static const char *const statsRebuild;

private:
    void addMissingColumns();
    void rebuildStatsIfNeverStarted();

    QString m_path;
    SqliteConnection m_connection;
};
