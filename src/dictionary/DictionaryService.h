#pragma once

#include "dictionary/DictionaryEntry.h"
#include "dictionary/DictionaryServiceError.h"
#include "dictionary/DictionarySyncStatus.h"
#include "platform/ClockTimer.h"
#include "platform/UnreadableCopy.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class DictionaryCloudSync;
class QThreadPool;
class UserDefaults;
struct DictionaryWriteTurns;

// The one store of the user dictionary: the entry list, kept in the user
// defaults as a JSON array, with the prompt, the replacements and every edit.
// Main thread only; callers on other threads switch to it first.
//
// What is typed into an entry's text is the one edit shown before it is
// stored: the whole list is written in the background, in order, one write at
// a time, each holding everything typed until it started, so a keystroke never
// waits for the disk. A write the settings file refuses puts the entries
// typed into back to what the file holds and says so (typedEditsRefused);
// any other edit, and the quit, store what was typed first. Other computers
// are given only what the settings file holds: typed text once it is stored.
//
// Sync with other computers is off at every launch; while the user has it on
// in this run, every edit is handed to the cloud sync object, and what other
// computers changed comes back through three handlers installed on it.
class DictionaryService final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DictionaryEntry> entries READ entries WRITE setEntries NOTIFY entriesChanged)
    Q_PROPERTY(bool iCloudSyncEnabled READ iCloudSyncEnabled NOTIFY iCloudSyncEnabledChanged)

public:
    using SyncStatus = DictionarySyncStatus;

    enum class SyncEnableMode { merge, replaceLocal };

    class AddEntryResult
    {
    public:
        // notSaved: the settings file refused the list with the entry; it is not added.
        enum class Kind { duplicateTrigger, duplicateWord, success, invalid, notSaved };

        static AddEntryResult duplicateTrigger(const QString &existing) { return { Kind::duplicateTrigger, existing }; }
        static AddEntryResult duplicateWord(const QString &existing) { return { Kind::duplicateWord, existing }; }
        static AddEntryResult success() { return { Kind::success, {} }; }
        static AddEntryResult invalid() { return { Kind::invalid, {} }; }
        static AddEntryResult notSaved() { return { Kind::notSaved, {} }; }

        Kind kind() const { return m_kind; }
        // The stored text that blocked a duplicate; empty for the other kinds.
        QString existing() const { return m_existing; }

    private:
        AddEntryResult(Kind kind, QString existing)
            : m_kind(kind)
            , m_existing(std::move(existing))
        {
        }
        Kind m_kind;
        QString m_existing;
    };

    enum class ImportMode { replace, append };

    static inline const QString storageKey = QStringLiteral("dev.elbrusk.zembra.dictionary");
    // Where stored bytes that cannot be read are kept before anything is saved over them.
    static inline const QString unreadableCopyKey = QStringLiteral("dev.elbrusk.zembra.dictionary.unreadable");

    // The program's store, created on first use.
    static DictionaryService &shared();

    // Loads the stored list from the platform's user defaults. The program uses
    // shared(); tests build their own over test defaults.
    explicit DictionaryService(QObject *parent = nullptr);
    // Syncs through `cloudSync` instead of the program's cloud sync object and,
    // when `defaults` is given, keeps the list there instead of the platform's.
    DictionaryService(DictionaryCloudSync *cloudSync, QObject *parent, std::shared_ptr<UserDefaults> defaults = {});
    ~DictionaryService() override;

    static inline const QString syncEnabledKey = QStringLiteral("iCloudSyncEnabled");
    // How long a sync start that failed (the folder unreachable) waits before it tries again.
    static constexpr double startRetrySeconds = 15.0;

    QList<DictionaryEntry> entries() const { return m_entries; }
    // Shows `entries` as they are, without storing them or checking them; the
    // operations below check, store and only then show.
    void setEntries(const QList<DictionaryEntry> &entries);
    bool iCloudSyncEnabled() const { return m_iCloudSyncEnabled; }
    SyncStatus syncStatus() const { return m_syncStatus; }

    // The prompt for a speech-to-text request in `languageCode` (empty: automatic
    // detection), at most 800 bytes of UTF-8.
    QString buildWhisperPrompt(const QString &languageCode) const;
    // A size figure for the dictionary page's warning, in user-perceived characters.
    int promptCharacterCount() const;
    // The transcript with every enabled replacement applied.
    QString applyReplacements(const QString &text) const;

    // Each edit is stored before it is shown. Those that return a Bool return
    // false only when the settings file refused the changed list: then nothing
    // changed, here or towards the shared folder. An invalid edit, or one of an
    // entry that is not in the list, is left out without a failure.
    AddEntryResult addEntry(const DictionaryEntry &entry);
    bool updateEntry(const DictionaryEntry &entry);
    // A keystroke (or paste) in an entry's text field: checked and shown as
    // updateEntry's edit is, and stored in the background with the next write
    // of the list. False, having changed nothing, only when nothing may be
    // stored now; the settings file's answer comes later, and a refusal
    // through typedEditsRefused.
    bool updateEntryAsTyped(const DictionaryEntry &entry);
    // Whether something typed is shown but not yet known to be in the
    // settings file, or a write of it is still under way.
    bool isStoringTypedEdits() const { return !m_unstored.isEmpty() || m_writingInBackground; }
    // Stores at once what was typed and is not stored yet, after the write
    // under way; false when the settings file refused it. Run at the quit.
    bool storeTypedEdits();
    bool toggleEntry(const DictionaryEntry &entry);
    bool deleteEntry(const DictionaryEntry &entry);
    // Delete-all with undo: the caller keeps the removed entries. A whole batch
    // leaves, and comes back, in one write of the settings file.
    bool softDeleteEntries(const QList<DictionaryEntry> &batch);
    // Entries already in the list are skipped; the list ends newest first.
    bool restoreEntries(const QList<DictionaryEntry> &batch);
    // With `laterBatchPending` (a later Delete All has emptied the list and can
    // still be undone), the batch's entries are deleted one by one: the whole
    // zone is not reset under the later batch's entries.
    void commitPendingDeletes(const QList<DictionaryEntry> &softDeleted, bool laterBatchPending = false);
    // While sync is on, the entries of a Delete All are noted on disk until
    // its undo period ends (undone or committed: forget), so that a crash in
    // between does not bring them back: the next time sync starts on the same
    // folder, they are deleted there.
    void noteDeletesAwaitingSync(const QList<DictionaryEntry> &deleted);
    void forgetDeletesAwaitingSync(const QList<DictionaryEntry> &deleted);
    bool removeEntry(const QUuid &id);

    // Sync control.
    void setupCloudSyncCallbacks();
    int localEntryCount() const { return int(m_entries.size()); }
    QCoro::Task<int> getCloudEntryCount();
    void enableICloudSync(SyncEnableMode mode);
    void disableICloudSync();
    // The shared folder that sync goes through, as the user chose it; empty
    // while none is chosen (the pages ask for one before sync goes on).
    QString sharedFolder() const;
    // Keeps `folder` (an absolute path; it is never created). While sync is on,
    // sync starts again on it as turning it on does: the local entries merge
    // with what that folder holds, and nothing is carried over from the old one.
    void setSharedFolder(const QString &folder);
    QCoro::Task<> fetchCloudChanges(QString triggeredBy = QStringLiteral("unknown"));
    QCoro::Task<> forceRefreshFromCloud();
    QCoro::Task<> nuclearReset();
    // The main window calls this each time the application becomes active: a
    // fetch of what changed elsewhere (nothing while sync is off).
    void applicationDidBecomeActive();

    // The cloud sync object's handlers (installed by setupCloudSyncCallbacks).
    // Each stores what changes before it shows it, in one write of the
    // settings file, and returns false, having changed nothing, when the file
    // refused it.
    bool mergeCloudEntries(const QList<DictionaryEntry> &received);
    bool applyCloudDeletions(const QList<QUuid> &ids);
    // A fetched batch: its entries merged, then its deletions applied.
    bool mergeCloudChanges(const QList<DictionaryEntry> &received, const QList<QUuid> &deleted);
    bool handleRemoteZoneNuke();

    void loadEntries();
    // Writes the whole list; false when the user defaults could not store it.
    bool saveEntries();

    // The current list as compact JSON text; none when it cannot be encoded.
    std::optional<QString> exportToJSON() const;
    // Throws DictionaryServiceError and changes nothing when `json` is not a
    // dictionary in the stored form (invalidJSONFormat) or when the imported
    // list could not be saved (notSaved). Of elements that share an id, only
    // the first in file order is taken, in both modes.
    void importFromJSON(const QString &json, ImportMode mode);

Q_SIGNALS:
    void entriesChanged();
    void iCloudSyncEnabledChanged();
    void syncStatusChanged();
    void sharedFolderChanged();
    // The settings file refused what was typed into these entries: the list
    // shows what it holds for them again (entriesChanged came first).
    void typedEditsRefused(const QList<QUuid> &ids);

private:
    DictionaryCloudSync *cloudSync();
    UserDefaults &defaults() const;
    // Stores `entries` as the dictionary; false when they could not be stored.
    bool writeEntries(const QList<DictionaryEntry> &entries);
    // The stored entry that `given` edits, at `index`, as the edit makes it:
    // dated after the version it changes. None when the edit is left out (an
    // invalid entry, logged, or one that is not in the list).
    struct Edit
    {
        qsizetype index = 0;
        DictionaryEntry entry;
    };
    std::optional<Edit> edited(const DictionaryEntry &given) const;
    // The list as the settings file holds it: an entry typed into and not
    // yet stored as its stored version.
    QList<DictionaryEntry> storedEntries() const;
    std::shared_ptr<UserDefaults> defaultsHandle() const;
    // One write of the list in the background for what was typed, unless
    // one is under way already: the next follows when it ends.
    void storeTypedEditsInBackground();
    enum class WriteOutcome { stored, refused, overtaken };
    void typedEditsWritten(WriteOutcome outcome, quint64 turn, const QList<DictionaryEntry> &written);
    // What a write that went through (turn `turn`, the list `written`) tells
    // of the typed edits; `inBackground`: it was one of theirs.
    void settleTypedEdits(quint64 turn, const QList<DictionaryEntry> &written, bool inBackground);
    // Stores `entries`, then shows them; false, and nothing shown, when they
    // could not be stored.
    bool storeAndShow(const QList<DictionaryEntry> &entries);
    void setSyncStatus(const SyncStatus &status);
    // Starts sync after the zone reset that is pending (or, with `resetZone`,
    // after a new one); a failure is tried again while sync stays on. With a
    // mode it is the enable flow, without one the restart after a reset.
    void runStartTask(std::optional<SyncEnableMode> mode, quint64 generation, bool resetZone);
    void runZoneResetTask();
    // Queues the cloud deletes of a Delete All an ended run left unsent.
    void queueDeletesAwaitingSync();
    void scheduleStartRetry(std::optional<SyncEnableMode> mode, quint64 generation);

    QList<DictionaryEntry> m_entries;
    DictionaryCloudSync *m_cloudSync = nullptr; // resolved on first use
    std::shared_ptr<UserDefaults> m_defaults;
    QMetaObject::Connection m_statusMirror;
    quint64 m_enableGeneration = 0;
    // Noted deletes handed to the cloud sync; forgotten once sync has started.
    QList<QUuid> m_queuedDeletesAwaitingSync;
    ClockTimer m_startRetry;
    bool m_iCloudSyncEnabled = false;
    SyncStatus m_syncStatus = SyncStatus::idle();
    UnreadableCopy m_unreadableCopy { unreadableCopyKey };

    // An entry typed into and not yet stored as shown: what the settings file
    // holds for it (as of the write `storedTurn`), and what was typed.
    struct UnstoredEdit
    {
        DictionaryEntry stored;
        quint64 storedTurn = 0;
        DictionaryEntry typed;
    };
    QHash<QUuid, UnstoredEdit> m_unstored;
    // Every write of the list takes a turn, shared with the background writes.
    std::shared_ptr<DictionaryWriteTurns> m_turns;
    quint64 m_lastStoredTurn = 0;
    bool m_writingInBackground = false;
    // Entries whose typed text a Delete All took away before it was sent to
    // the other computers: an Undo sends what it puts back.
    QSet<QUuid> m_typedUnsent;
    // The background writes have a thread of their own: a keystroke's text
    // never waits for the disk behind other work of the shared worker pool.
    std::unique_ptr<QThreadPool> m_typedWriter;
};
