/*
 * Opens the history SQLite file and brings it to the current schema before anything else uses it.
 * The constructor works through fixed steps in order: prepare the folder, open the file, move an
 * unreadable file aside and reopen, restrict the file's mode, run the creation script, add the
 * columns older files lack, and fill the running totals from the existing rows when they were
 * never started. Each step logs its outcome. A failed creation script skips the steps after it and
 * leaves the connection open.
 */
#include "history/HistoryDatabase.h"

#include "history/SqliteStatement.h"
#include "platform/PrivateFiles.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

namespace {

// Creates the folder, private to the user (a failure shows up as the open
// failing next), and logs the path.
QString preparedPath(const QString &path)
{
    // The folder's absolutePath() is its parent and fileName() is its own name, which is the split
    // makeFolder takes.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    PrivateFiles::makeFolder(folder.absolutePath(), folder.fileName());
    SystemLog::write(QStringLiteral("📁 History database path: ") + path);
    return path;
}

struct ColumnAddition
{
    const char *name;
    const char *statement;
};

// Columns that later versions added, in the order they were added.
const ColumnAddition columnAdditions[] = {
    { "audio_file_path", "ALTER TABLE transcriptions ADD COLUMN audio_file_path TEXT;" },
    { "status", "ALTER TABLE transcriptions ADD COLUMN status TEXT DEFAULT 'success';" },
    { "error_message", "ALTER TABLE transcriptions ADD COLUMN error_message TEXT;" },
};

} // namespace

// Every statement uses IF NOT EXISTS or INSERT OR IGNORE, so the script can run at each opening;
// on an existing file it creates nothing and leaves the stats row as it is. The CHECK pins the
// single stats row to id 1.
const char *const HistoryDatabase::creationScript
    = "CREATE TABLE IF NOT EXISTS transcriptions (\n"
      "    id TEXT PRIMARY KEY,\n"
      "    timestamp REAL NOT NULL,\n"
      "    text TEXT NOT NULL,\n"
      "    target_app TEXT,\n"
      "    duration REAL,\n"
      "    word_count INTEGER NOT NULL,\n"
      "    audio_file_path TEXT,\n"
      "    status TEXT DEFAULT 'success',\n"
      "    error_message TEXT\n"
      ");\n"
      "\n"
      "CREATE INDEX IF NOT EXISTS idx_timestamp ON transcriptions(timestamp DESC);\n"
      "\n"
      "CREATE TABLE IF NOT EXISTS cumulative_stats (\n"
      "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
      "    total_words INTEGER NOT NULL DEFAULT 0,\n"
      "    total_duration REAL NOT NULL DEFAULT 0,\n"
      "    transcription_count INTEGER NOT NULL DEFAULT 0\n"
      ");\n"
      "\n"
      "INSERT OR IGNORE INTO cumulative_stats (id, total_words, total_duration, "
      "transcription_count) VALUES (1, 0, 0, 0);";

// Reads the number of successful transcriptions recorded so far; a value of zero or no row at all
// means the totals were never started.
const char *const HistoryDatabase::statsProbe = "SELECT transcription_count FROM cumulative_stats WHERE id = 1;";

// Recomputes all three totals from the rows whose status is 'success'. COALESCE turns the SUM over
// no rows into 0, and rows without a duration add nothing to the total duration.
const char *const HistoryDatabase::statsRebuild
    = "UPDATE cumulative_stats\n"
      "SET total_words = (SELECT COALESCE(SUM(word_count), 0) FROM transcriptions WHERE status = 'success'),\n"
      "    total_duration = (SELECT COALESCE(SUM(duration), 0) FROM transcriptions WHERE status = 'success' AND "
      "duration IS NOT NULL),\n"
      "    transcription_count = (SELECT COUNT(*) FROM transcriptions WHERE status = 'success')\n"
      "WHERE id = 1;";

HistoryDatabase::HistoryDatabase(const QString &path)
    : m_path(preparedPath(path))
    , m_connection(std::make_unique<SqliteConnection>(m_path))
{
    SystemLog::write(m_connection->openResult() == SQLITE_OK ? QStringLiteral("✅ Database opened successfully")
                                                             : QStringLiteral("🔴 Error opening database"));
    // SQLite reports a file that is not a database only when it first reads it, not at open, so a
    // query has to follow the open.
    if (isUnreadable())
        moveAsideAndStartAgain();
    // The journal files SQLite makes beside it take the database file's mode.
    PrivateFiles::restrictFile(m_path);
    // exec returns the error text on failure; in that case the column and stats steps are skipped.
    if (const std::optional<QString> error = m_connection->exec(creationScript)) {
        SystemLog::write(QStringLiteral("🔴 Error creating table: ") + *error);
        return;
    }
    addMissingColumns();
    rebuildStatsIfNeverStarted();
    SystemLog::write(QStringLiteral("✅ Database tables created/verified"));
}

bool HistoryDatabase::isUnreadable()
{
    if (m_connection->openResult() != SQLITE_OK)
        return false; // cannot be opened at all (permissions, a folder): nothing to move
    char *message = nullptr;
    // Reading sqlite_master makes SQLite read the header and schema, which is where a damaged file
    // or one that is not a database shows up. Other errors, such as a busy file, do not count as
    // unreadable.
    const int result
        = sqlite3_exec(m_connection->handle(), "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, &message);
    sqlite3_free(message);
    return result == SQLITE_NOTADB || result == SQLITE_CORRUPT;
}

void HistoryDatabase::moveAsideAndStartAgain()
{
    // The message is read before the reset, while the handle it belongs to still exists.
    const QString reason = QString::fromUtf8(sqlite3_errmsg(m_connection->handle()));
    // The connection is closed before the rename, so the file is not held open while it moves.
    m_connection.reset();
    const QString stamped = m_path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stamped;
    // When the stamped name is already taken, for example by two moves within the same second,
    // ".2", ".3" and so on are appended until a free name is found.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stamped + QLatin1Char('.') + QString::number(n);
    if (QFile::rename(m_path, aside)) {
        // A journal left beside the old file would be played into the new one.
        for (const char *suffix : { "-journal", "-wal", "-shm" }) {
            // Each companion moves with the same suffix beside the moved file, for example
            // "<aside>-wal".
            const QString companion = m_path + QLatin1String(suffix);
            if (QFileInfo::exists(companion))
                QFile::rename(companion, aside + QLatin1String(suffix));
        }
        m_movedAside = aside;
        SystemLog::write(
            QStringLiteral("🟡 [History] %1 is not a readable database (%2); kept it as %3 and started a new one")
                .arg(m_path, reason, aside));
    } else {
        SystemLog::write(QStringLiteral("🔴 [History] %1 is not a readable database (%2) and could not be moved aside; "
                                        "nothing can be saved to history this run")
                             .arg(m_path, reason));
    }
    // After a successful move this creates an empty database at the original path; if the move
    // failed it reopens the same unreadable file.
    m_connection = std::make_unique<SqliteConnection>(m_path);
}

void HistoryDatabase::addMissingColumns()
{
    // Each column on its own: a file that has some of them must still get the rest.
    QSet<QString> present;
    SqliteStatement columns(m_connection->handle(), "SELECT name FROM pragma_table_info('transcriptions');");
    while (columns.isValid() && columns.step() == SQLITE_ROW)
        present.insert(columns.text(0).value_or(QString()));
    // An empty set means the table is missing or its columns could not be read, so no ALTER is
    // attempted.
    if (present.isEmpty())
        return;
    for (const ColumnAddition &column : columnAdditions) {
        if (!present.contains(QString::fromLatin1(column.name)))
            m_connection->exec(column.statement);
    }
}

void HistoryDatabase::rebuildStatsIfNeverStarted()
{
    // `due` starts true, so a probe that returns no row also triggers the rebuild.
    bool due = true;
    {
        SqliteStatement probe(m_connection->handle(), statsProbe);
        if (!probe.isValid())
            return;
        if (probe.step() == SQLITE_ROW)
            due = probe.integer(0) <= 0;
    }
    // exec returns an empty optional on success, so the log line is written only when the rebuild
    // ran.
    if (due && !m_connection->exec(statsRebuild))
        SystemLog::write(QStringLiteral("📊 Migrated cumulative stats from existing history"));
}
