#pragma once

#include "platform/CloudError.h"
#include "platform/CloudRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The record sync engine of the private cloud database: it keeps a list of
// pending record changes, asks its delegate for batches to send, fetches what
// changed elsewhere, and reports everything as events.
//
// Threading contract (the delegate relies on it):
// - the engine and its delegate live on the main thread;
// - every delegate call happens on the main thread, on a turn of the event
//   loop of its own, one at a time, never from inside a call the owner made;
// - a fetch reports will → fetched changes → state update → did, a send
//   reports will → sent changes → state update → did; the did event comes
//   also when the fetch or send failed, and then carries the error;
// - a state update only follows the data it covers, so a state stored when it
//   arrives never claims changes the delegate has not been given;
// - a delegate that could not keep the changes of a fetched event (its own
//   store refused them) says so with refuseFetchedChanges while it handles the
//   event: the fetch then delivers nothing more of that zone, its state update
//   leaves the zone where it was, so that the same changes come again, and the
//   fetch ends as failed.

// Which records or zones an operation covers.
struct SyncScope
{
    enum class Kind { all, zoneIDs, allExcluding, recordIDs };
    Kind kind = Kind::all;
    QStringList zoneNames;
    QList<CloudRecordID> recordIDs;

    bool contains(const CloudRecordID &id) const;
};

struct PendingRecordZoneChange
{
    enum class Kind { saveRecord, deleteRecord };
    Kind kind;
    CloudRecordID recordID;

    friend bool operator==(const PendingRecordZoneChange &a, const PendingRecordZoneChange &b)
    {
        return a.kind == b.kind && a.recordID == b.recordID;
    }
};

struct SendChangesOptions
{
    SyncScope scope;
};

struct FetchChangesOptions
{
    SyncScope scope;
    QStringList prioritizedZoneNames;
};

struct SendChangesContext
{
    enum class Reason { scheduled, explicitly };
    Reason reason = Reason::scheduled;
    SendChangesOptions options;
};

struct FetchChangesContext
{
    enum class Reason { scheduled, explicitly };
    Reason reason = Reason::scheduled;
    FetchChangesOptions options;
};

// What the delegate hands the engine to send. With atomicByZone the changes of
// one zone are stored all or none.
struct RecordZoneChangeBatch
{
    QList<CloudRecord> recordsToSave;
    QList<CloudRecordID> recordIDsToDelete;
    bool atomicByZone = false;
};

// The engine's list of pending changes. A change replaces an earlier pending
// change of the same record (a save after a delete takes the delete back), so
// one record has at most one pending change, in the order last queued.
class SyncEngineState
{
public:
    void addPendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes);
    void removePendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes);
    const QList<PendingRecordZoneChange> &pendingRecordZoneChanges() const { return m_pending; }
    bool hasPendingChanges() const { return !m_pending.isEmpty(); }

    // The engine learns of added changes through this, to schedule a send.
    void setAddedObserver(std::function<void()> observer) { m_addedObserver = std::move(observer); }

private:
    QList<PendingRecordZoneChange> m_pending;
    std::function<void()> m_addedObserver;
};

enum class SyncAccountChangeType { signIn, signOut, switchAccounts };
enum class SyncZoneDeletionReason { deleted, purged, encryptedDataReset };

struct SyncZoneDeletion
{
    QString zoneName;
    SyncZoneDeletionReason reason = SyncZoneDeletionReason::deleted;
};

struct SyncRecordDeletion
{
    CloudRecordID recordID;
    QString recordType;
};

struct SyncFailedZoneSave
{
    QString zoneName;
    CloudError error;
};

struct SyncFailedRecordSave
{
    CloudRecord record;
    CloudError error;
};

struct SyncFailedRecordDelete
{
    CloudRecordID recordID;
    CloudError error;
};

// One event. Only the members of its kind are filled.
struct SyncEngineEvent
{
    enum class Kind {
        stateUpdate,
        accountChange,
        fetchedDatabaseChanges,
        fetchedRecordZoneChanges,
        sentDatabaseChanges,
        sentRecordZoneChanges,
        willFetchChanges,
        willFetchRecordZoneChanges,
        didFetchRecordZoneChanges,
        didFetchChanges,
        willSendChanges,
        didSendChanges,
    };

    Kind kind = Kind::stateUpdate;

    QByteArray stateSerialization;                                                   // stateUpdate
    SyncAccountChangeType accountChange = SyncAccountChangeType::signIn;             // accountChange
    QStringList modifiedZones;                                                       // fetchedDatabaseChanges
    QList<SyncZoneDeletion> zoneDeletions;                                           // fetchedDatabaseChanges
    QList<CloudRecord> modifications;                                                // fetchedRecordZoneChanges
    QList<SyncRecordDeletion> deletions;                                             // fetchedRecordZoneChanges
    QStringList savedZones;                                                          // sentDatabaseChanges
    QList<SyncFailedZoneSave> failedZoneSaves;                                       // sentDatabaseChanges
    QList<CloudRecord> savedRecords;                                                 // sentRecordZoneChanges
    QList<CloudRecordID> deletedRecordIDs;                                           // sentRecordZoneChanges
    QList<SyncFailedRecordSave> failedRecordSaves;                                   // sentRecordZoneChanges
    QList<SyncFailedRecordDelete> failedRecordDeletes;                               // sentRecordZoneChanges
    QString zoneName;                        // will/didFetchRecordZoneChanges
    std::optional<CloudError> error;         // didFetchChanges, didSendChanges: the operation failed

    static QString kindName(Kind kind);
    QString description() const;
};

class SyncEngine;

class SyncEngineDelegate
{
public:
    virtual ~SyncEngineDelegate() = default;
    virtual void handleEvent(const SyncEngineEvent &event, SyncEngine &engine) = 0;
    // The next changes to send; none when there is nothing to send. Every
    // pending change in the context's scope is answered by this batch: a change
    // the delegate leaves out is dropped from the engine's list.
    virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const SendChangesContext &context, SyncEngine &engine) = 0;
    virtual FetchChangesOptions nextFetchChangesOptions(const FetchChangesContext &context, SyncEngine &engine)
    {
        Q_UNUSED(engine);
        return context.options;
    }
};

struct SyncEngineConfiguration
{
    // The state a previous engine reported in its last state update.
    std::optional<QByteArray> stateSerialization;
    SyncEngineDelegate *delegate = nullptr; // outlives the engine
    // Fetch and send on the engine's own schedule (changes elsewhere, pending changes).
    bool automaticallySync = true;
};

class SyncEngine
{
public:
    virtual ~SyncEngine() = default;

    virtual SyncEngineState &state() = 0;
    // Both return once every event of the operation has been handled; they
    // throw CloudError when the operation failed as a whole.
    virtual QCoro::Task<> fetchChanges(FetchChangesOptions options) = 0;
    virtual QCoro::Task<> sendChanges(SendChangesOptions options) = 0;
    // Called by the delegate while it handles a fetchedDatabaseChanges or
    // fetchedRecordZoneChanges event: what it was given of `zoneName` is not
    // kept. The fetch ends with `error` (its did event carries it), and is
    // tried again later, after a wait that grows while the refusals go on.
    // Outside a fetch it does nothing.
    virtual void refuseFetchedChanges(const QString &zoneName, const CloudError &error) = 0;
};

// Decodes a serialization that a state update carried; throws CloudError
// (invalidArguments) when the bytes are not one.
void validateSyncEngineStateSerialization(const QByteArray &serialization);
