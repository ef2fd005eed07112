#pragma once

#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement, finalized when it goes out of scope. Every value is
// bound as a parameter; texts are bound as copies.
class SqliteStatement final
{
public:
    // A null connection or SQL that does not compile gives an invalid statement.
    SqliteStatement(sqlite3 *db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool isValid() const { return m_statement != nullptr; }

    void bindText(int index, const QString &value);
    void bindText(int index, const std::optional<QString> &value); // none: NULL
    void bindInt(int index, int value);
    void bindDouble(int index, double value);
    void bindDouble(int index, const std::optional<double> &value); // none: NULL

    // The SQLite result code of one step (SQLITE_ROW, SQLITE_DONE or an error).
    int step();

    bool isNull(int column) const;
    std::optional<QString> text(int column) const; // none for NULL
    int integer(int column) const;
    double real(int column) const;

private:
    sqlite3_stmt *m_statement = nullptr;
};
