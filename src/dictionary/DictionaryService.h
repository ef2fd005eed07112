#pragma once

#include "dictionary/DictionaryEntry.h"
#include "dictionary/DictionaryServiceError.h"
#include "platform/UnreadableCopy.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The one store of the user dictionary: the entry list, kept in the user
// defaults as a JSON array, with the prompt, the replacements and every edit.
// Main thread only; callers on other threads switch to it first.
//
// Sync with other computers is off in every run of this build: edits stay
// local and `iCloudSyncEnabled` stays false.
class DictionaryService final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DictionaryEntry> entries READ entries WRITE setEntries NOTIFY entriesChanged)
    Q_PROPERTY(bool iCloudSyncEnabled READ iCloudSyncEnabled NOTIFY iCloudSyncEnabledChanged)

public:
    class SyncStatus
    {
    public:
        enum class Kind { error, idle, syncing };

        static SyncStatus idle() { return SyncStatus(Kind::idle, {}); }
        static SyncStatus syncing() { return SyncStatus(Kind::syncing, {}); }
        static SyncStatus error(const QString &message) { return SyncStatus(Kind::error, message); }

        Kind kind() const { return m_kind; }
        QString message() const { return m_message; } // empty unless kind is error

        friend bool operator==(const SyncStatus &a, const SyncStatus &b)
        {
            return a.m_kind == b.m_kind && a.m_message == b.m_message;
        }

    private:
        SyncStatus(Kind kind, QString message)
            : m_kind(kind)
            , m_message(std::move(message))
        {
        }
        Kind m_kind;
        QString m_message;
    };

    enum class SyncEnableMode { merge, replaceLocal };

    class AddEntryResult
    {
    public:
        enum class Kind { duplicateTrigger, duplicateWord, success, invalid };

        static AddEntryResult duplicateTrigger(const QString &existing) { return { Kind::duplicateTrigger, existing }; }
        static AddEntryResult duplicateWord(const QString &existing) { return { Kind::duplicateWord, existing }; }
        static AddEntryResult success() { return { Kind::success, {} }; }
        static AddEntryResult invalid() { return { Kind::invalid, {} }; }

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

    QList<DictionaryEntry> entries() const { return m_entries; }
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

    AddEntryResult addEntry(const DictionaryEntry &entry);
    void updateEntry(const DictionaryEntry &entry);
    void toggleEntry(const DictionaryEntry &entry);
    void deleteEntry(const DictionaryEntry &entry);
    // Delete-all with undo: the caller keeps the removed entries.
    void softDeleteEntry(const DictionaryEntry &entry);
    void restoreEntry(const DictionaryEntry &entry);
    void commitPendingDeletes(const QList<DictionaryEntry> &softDeleted);
    void clearAll();
    void removeEntry(const QUuid &id);

    void loadEntries();
    // Writes the whole list; false when the user defaults could not store it.
    bool saveEntries();

    // The current list as compact JSON text; none when it cannot be encoded.
    std::optional<QString> exportToJSON() const;
    // Throws DictionaryServiceError (invalidJSONFormat) and changes nothing when
    // `json` is not a dictionary in the stored form.
    void importFromJSON(const QString &json, ImportMode mode);

Q_SIGNALS:
    void entriesChanged();
    void iCloudSyncEnabledChanged();
    void syncStatusChanged();

private:
    QList<DictionaryEntry> m_entries;
    bool m_iCloudSyncEnabled = false;
    SyncStatus m_syncStatus = SyncStatus::idle();
    UnreadableCopy m_unreadableCopy { unreadableCopyKey };
};
