#pragma once

#include "history/HistoryDatabase.h"
#include "history/TranscriptionEntry.h"
#include "history/TranscriptionStats.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class SqliteStatement;

// The history store: every finished or failed dictation in the local database,
// the count and age limits of the history settings, the audio files that belong
// to entries, and the running totals. Main thread only; statements run
// synchronously. Failures are logged to the system log and answered with empty
// results; nothing is thrown.
class HistoryService final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 updateTrigger READ updateTrigger NOTIFY updateTriggerChanged)

public:
    // The program's store over transcriptions.db in the application support folder.
    static HistoryService &shared();
    static QString defaultDatabasePath();

    explicit HistoryService(const QString &databasePath, QObject *parent = nullptr);

    // Raised by one after every change of the stored entries; views reload on it.
    qint64 updateTrigger() const { return m_updateTrigger; }
    QString dbPath() const { return m_database.path(); }

    // True once the row is stored; false (logged) when it is not. The count
    // limit then drops the oldest other rows, never the one just saved.
    bool save(const TranscriptionEntry &entry);
    // Stores a deleted entry again, as it was. Its dictation is already in the
    // running totals (deleting never takes it out), so they stay as they are.
    bool restore(const TranscriptionEntry &entry);
    // The same save, with the statements and the wait for the disk on a
    // worker thread over a connection of its own; the change is announced on
    // this thread once the row is stored. For a caller that has something
    // else to do meanwhile (a dictation's delivery).
    QCoro::Task<bool> saveInBackground(TranscriptionEntry entry);
    // Writes the entry's values into the row with its id. False when nothing was
    // written, including when no row has that id (the entry was deleted meanwhile).
    bool update(const TranscriptionEntry &entry);
    QList<TranscriptionEntry> getRecent(int limit);
    // Entries whose text contains `query` by SQLite's LIKE: ASCII letters in any
    // case, and "%" or "_" in the query act as wildcards.
    QList<TranscriptionEntry> search(const QString &query, int limit);
    std::optional<TranscriptionEntry> getEntry(const QUuid &id);
    // Whether a row with `id` is stored; none when the database did not answer
    // (another program holds it), which getEntry() cannot tell from "no row".
    std::optional<bool> containsEntry(const QUuid &id);
    // Whether some entry names `path` as its audio file; none when the
    // database did not answer, which must never read as "nobody's".
    std::optional<bool> referencesAudioFile(const QString &path);
    // Deletes `path` when the database says no entry names it.
    void deleteUnreferencedAudioFile(const QString &path);
    // True when a row with `id` was removed.
    bool deleteEntry(const QUuid &id, bool deleteAudio = true);
    // What the pages say when the history refused a deletion.
    static QString notDeletedText()
    {
        return QStringLiteral("Couldn't delete — the history file could not be written");
    }
    void deleteAudioFile(const QString &path);
    // Every entry but those in `spared` (whose deletion waits for something
    // else), with their audio files. False when the rows could not be
    // deleted; nothing is then deleted, no file either. `confirm`, when
    // given, runs once the rows are deleted but before that is for good,
    // while this program alone holds the file: when it answers false, or the
    // deletion cannot be made for good after it, nothing is deleted.
    bool deleteAll(const QSet<QUuid> &spared = {}, const std::function<bool()> &confirm = {});
    // The entries of `ids`, with their audio files, in one write, `confirm`
    // as for deleteAll(): how many rows went (an id not stored counts none),
    // or none when the rows could not be deleted; nothing is then deleted,
    // no file either.
    std::optional<int> deleteEntries(const QList<QUuid> &ids, const std::function<bool()> &confirm = {});
    void deleteOlderThan(int days);
    // The launch clean-up by the age limit of the settings.
    void runAutoCleanup();

    TranscriptionStats getStats();
    void updateCumulativeStats(int words, std::optional<double> duration);

Q_SIGNALS:
    void updateTriggerChanged();

private:
    bool insert(const TranscriptionEntry &entry, bool addToTotals);
    class BackgroundWriter;

    QList<TranscriptionEntry> readEntries(SqliteStatement &statement);
    void announceChange();

    HistoryDatabase m_database;
    // Shared with the saves under way, which may outlive the service.
    std::shared_ptr<BackgroundWriter> m_backgroundWriter;
    qint64 m_updateTrigger = 0;
};
