/*
 * Checks how HistoryService treats the database file itself: the schema it writes into a fresh
 * file, how it adds columns to older tables, when it rebuilds the cumulative totals from stored
 * rows, and how it behaves when the file cannot be opened. Tests build or inspect the file through
 * RawDatabase, a separate sqlite3 connection, so what is checked is what lands on disk, not only
 * what the service reports. The fixture's path sits two folders below the temporary directory, so
 * the first test also shows that the service creates missing parent folders.
 */
#include "history/HistoryService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Direct access to the file, the way another tool would look at it.
class RawDatabase
{
public:
    // sqlite3_open creates a missing file but no missing folders, which is why the upgrade tests
    // call mkpath before opening the file here.
    explicit RawDatabase(const QString &path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    ~RawDatabase() { sqlite3_close(m_db); }

    // An ASSERT inside a void member returns only from exec, not from the calling test; the
    // failing SQL is streamed into the message.
    void exec(const char *sql) { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    // Each row becomes its columns joined by '|', with SQL NULL written as NULL, so a whole result
    // compares as one QStringList; a row holding 1, 0, 0.0 and 0 reads "1|0|0.0|0". A statement
    // that fails to prepare yields one marker row rather than an empty list, so an expected empty
    // result cannot pass by accident.
    QStringList rows(const char *sql)
    {
        QStringList result;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return { QStringLiteral("<prepare failed>") };
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                columns.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            result.append(columns.join(QLatin1Char('|')));
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3 *m_db = nullptr;
};

class HistoryDatabaseTest : public ::testing::Test
{
protected:
    // Two levels below the temporary directory, neither of which exists until something creates
    // them.
    QString path() const { return dir.path() + QStringLiteral("/nested/folder/transcriptions.db"); }

    TestPlatform platform;
    LogCapture log;
    QTemporaryDir dir;
};

} // namespace

// The service sits in its own scope so it is destroyed before RawDatabase opens the file. The
// migration line is expected even here: the totals are rebuilt on a fresh file too, from zero
// rows.
TEST_F(HistoryDatabaseTest, FreshFileHasTheTablesIndexAndTotalsRow)
{
    {
        HistoryService service(path());
        EXPECT_EQ(service.dbPath(), path());
        EXPECT_EQ(service.updateTrigger(), 0);
    }
    RawDatabase raw(path());
    // The stored CREATE text is compared verbatim, newlines and indentation included, so any
    // reformatting of the schema string in the service fails this check.
    EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name = 'transcriptions'"),
        QStringList { "CREATE TABLE transcriptions (\n    id TEXT PRIMARY KEY,\n    timestamp REAL NOT NULL,\n"
                      "    text TEXT NOT NULL,\n    target_app TEXT,\n    duration REAL,\n"
                      "    word_count INTEGER NOT NULL,\n    audio_file_path TEXT,\n"
                      "    status TEXT DEFAULT 'success',\n    error_message TEXT\n)" });
    EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name = 'idx_timestamp'"),
        QStringList { "CREATE INDEX idx_timestamp ON transcriptions(timestamp DESC)" });
    EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name = 'cumulative_stats'"),
        QStringList { "CREATE TABLE cumulative_stats (\n    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
                      "    total_words INTEGER NOT NULL DEFAULT 0,\n    total_duration REAL NOT NULL DEFAULT 0,\n"
                      "    transcription_count INTEGER NOT NULL DEFAULT 0\n)" });
    EXPECT_EQ(raw.rows("SELECT id, total_words, total_duration, transcription_count FROM cumulative_stats"),
        QStringList { "1|0|0.0|0" });

    EXPECT_EQ(log.lines(),
        (QStringList { "📁 History database path: " + path(), "✅ Database opened successfully",
            "📊 Migrated cumulative stats from existing history", "✅ Database tables created/verified" }));
}

// Opening a six-column table adds the missing columns and rebuilds the totals from the rows: words
// 2 + 1 = 3, duration 4.5 plus a NULL gives 4.5, count 2.
TEST_F(HistoryDatabaseTest, SixColumnFileIsUpgradedAndItsTotalsRebuilt)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        RawDatabase raw(path());
        raw.exec(
            "CREATE TABLE transcriptions (id TEXT PRIMARY KEY, timestamp REAL NOT NULL, text TEXT NOT NULL, "
            "target_app TEXT, duration REAL, word_count INTEGER NOT NULL);"
            "INSERT INTO transcriptions VALUES ('0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D', 100, 'one two', 'Ed', 4.5, 2);"
            "INSERT INTO transcriptions VALUES ('1B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D', 200, 'three', NULL, NULL, 1);");
    }
    HistoryService service(path());
    const TranscriptionStats stats = service.getStats();
    EXPECT_EQ(stats.totalWords, 3);
    EXPECT_DOUBLE_EQ(stats.totalDuration, 4.5);
    EXPECT_EQ(stats.transcriptionCount, 2);
    EXPECT_TRUE(log.contains("📊 Migrated cumulative stats from existing history"));

    const QList<TranscriptionEntry> entries = service.getRecent(10);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].text(), QStringLiteral("three")); // newest first
    EXPECT_EQ(entries[0].status(), TranscriptionStatus::success);
    // A NULL duration reads back as an empty optional.
    EXPECT_FALSE(entries[0].duration());
    EXPECT_EQ(entries[1].targetApp(), QStringLiteral("Ed"));

    RawDatabase raw(path());
    // Rows that existed before the upgrade take the status column's default.
    EXPECT_EQ(raw.rows("SELECT status FROM transcriptions"), (QStringList { "success", "success" }));
}

// With audio_file_path already present, only status and error_message are missing; the save below
// writes both, so both must have been added.
TEST_F(HistoryDatabaseTest, PartlyUpgradedFileGetsTheColumnsItLacks)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        RawDatabase raw(path());
        raw.exec("CREATE TABLE transcriptions (id TEXT PRIMARY KEY, timestamp REAL NOT NULL, text TEXT NOT NULL, "
                 "target_app TEXT, duration REAL, word_count INTEGER NOT NULL, audio_file_path TEXT);");
    }
    HistoryService service(path());
    service.save(TranscriptionEntry({ .text = QStringLiteral("failed one"),
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("network") }));
    const QList<TranscriptionEntry> entries = service.getRecent(10);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].status(), TranscriptionStatus::failed);
    EXPECT_EQ(entries[0].errorMessage(), QStringLiteral("network"));
}

// The first open creates the totals row and the save adds 2 words. The row inserted behind the
// service is not counted on reopen, because the totals row already exists: the total stays 2, not
// 5.
TEST_F(HistoryDatabaseTest, TotalsAreRebuiltOnlyWhileNeverStarted)
{
    {
        HistoryService service(path());
        service.save(TranscriptionEntry({ .text = QStringLiteral("a b"), .duration = 2.0 }));
    }
    {
        RawDatabase raw(path());
        raw.exec("INSERT INTO transcriptions (id, timestamp, text, word_count) "
                 "VALUES ('2B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D', 5, 'x y z', 3);");
    }
    log.clear();
    HistoryService reopened(path());
    EXPECT_FALSE(log.contains("📊 Migrated cumulative stats from existing history"));
    EXPECT_EQ(reopened.getStats().totalWords, 2);
}

// A plain file in place of the folder makes the open fail; the service is still constructed, and
// each later call fails softly: save logs a prepare error, reads come back empty and the counter
// stays 0.
TEST_F(HistoryDatabaseTest, UnopenableLocationLeavesAnEmptyWorkingHistory)
{
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HistoryService service(dir.path() + QStringLiteral("/file/transcriptions.db"));
    EXPECT_TRUE(log.contains("🔴 Error opening database"));
    EXPECT_TRUE(std::any_of(log.lines().cbegin(), log.lines().cend(),
        [](const QString &line) { return line.startsWith(QStringLiteral("🔴 Error creating table: ")); }));
    EXPECT_FALSE(log.contains("✅ Database tables created/verified"));

    service.save(TranscriptionEntry({ .text = QStringLiteral("lost") }));
    EXPECT_TRUE(log.contains("🔴 Error preparing insert statement"));
    EXPECT_TRUE(service.getRecent(5).isEmpty());
    EXPECT_EQ(service.getStats().totalWords, 0);
    EXPECT_EQ(service.updateTrigger(), 0);
}

TEST_F(HistoryDatabaseTest, SharedStoreLivesInTheApplicationSupportFolder)
{
    // The expectation is built from XDG_DATA_HOME as it stands while the test runs, so the check
    // holds whatever that variable is set to.
    EXPECT_EQ(HistoryService::defaultDatabasePath(),
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/dev.elbrusk.zembra/transcriptions.db"));
}
