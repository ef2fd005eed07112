/*
 * Stores dictations as rows of the SQLite history, and reads, searches, updates and deletes them
 * while keeping running totals and the audio files the rows point to. Saves on the main thread use
 * the HistoryDatabase connection; saves made off it go through BackgroundWriter, which opens a
 * second connection to the same file and makes its callers take turns with a mutex. Each save
 * inserts the row, adds to the totals and prunes to the configured limit in one transaction.
 * Changes to rows bump a counter and emit updateTriggerChanged. Deletions remove audio files only
 * once the rows are gone, and with a confirm callback they are held in an exclusive transaction
 * until the callback agrees.
 */
#include "history/HistoryService.h"

#include "core/AppSettings.h"
#include "history/SqliteStatement.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundCall.h"
#include "platform/Clock.h"
#include "platform/JsonCoding.h"
#include "platform/NumberText.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

namespace Sql {
// The nine placeholders follow the column list, and storeEntry binds them as 1 to 9 in this order.
const char *const insert = "INSERT INTO transcriptions (id, timestamp, text, target_app, duration, word_count, "
                           "audio_file_path, status, error_message)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);";
// The id is the seventh and last parameter, after the six values it replaces.
const char *const update = "UPDATE transcriptions\nSET text = ?, status = ?, error_message = ?, audio_file_path = ?, "
                           "word_count = ?, duration = ?\nWHERE id = ?;";
// Newest first by stored seconds since 1970, capped by the LIMIT parameter. The columns are in the
// order entryFromRow reads by index.
const char *const recent = "SELECT id, timestamp, text, target_app, duration, word_count, audio_file_path, status, "
                           "error_message\nFROM transcriptions\nORDER BY timestamp DESC\nLIMIT ?;";
// The caller wraps the query in %, so a row matches when its text contains the query anywhere.
const char *const search = "SELECT id, timestamp, text, target_app, duration, word_count, audio_file_path, status, "
                           "error_message\nFROM transcriptions\nWHERE text LIKE ?\nORDER BY timestamp DESC\nLIMIT ?;";
const char *const getOne = "SELECT id, timestamp, text, target_app, duration, word_count, audio_file_path, status, "
                           "error_message\nFROM transcriptions\nWHERE id = ?;";
const char *const count = "SELECT COUNT(*) FROM transcriptions;";
const char *const containsOne = "SELECT 1 FROM transcriptions WHERE id = ?;";
const char *const audioReferenced = "SELECT 1 FROM transcriptions WHERE audio_file_path = ? LIMIT 1;";
// The subquery picks the oldest rows but excludes the id bound first, so the entry just stored
// survives even when its timestamp is the oldest. The second parameter is how many rows to drop.
const char *const prune
    = "DELETE FROM transcriptions\nWHERE id IN (\n    SELECT id FROM transcriptions\n    WHERE id <> "
      "?\n    ORDER BY timestamp ASC\n    LIMIT ?\n);";
const char *const deleteOne = "DELETE FROM transcriptions WHERE id = ?;";
const char *const deleteAll = "DELETE FROM transcriptions;";
// Uses the same cutoff as deleteOld, so it collects the audio paths of exactly the rows that
// statement removes, and they can be deleted afterwards.
const char *const oldAudio = "SELECT audio_file_path FROM transcriptions WHERE timestamp < ?;";
const char *const deleteOld = "DELETE FROM transcriptions WHERE timestamp < ?;";
// Adds one row's words and seconds and raises the count by one.
const char *const addStats = "UPDATE cumulative_stats\nSET total_words = total_words + ?,\n    total_duration = "
                             "total_duration + ?,\n    transcription_count = transcription_count + 1\nWHERE id = 1;";
const char *const readStats
    = "SELECT total_words, total_duration, transcription_count\nFROM cumulative_stats\nWHERE id = 1;";
} // namespace Sql

// Timestamps are stored as REAL seconds with millisecond precision; for example, 1500 ms after the
// epoch is stored as 1.5.
double secondsSince1970(const QDateTime &date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime dateFromSecondsSince1970(double seconds)
{
    // Rounding to the nearest millisecond absorbs floating-point error from the division, so a
    // stored 1.5 reads back as exactly 1500 ms, in UTC.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

// Whole numbers are bound as 32-bit integers; every value the program passes fits.
int bounded(qint64 value)
{
    // Values out of range are clamped rather than wrapped: 3 000 000 000 becomes 2 147 483 647.
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<TranscriptionEntry> entryFromRow(const SqliteStatement &row)
{
    const std::optional<QString> idText = row.text(0);
    const std::optional<QString> text = row.text(2);
    // A row with no id or no text is skipped by readEntries instead of failing the whole read.
    if (!idText || !text)
        return std::nullopt;
    QUuid id;
    try {
        // An id that does not parse as a UUID also drops the row.
        id = Json::toUuid(*idText, QStringLiteral("id"));
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
    TranscriptionEntry::Fields fields;
    fields.id = id;
    fields.timestamp = dateFromSecondsSince1970(row.real(1));
    fields.text = *text;
    fields.targetApp = row.text(3);
    if (!row.isNull(4))
        fields.duration = row.real(4);
    fields.audioFileURL = row.text(6);
    // A null or unrecognised status reads as success, which is also the column's default.
    fields.status = transcriptionStatusFromRaw(row.text(7).value_or(QString())).value_or(TranscriptionStatus::success);
    fields.errorMessage = row.text(8);
    return TranscriptionEntry(std::move(fields));
}

// A limit of zero or less would empty the history; the smallest sensible one is 1.
qint64 atLeastOne(qint64 value)
{
    // For example, a setting of 0 or -5 keeps 1 entry, and a setting of 200 keeps 200.
    return std::max<qint64>(value, 1);
}

qint64 historyLimit()
{
    // The settings are loaded on every call, so a changed limit takes effect at the next save.
    return atLeastOne(AppSettings::load().maxHistoryItems());
}

void logSaving(const TranscriptionEntry &entry)
{
    SystemLog::write(QStringLiteral("🟢 [History] Saving: ID=") + Json::uuidString(entry.id()).left(8)
        + QStringLiteral(" | Text=\"") + TranscriptionEntry::leadingCharacters(entry.text(), 50)
        + QStringLiteral("...\" | Status=") + rawValue(entry.status()));
}

void addToCumulativeStats(SqliteConnection &connection, int words, std::optional<double> duration)
{
    SqliteStatement add(connection.handle(), Sql::addStats);
    if (!add.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing cumulative stats update"));
        return;
    }
    // A missing duration adds 0 seconds, while the count still rises by one.
    const double seconds = duration.value_or(0.0);
    add.bindInt(1, words);
    add.bindDouble(2, seconds);
    if (add.step() == SQLITE_DONE)
        SystemLog::write(QStringLiteral("📊 Updated cumulative stats: +%1 words, +%2s")
                             .arg(words)
                             .arg(NumberText::fixed(seconds, 1)));
    else
        SystemLog::write(QStringLiteral("🔴 Error updating cumulative stats"));
}

// Drops the oldest rows above `limit`, never the row `kept` just stored: a
// clock set behind the stored rows (a machine that boots before network time)
// stamps a new entry older than all of them, and the save would delete it.
void pruneToLimit(SqliteConnection &connection, qint64 limit, const QUuid &kept)
{
    qint64 stored = 0;
    {
        SqliteStatement count(connection.handle(), Sql::count);
        if (!count.isValid())
            return;
        // `stored` stays 0 when no row comes back, and then pruning is skipped.
        if (count.step() == SQLITE_ROW)
            stored = count.integer(0);
    }
    if (stored <= limit)
        return;
    // For example, 105 rows with a limit of 100 give an excess of 5, and the five oldest rows
    // other than `kept` are deleted.
    const qint64 excess = stored - limit;
    SqliteStatement prune(connection.handle(), Sql::prune);
    if (!prune.isValid())
        return;
    prune.bindText(1, Json::uuidString(kept));
    prune.bindInt(2, bounded(excess));
    if (prune.step() == SQLITE_DONE)
        SystemLog::write(QStringLiteral("🗑️  Pruned %1 old transcriptions (max: %2)").arg(excess).arg(limit));
}

// Inserts the row, adds it to the running totals when asked, and prunes to `limit`.
bool storeEntry(SqliteConnection &connection, const TranscriptionEntry &entry, qint64 limit, bool addToTotals)
{
    // The row, the running totals and the pruning are committed together: as
    // separate statements each one waits for the disk again.
    struct Transaction
    {
        SqliteConnection &connection;
        // True only when BEGIN succeeded. Without a transaction each statement is committed on its
        // own, and commit() has nothing to do.
        bool open;
        // False when the row did not reach the disk after all.
        bool commit()
        {
            if (!open)
                return true;
            open = false;
            if (const auto error = connection.exec("COMMIT;")) {
                SystemLog::write(QStringLiteral("🔴 Error committing transcription: ") + *error);
                // The rollback discards the insert, the totals and the pruning together, so none
                // of them stays half applied.
                connection.exec("ROLLBACK;");
                return false;
            }
            return true;
        }
        // The early returns below still end the transaction, because the destructor commits
        // whatever ran before them. After an explicit commit() `open` is false, so this does
        // nothing.
        ~Transaction() { commit(); }
    } transaction { connection, !connection.exec("BEGIN;").has_value() };

    SqliteStatement insert(connection.handle(), Sql::insert);
    if (!insert.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing insert statement"));
        return false;
    }
    insert.bindText(1, Json::uuidString(entry.id()));
    insert.bindDouble(2, secondsSince1970(entry.timestamp()));
    insert.bindText(3, entry.text());
    insert.bindText(4, entry.targetApp());
    insert.bindDouble(5, entry.duration());
    insert.bindInt(6, bounded(entry.wordCount()));
    insert.bindText(7, entry.audioFileURL());
    insert.bindText(8, rawValue(entry.status()));
    insert.bindText(9, entry.errorMessage());
    if (insert.step() != SQLITE_DONE) {
        SystemLog::write(QStringLiteral("🔴 Error inserting transcription"));
        return false;
    }
    SystemLog::write(QStringLiteral("✅ Transcription saved to history: ")
        + TranscriptionEntry::leadingCharacters(entry.text(), 50) + QStringLiteral("..."));
    // Restores (addToTotals false) and entries that are not a success leave the totals unchanged.
    if (addToTotals && entry.status() == TranscriptionStatus::success)
        addToCumulativeStats(connection, bounded(entry.wordCount()), entry.duration());
    // Pruning runs after the insert and inside the same transaction, so the new row is counted and
    // then protected by its id.
    pruneToLimit(connection, limit, entry.id());
    // A failed commit returns false, so the caller does not announce a change that was rolled
    // back.
    return transaction.commit();
}

} // namespace

HistoryService &HistoryService::shared()
{
    // Lives until the process ends; the file closes with the process.
    static HistoryService *instance = new HistoryService(defaultDatabasePath());
    return *instance;
}

QString HistoryService::defaultDatabasePath()
{
    return AppPaths::applicationSupport() + QStringLiteral("/transcriptions.db");
}

HistoryService::HistoryService(const QString &databasePath, QObject *parent)
    : QObject(parent)
    , m_database(databasePath)
    , m_backgroundWriter(std::make_shared<BackgroundWriter>(m_database.path()))
{
    // Registering the type lets TranscriptionEntry travel through queued signals and QVariant.
    qRegisterMetaType<TranscriptionEntry>();
}

void HistoryService::announceChange()
{
    // The counter only grows, so each change gives anyone bound to it a new value, whatever
    // changed.
    ++m_updateTrigger;
    Q_EMIT updateTriggerChanged();
}

bool HistoryService::save(const TranscriptionEntry &entry)
{
    // Fresh dictations that succeed add to the running totals.
    return insert(entry, true);
}

bool HistoryService::restore(const TranscriptionEntry &entry)
{
    // A restore inserts the row without adding it to the running totals.
    return insert(entry, false);
}

bool HistoryService::insert(const TranscriptionEntry &entry, bool addToTotals)
{
    logSaving(entry);
    // The limit is read before storing, and a failed store announces nothing.
    if (!storeEntry(m_database.connection(), entry, historyLimit(), addToTotals))
        return false;
    announceChange();
    return true;
}

// One connection for the saves made off the main thread, opened at the first
// of them; they take turns on it.
class HistoryService::BackgroundWriter
{
public:
    explicit BackgroundWriter(QString path)
        : m_path(std::move(path))
    {
    }

    bool store(const TranscriptionEntry &entry, qint64 limit)
    {
        std::lock_guard lock(m_lock);
        // The connection is opened lazily while the lock is held, so two threads never both create
        // it, and no connection is opened if no background save happens.
        if (!m_connection)
            m_connection = std::make_unique<SqliteConnection>(m_path);
        // Background saves pass addToTotals as true, so successful entries add to the totals.
        return storeEntry(*m_connection, entry, limit, true);
    }

private:
    const QString m_path;
    std::mutex m_lock;
    std::unique_ptr<SqliteConnection> m_connection;
};

QCoro::Task<bool> HistoryService::saveInBackground(TranscriptionEntry entry)
{
    logSaving(entry);
    const qint64 limit = historyLimit();
    // The service may be destroyed while the write runs, and the QPointer lets the continuation
    // skip the announcement in that case.
    const QPointer<HistoryService> self(this);
    QCoro::Task<bool> storing
        = runInBackground([writer = m_backgroundWriter, entry, limit]() { return writer->store(entry, limit); });
    // Resumes once the background store has finished; the change is announced only if the row was
    // committed.
    const bool stored = co_await std::move(storing);
    if (stored && self)
        self->announceChange();
    co_return stored;
}

bool HistoryService::update(const TranscriptionEntry &entry)
{
    SqliteStatement update(m_database.connection().handle(), Sql::update);
    if (!update.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing update statement"));
        return false;
    }
    update.bindText(1, entry.text());
    update.bindText(2, rawValue(entry.status()));
    update.bindText(3, entry.errorMessage());
    update.bindText(4, entry.audioFileURL());
    update.bindInt(5, bounded(entry.wordCount()));
    update.bindDouble(6, entry.duration());
    update.bindText(7, Json::uuidString(entry.id()));
    // A retry of an entry deleted meanwhile must not count, or its caller would
    // treat it as stored and remove the audio it still needs.
    if (update.step() != SQLITE_DONE || m_database.connection().changes() == 0) {
        SystemLog::write(QStringLiteral("🔴 Error updating transcription"));
        return false;
    }
    SystemLog::write(QStringLiteral("✅ Transcription updated in history"));
    if (entry.status() == TranscriptionStatus::success)
        updateCumulativeStats(bounded(entry.wordCount()), entry.duration());
    announceChange();
    return true;
}

QList<TranscriptionEntry> HistoryService::readEntries(SqliteStatement &statement)
{
    QList<TranscriptionEntry> entries;
    // Reading stops at the first step that does not return a row, an error included, and returns
    // what was read up to that point.
    while (statement.step() == SQLITE_ROW) {
        if (std::optional<TranscriptionEntry> entry = entryFromRow(statement))
            entries.append(std::move(*entry));
    }
    return entries;
}

QList<TranscriptionEntry> HistoryService::getRecent(int limit)
{
    SqliteStatement recent(m_database.connection().handle(), Sql::recent);
    if (!recent.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing query"));
        return {};
    }
    // The limit is bound as given; in SQLite a negative LIMIT means no limit.
    recent.bindInt(1, limit);
    return readEntries(recent);
}

QList<TranscriptionEntry> HistoryService::search(const QString &query, int limit)
{
    SqliteStatement search(m_database.connection().handle(), Sql::search);
    if (!search.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing search"));
        return {};
    }
    // For example, the query "plan" is bound as "%plan%".
    search.bindText(1, QLatin1Char('%') + query + QLatin1Char('%'));
    search.bindInt(2, limit);
    return readEntries(search);
}

std::optional<TranscriptionEntry> HistoryService::getEntry(const QUuid &id)
{
    SqliteStatement getOne(m_database.connection().handle(), Sql::getOne);
    if (!getOne.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing getEntry query"));
        return std::nullopt;
    }
    getOne.bindText(1, Json::uuidString(id));
    // No row and a failed step both give nullopt.
    if (getOne.step() != SQLITE_ROW)
        return std::nullopt;
    return entryFromRow(getOne);
}

std::optional<bool> HistoryService::containsEntry(const QUuid &id)
{
    SqliteStatement query(m_database.connection().handle(), Sql::containsOne);
    if (!query.isValid())
        return std::nullopt;
    query.bindText(1, Json::uuidString(id));
    // nullopt means the query failed, so callers can tell "not there" apart from "unknown".
    switch (query.step()) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return std::nullopt;
    }
}

std::optional<bool> HistoryService::referencesAudioFile(const QString &path)
{
    SqliteStatement query(m_database.connection().handle(), Sql::audioReferenced);
    if (!query.isValid())
        return std::nullopt;
    query.bindText(1, path);
    switch (query.step()) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return std::nullopt;
    }
}

void HistoryService::deleteUnreferencedAudioFile(const QString &path)
{
    // The result is compared with false rather than negated, so a failed query (nullopt) keeps the
    // file; only a definite "no row refers to it" deletes it.
    if (QFileInfo(path).isFile() && referencesAudioFile(path) == false)
        deleteAudioFile(path);
}

bool HistoryService::deleteEntry(const QUuid &id, bool deleteAudio)
{
    // The audio path has to be read before the row is deleted, because afterwards it can no longer
    // be looked up.
    std::optional<QString> audioPath;
    if (deleteAudio) {
        if (const std::optional<TranscriptionEntry> entry = getEntry(id))
            audioPath = entry->audioFileURL();
    }
    SqliteStatement deleteOne(m_database.connection().handle(), Sql::deleteOne);
    if (!deleteOne.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing delete statement"));
        return false;
    }
    deleteOne.bindText(1, Json::uuidString(id));
    if (deleteOne.step() != SQLITE_DONE) {
        SystemLog::write(QStringLiteral("🔴 Error deleting transcription"));
        return false;
    }
    // False when no row had this id; the step itself succeeded, so the change is still announced.
    const bool removed = m_database.connection().changes() > 0;
    SystemLog::write(QStringLiteral("✅ Deleted transcription: ") + Json::uuidString(id));
    if (audioPath)
        deleteAudioFile(*audioPath);
    announceChange();
    return removed;
}

namespace {

// A deletion that is for good only once `confirm` has said yes: what is not
// committed is undone. The file is held alone, readers included, so that the
// commit after `confirm` cannot wait for another program and fail: once
// `confirm` has said yes, only a broken disk can still undo the deletion.
// Without `confirm` each statement is for good at once.
class ConfirmedDeletion
{
public:
    ConfirmedDeletion(SqliteConnection &connection, const std::function<bool()> &confirm)
        : m_connection(connection)
        , m_confirm(confirm)
    {
    }
    ~ConfirmedDeletion()
    {
        // Rolls back when begin() opened a transaction that commit() did not finish, including
        // when confirm said no or a statement failed.
        if (m_open)
            m_connection.exec("ROLLBACK;");
    }
    ConfirmedDeletion(const ConfirmedDeletion &) = delete;
    ConfirmedDeletion &operator=(const ConfirmedDeletion &) = delete;

    // False when the file could not be held.
    bool begin()
    {
        if (!m_confirm)
            return true;
        // exec returns an error on failure, so `open` is true only when the exclusive lock was
        // taken.
        m_open = !m_connection.exec("BEGIN EXCLUSIVE;");
        return m_open;
    }
    // False when `confirm` said no or the deletion could not be made for
    // good: nothing is deleted then. `what` names it in the log.
    bool commit(const QString &what)
    {
        if (!m_confirm)
            return true;
        // Returning here leaves m_open set, so the destructor rolls the deletion back.
        if (!m_confirm())
            return false;
        // On a failed COMMIT m_open stays true, and the destructor issues ROLLBACK.
        if (const auto error = m_connection.exec("COMMIT;")) {
            SystemLog::write(
                QStringLiteral("🔴 Error committing the deletion of ") + what + QStringLiteral(": ") + *error);
            return false;
        }
        m_open = false;
        return true;
    }

private:
    SqliteConnection &m_connection;
    // Held by reference, so the function object has to outlive this deletion; the callers below
    // pass their own parameter.
    const std::function<bool()> &m_confirm;
    bool m_open = false;
};

// "?, ?, ?" for `count` parameters.
QByteArray parameterList(qsizetype count)
{
    QByteArrayList parameters;
    for (qsizetype index = 0; index < count; ++index)
        parameters.append(QByteArrayLiteral("?"));
    // For example, 3 gives "?, ?, ?" and 0 gives an empty string.
    return parameters.join(", ");
}

} // namespace

bool HistoryService::deleteAll(const QSet<QUuid> &spared, const std::function<bool()> &confirm)
{
    SqliteConnection &connection = m_database.connection();
    ConfirmedDeletion deletion(connection, confirm);
    if (!deletion.begin()) {
        SystemLog::write(QStringLiteral("🔴 Error deleting all transcriptions"));
        return false;
    }
    QStringList audioPaths;
    // The paths come from at most the 10000 newest rows, read inside the transaction and before
    // the delete, while the rows still exist.
    for (const TranscriptionEntry &entry : getRecent(10000)) {
        if (entry.audioFileURL() && !spared.contains(entry.id()))
            audioPaths.append(*entry.audioFileURL());
    }
    QByteArray sql = Sql::deleteAll;
    if (!spared.isEmpty()) {
        // Each spared id becomes a placeholder; for example, two spared ids give "DELETE FROM
        // transcriptions WHERE id NOT IN (?, ?);".
        sql = QByteArrayLiteral("DELETE FROM transcriptions WHERE id NOT IN (") + parameterList(spared.size())
            + QByteArrayLiteral(");");
    }
    {
        SqliteStatement deleteAll(connection.handle(), sql.constData());
        if (!deleteAll.isValid()) {
            SystemLog::write(QStringLiteral("🔴 Error preparing delete all statement"));
            return false;
        }
        int parameter = 0;
        // Iterates the same set that sized parameterList, so every placeholder from 1 upward
        // receives an id.
        for (const QUuid &id : spared)
            deleteAll.bindText(++parameter, Json::uuidString(id));
        if (deleteAll.step() != SQLITE_DONE) {
            SystemLog::write(QStringLiteral("🔴 Error deleting all transcriptions"));
            return false;
        }
    }
    // Audio files are deleted only after a successful commit, so a refused or failed deletion
    // keeps both the rows and the files.
    if (!deletion.commit(QStringLiteral("all transcriptions")))
        return false;
    SystemLog::write(QStringLiteral("✅ Deleted all transcriptions from database"));
    for (const QString &path : std::as_const(audioPaths))
        deleteAudioFile(path);
    SystemLog::write(QStringLiteral("✅ Deleted %1 audio files").arg(audioPaths.size()));
    announceChange();
    return true;
}

std::optional<int> HistoryService::deleteEntries(const QList<QUuid> &ids, const std::function<bool()> &confirm)
{
    // With nothing to delete, confirm is still asked, giving the same outcome as a real deletion:
    // 0 on yes, nullopt on no.
    if (ids.isEmpty())
        return !confirm || confirm() ? std::optional<int>(0) : std::nullopt;
    SqliteConnection &connection = m_database.connection();
    ConfirmedDeletion deletion(connection, confirm);
    if (!deletion.begin()) {
        SystemLog::write(QStringLiteral("🔴 Error deleting transcription"));
        return std::nullopt;
    }
    QStringList audioPaths;
    for (const QUuid &id : ids) {
        // Ids with no row, or rows without audio, add no path.
        if (const std::optional<TranscriptionEntry> entry = getEntry(id); entry && entry->audioFileURL())
            audioPaths.append(*entry->audioFileURL());
    }
    const QByteArray sql = QByteArrayLiteral("DELETE FROM transcriptions WHERE id IN (") + parameterList(ids.size())
        + QByteArrayLiteral(");");
    int removed = 0;
    {
        SqliteStatement deleteSome(connection.handle(), sql.constData());
        if (!deleteSome.isValid()) {
            SystemLog::write(QStringLiteral("🔴 Error preparing delete statement"));
            return std::nullopt;
        }
        int parameter = 0;
        for (const QUuid &id : ids)
            deleteSome.bindText(++parameter, Json::uuidString(id));
        if (deleteSome.step() != SQLITE_DONE) {
            SystemLog::write(QStringLiteral("🔴 Error deleting transcription"));
            return std::nullopt;
        }
        // Counted before the commit. Ids that had no row are not counted, so the result can be
        // smaller than ids.size().
        removed = connection.changes();
    }
    if (!deletion.commit(QStringLiteral("transcriptions")))
        return std::nullopt;
    for (const QUuid &id : ids)
        SystemLog::write(QStringLiteral("✅ Deleted transcription: ") + Json::uuidString(id));
    for (const QString &path : std::as_const(audioPaths))
        deleteAudioFile(path);
    announceChange();
    return removed;
}

void HistoryService::deleteOlderThan(int days)
{
    // The value is widened to 64 bits before multiplying, so a large day count cannot overflow
    // int; for example, 30 days gives 2 592 000 seconds.
    const qint64 ageSeconds = static_cast<qint64>(days) * 24 * 60 * 60;
    const double cutoff = secondsSince1970(Platform::clock().wallNow()) - static_cast<double>(ageSeconds);

    QStringList audioPaths;
    {
        SqliteStatement oldAudio(m_database.connection().handle(), Sql::oldAudio);
        // If the path query cannot be prepared the rows are still deleted, and only their files
        // stay behind.
        if (oldAudio.isValid()) {
            oldAudio.bindDouble(1, cutoff);
            while (oldAudio.step() == SQLITE_ROW) {
                if (const std::optional<QString> path = oldAudio.text(0))
                    audioPaths.append(*path);
            }
        }
    }
    SqliteStatement deleteOld(m_database.connection().handle(), Sql::deleteOld);
    if (!deleteOld.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing delete"));
        return;
    }
    deleteOld.bindDouble(1, cutoff);
    if (deleteOld.step() != SQLITE_DONE)
        return;
    const int removed = m_database.connection().changes();
    // Nothing is logged or announced when no row was old enough.
    if (removed <= 0)
        return;
    SystemLog::write(QStringLiteral("✅ Cleaned %1 old transcriptions").arg(removed));
    for (const QString &path : std::as_const(audioPaths))
        deleteAudioFile(path);
    SystemLog::write(QStringLiteral("✅ Deleted %1 old audio files").arg(audioPaths.size()));
    announceChange();
}

void HistoryService::runAutoCleanup()
{
    const std::optional<qint64> days = AppSettings::load().autoDeleteAfterDays();
    if (!days) {
        SystemLog::write(QStringLiteral("ℹ️  Auto-delete disabled"));
        return;
    }
    // For example, a setting of 0 or less cleans with 1 day, and a huge value is clamped to the
    // largest int.
    const int effectiveDays = bounded(atLeastOne(*days));
    SystemLog::write(QStringLiteral("🧹 Running auto-cleanup (delete older than %1 days)").arg(effectiveDays));
    deleteOlderThan(effectiveDays);
}

void HistoryService::deleteAudioFile(const QString &path)
{
    // A missing file is logged as a warning and nothing else is done.
    if (!QFileInfo::exists(path)) {
        SystemLog::write(QStringLiteral("⚠️ Audio file not found for deletion: ") + path);
        return;
    }
    QFile file(path);
    if (file.remove())
        SystemLog::write(QStringLiteral("🗑️ Deleted audio file: ") + path);
    else
        SystemLog::write(QStringLiteral("🔴 Failed to delete audio file: ") + file.errorString());
}

TranscriptionStats HistoryService::getStats()
{
    SqliteStatement read(m_database.connection().handle(), Sql::readStats);
    if (!read.isValid()) {
        SystemLog::write(QStringLiteral("🔴 Error preparing stats query"));
        return TranscriptionStats::empty();
    }
    // With no stats row the result is empty stats rather than an error.
    if (read.step() != SQLITE_ROW)
        return TranscriptionStats::empty();
    // Read in the column order of readStats: words, duration, count.
    return TranscriptionStats { read.integer(0), read.real(1), read.integer(2) };
}

void HistoryService::updateCumulativeStats(int words, std::optional<double> duration)
{
    addToCumulativeStats(m_database.connection(), words, duration);
}
