#pragma once

#include <QString>

#include <optional>

struct sqlite3;

// The database connection, closed when it goes out of scope.
class SqliteConnection final
{
public:
    // Opens (creating) the file; the handle is kept even when opening failed, as
    // SQLite hands one back, so later statements fail rather than crash.
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    sqlite3 *handle() const { return m_db; }
    int openResult() const { return m_openResult; }

    // Runs one or more statements; on failure returns SQLite's message, or
    // "Unknown error" when it gave none.
    std::optional<QString> exec(const char *sql);
    // Rows changed by the last statement.
    int changes() const;

private:
    sqlite3 *m_db = nullptr;
    int m_openResult = 0;
};
