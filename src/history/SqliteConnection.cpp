#include "history/SqliteConnection.h"

#include "platform/SystemLog.h"

#include <sqlite3.h>

SqliteConnection::SqliteConnection(const QString &path)
    : m_openResult(sqlite3_open(path.toUtf8().constData(), &m_db))
{
    // Another reader of the file (a backup, a viewer) holds it only briefly:
    // a write waits for it rather than failing at once.
    if (m_db)
        sqlite3_busy_timeout(m_db, 2000);
}

SqliteConnection::~SqliteConnection()
{
    if (sqlite3_close(m_db) != SQLITE_OK)
        SystemLog::write(QStringLiteral("🔴 Error closing database"));
}

std::optional<QString> SqliteConnection::exec(const char *sql)
{
    char *message = nullptr;
    const int result = m_db ? sqlite3_exec(m_db, sql, nullptr, nullptr, &message) : SQLITE_MISUSE;
    if (result == SQLITE_OK)
        return std::nullopt;
    const QString text = message ? QString::fromUtf8(message) : QStringLiteral("Unknown error");
    sqlite3_free(message);
    return text;
}

int SqliteConnection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}
