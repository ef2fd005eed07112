/*
 * Wraps one prepared statement. The constructor compiles the SQL against a connection, the bind
 * calls set parameters before step runs it, and the column readers read the row that the last step
 * produced. A statement that failed to compile holds a null handle, and every call passes that
 * handle straight on to SQLite.
 */
#include "history/SqliteStatement.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql)
{
    // Whatever prepare left in the handle is finalized and cleared, so isValid reports false. A
    // null connection skips prepare entirely and finalizes the still-null pointer, which SQLite
    // accepts as a no-op.
    if (!db || sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bindText(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, because utf8 is destroyed when
    // this method returns. The length passed is the UTF-8 byte count, not the QString length.
    sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindText(int index, const std::optional<QString> &value)
{
    if (value)
        bindText(index, *value);
    else
        sqlite3_bind_null(m_statement, index);
}

void SqliteStatement::bindInt(int index, int value)
{
    sqlite3_bind_int(m_statement, index, value);
}

void SqliteStatement::bindDouble(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
}

void SqliteStatement::bindDouble(int index, const std::optional<double> &value)
{
    if (value)
        bindDouble(index, *value);
    else
        sqlite3_bind_null(m_statement, index);
}

int SqliteStatement::step()
{
    return sqlite3_step(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::optional<QString> SqliteStatement::text(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // The byte count is read after the text pointer, since the text call may convert the stored
    // value. The explicit size keeps the whole value even if it holds a NUL byte.
    const int size = sqlite3_column_bytes(m_statement, column);
    return QString::fromUtf8(bytes, size);
}

int SqliteStatement::integer(int column) const
{
    return sqlite3_column_int(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}
