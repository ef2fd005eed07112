#pragma once

#include "dictionary/DictionaryEntry.h"
#include "dictionary/DictionarySyncStatus.h"
#include "platform/CancelToken.h"
#include "platform/CloudDatabase.h"
#include "platform/SyncEngine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// Keeps the user dictionary in step with the private cloud database, one record
// per entry in one zone, through the platform's sync engine: queues local saves
// and deletes, builds the outgoing batches, handles the engine's events (merging
// conflicts), reads the zone again on request, and resets the zone for every
// installation with a zone epoch. Main thread only.
class DictionaryCloudSync final : public QObject, public SyncEngineDelegate
{
    Q_OBJECT

public:
    using SyncStatus = DictionarySyncStatus;

    static inline const QString containerIdentifier = QStringLiteral("iCloud.dev.elbrusk.zembra");
    static inline const QString recordType = QStringLiteral("DictionaryEntry");
    static inline const QString zoneName = QStringLiteral("Dictionary");
    static inline const QString stateKey = QStringLiteral("dictionary_cksyncengine_state");
    static inline const QString zoneEpochRecordType = QStringLiteral("ZoneEpoch");
    static inline const QString zoneEpochRecordName = QStringLiteral("zone-epoch-sentinel");
    static inline const QString zoneEpochKey = QStringLiteral("dictionary_zone_epoch");
    // Set while a zone reset has been asked for and has not gone through, so a
    // reset the folder refused is not forgotten by a restart.
    static inline const QString zoneResetPendingKey = QStringLiteral("dictionary_zone_reset_pending");
    static inline const QString subscriptionID = QStringLiteral("dictionary-zone-subscription");
    static constexpr int maxConflictRetries = 3;
    static constexpr double recentlyDeletedTTL = 30.0;

    // The program's instance, over the platform's cloud database.
    static DictionaryCloudSync &shared();

    // `database` none: the platform's CloudDatabase, looked up at each use;
    // `defaults` none: the platform's user defaults.
    explicit DictionaryCloudSync(std::shared_ptr<CloudDatabase> database = {},
        std::shared_ptr<UserDefaults> defaults = {}, QObject *parent = nullptr);
    ~DictionaryCloudSync() override;

    SyncStatus syncStatus() const { return m_syncStatus; }
    std::optional<QDateTime> lastSyncDate() const { return m_lastSyncDate; }
    SyncEngine *syncEngine() const { return m_syncEngine.get(); }
    CloudRecordID recordIDFor(const QUuid &id) const;

    // Lifecycle. start throws CloudSyncError or CloudError. A start or zone
    // reset works in the container in use when it began; stop() ends one that
    // is still running at its next step (it throws CancellationError then), so
    // none goes on after sync was turned off or moved to another folder.
    QCoro::Task<> start();
    void stop();
    // Stops as stop() does, and shows `message` on the status, as after a
    // start that failed, until a start goes through.
    void stopWithError(const QString &message);
    void resetSyncState();

    // Local changes.
    void queueSave(const DictionaryEntry &entry);
    void queueDelete(const QUuid &id);
    void uploadAll(const QList<DictionaryEntry> &entries);
    QCoro::Task<> fetchChanges(QString triggeredBy = QStringLiteral("unknown"));
    void handleRemoteNotification();

    // Direct reads of the zone; neither needs a running engine.
    QCoro::Task<> forceRefreshFromCloud();
    QCoro::Task<int> getCloudEntryCount();

    // Deletion bookkeeping and the zone reset. A reset that fails shows its
    // error on the status and stays pending until one goes through; the caller
    // runs it again before the next start.
    QSet<QUuid> pendingDeleteIDs();
    QCoro::Task<> nukeAndReset();
    bool zoneResetPending() const;
    // Forgets a zone reset that has not gone through: with sync off a Delete
    // All stays on this computer, and the shared records are left to the others.
    void dropPendingZoneReset();
    void clearPersistedSyncState();
    void clearPendingChanges();

    // Records.
    std::optional<DictionaryEntry> entryFromRecord(const CloudRecord &record) const;
    static void writeEntry(const DictionaryEntry &entry, CloudRecord &record);

    // The engine's delegate.
    void handleEvent(const SyncEngineEvent &event, SyncEngine &engine) override;
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const SendChangesContext &context, SyncEngine &engine) override;
    FetchChangesOptions nextFetchChangesOptions(const FetchChangesContext &context, SyncEngine &engine) override;

    void handleStateUpdate(const SyncEngineEvent &event);
    void handleAccountChange(const SyncEngineEvent &event);
    void handleFetchedDatabaseChanges(const SyncEngineEvent &event);
    void handleFetchedRecordZoneChanges(const SyncEngineEvent &event);
    void handleSentRecordZoneChanges(const SyncEngineEvent &event);

    // The store's handlers. Each returns false when the store could not keep
    // what it was given (the settings file refused it): what was fetched is
    // then fetched again, and the status says so meanwhile. The entries and
    // the deletions of one fetched batch come together, to be stored at once;
    // onEntriesReceived brings server copies taken in a conflict and the
    // whole zone read by forceRefreshFromCloud.
    std::function<bool(const QList<DictionaryEntry> &)> onEntriesReceived;
    std::function<bool(const QList<DictionaryEntry> &, const QList<QUuid> &)> onChangesReceived;
    std::function<bool()> onZoneNukedByRemote;

    // The bookkeeping, readable for the store and for tests.
    const QHash<CloudRecordID, DictionaryEntry> &pendingRecordSaves() const { return m_pendingRecordSaves; }
    const QSet<CloudRecordID> &pendingRecordDeletes() const { return m_pendingRecordDeletes; }
    const QHash<CloudRecordID, CloudRecord> &pendingServerRecords() const { return m_pendingServerRecords; }
    const QHash<CloudRecordID, int> &conflictRetryCount() const { return m_conflictRetryCount; }
    const QHash<QUuid, QDateTime> &recentlyDeletedIDs() const { return m_recentlyDeletedIDs; }

Q_SIGNALS:
    void syncStatusChanged();
    void lastSyncDateChanged();

private:
    CloudDatabase &database() const;
    UserDefaults &defaults() const;
    void setSyncStatus(const SyncStatus &status);
    void setLastSyncDate(const QDateTime &date);
    void startSendTask();
    // Ends the start or reset still running, and lets the next one begin.
    void endRun();
    QCoro::Task<> createZone(CloudDatabase &database);
    QCoro::Task<> ensureZoneSubscription(CloudDatabase &database);
    QCoro::Task<> createZoneEpochRecord(CloudDatabase &database, CancelToken run);
    void addPendingToEngine(const QList<PendingRecordZoneChange> &changes);
    // The refusal of a change that is still pending, if any.
    std::optional<CloudError> outstandingRefusal();
    // The store kept nothing of what the folder brought: the status says why
    // until a fetch brings it again and it is stored.
    void notStored();
    // The same for the fetched changes of `zone`, which the engine is told to
    // fetch again.
    void refuseFetched(const QString &zone);
    // Removes the stored engine state; the next start goes without it even
    // when the settings file refused the removal.
    void dropStoredState();

    std::shared_ptr<CloudDatabase> m_database;
    std::shared_ptr<UserDefaults> m_defaults;
    SyncStatus m_syncStatus = SyncStatus::idle();
    std::optional<QDateTime> m_lastSyncDate;
    std::unique_ptr<SyncEngine> m_syncEngine;
    QHash<CloudRecordID, DictionaryEntry> m_pendingRecordSaves;
    QSet<CloudRecordID> m_pendingRecordDeletes;
    QHash<CloudRecordID, CloudRecord> m_pendingServerRecords;
    QHash<CloudRecordID, int> m_conflictRetryCount;
    QHash<QUuid, QDateTime> m_recentlyDeletedIDs;
    // Saves and deletes the folder refused, with why: while one of them is
    // still pending, nothing is in step.
    QHash<CloudRecordID, CloudError> m_refusedChanges;
    // Set when the last start or zone reset failed, so its error stays on the
    // status until a start succeeds.
    bool m_startFailed = false;
    // Why the store kept nothing of what was fetched or taken in a conflict;
    // nothing is in step until a fetch brings it again and it is stored.
    std::optional<QString> m_notStored;
    // Set from the stored state's removal until an engine stores one of its own.
    bool m_storedStateDropped = false;
    // Cancelled (and replaced) by stop(): the start or reset that took it ends.
    CancelToken m_run;
};
