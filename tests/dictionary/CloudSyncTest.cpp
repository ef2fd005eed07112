/*
 * Tests the dictionary's sync with a shared folder. The fixture stacks a DictionaryService on a
 * DictionaryCloudSync on a FakeCloudDatabase. Tests feed the database's engine hand-built events
 * (fetched records, send results, conflicts, zone deletions) and check the store's entries, what
 * is queued to send, the persisted settings and the log. DictionaryWrites wraps the settings to
 * count, refuse or stall dictionary writes, so full and slow disks can be imitated. A test must
 * call startSync or enable before engine(), since the database has no engine until a start
 * succeeds.
 */
#include "dictionary/CloudSyncError.h"
#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "dictionary/EntryBuilders.h"
#include "dictionary/PendingDictionaryDeletes.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "support/BusyWorkers.h"
#include "support/FakeCloudDatabase.h"
#include "support/LogCapture.h"
#include "support/SettingsFileScope.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// One network error shared by several tests. They expect it to reach the user as the status text
// "The shared folder is not reachable".
const CloudError networkDown(CloudError::networkUnavailable, QStringLiteral("The cloud folder is not reachable"));

// The test's settings, counting the writes of the dictionary; with `refused`
// they refuse those alone, as a nearly full disk refuses the one write that
// is large and takes the small ones. With holdNextBackgroundWrite(), the next
// write of the dictionary made off the main thread hangs, as on a disk that
// stalls, until failHeldWrite() lets it fail as on a full one.
class DictionaryWrites final : public UserDefaults
{
public:
    // All reads and every write that is let through go to `kept`, which must outlive this wrapper.
    explicit DictionaryWrites(UserDefaults &kept)
        : m_kept(kept)
    {
    }
    QJsonValue value(const QString &key) const override { return m_kept.value(key); }
    // The value reaches `kept` only when write() allows it. A refused write, or a held write once
    // released, returns false and leaves `kept` untouched.
    bool setValue(const QString &key, const QJsonValue &value) override
    {
        return write(key) && m_kept.setValue(key, value);
    }
    bool removeValue(const QString &key) override { return write(key) && m_kept.removeValue(key); }

    // Arms a single hold. Only the next dictionary write made off the main thread is held, and
    // writes on the main thread pass as before.
    void holdNextBackgroundWrite() { m_holdNext = true; }
    bool isHoldingWrite() const { return m_holding; }
    // Releases the semaphore, and the parked write then returns false as a failed write.
    void failHeldWrite() { m_release.release(); }

    // Counts dictionary writes that reach the refusal check, refused ones included. A held write
    // returns before this counter and is not counted.
    int writes = 0;
    bool refused = false;

private:
    bool write(const QString &key)
    {
        // Keys other than the dictionary's always pass. This is how the sync state and epoch keep
        // being written while the dictionary's large write is refused.
        if (key != DictionaryService::storageKey)
            return true;
        // exchange(false) tests and disarms the hold in one step, so at most one background write
        // is held for each call to holdNextBackgroundWrite.
        if (QThread::currentThread() != QCoreApplication::instance()->thread() && m_holdNext.exchange(false)) {
            m_holding = true;
            // Blocks this worker thread until failHeldWrite. m_holding is true while it waits,
            // which is what isHoldingWrite reports to the test.
            m_release.acquire();
            m_holding = false;
            return false;
        }
        ++writes;
        return !refused;
    }

    UserDefaults &m_kept;
    // Atomic because the main thread sets or reads these flags while a worker thread reads or
    // writes them.
    std::atomic<bool> m_holdNext = false;
    std::atomic<bool> m_holding = false;
    QSemaphore m_release;
};

// The entries' texts in the settings file at `path`, as the next start reads them, sorted.
QStringList textsInSettingsFile(const QString &path)
{
    // Reads the file through a new JsonFileUserDefaults instead of the running store, so the
    // result is what a restart would load. A missing key reads as an empty list.
    QStringList texts;
    for (const DictionaryEntry &entry : DictionaryEntry::listFromJson(
             JsonFileUserDefaults(path).data(DictionaryService::storageKey).value_or(QByteArrayLiteral("[]"))))
        texts.append(entry.expansion);
    // Sorted so that comparisons ignore the order in which entries were stored.
    texts.sort();
    return texts;
}

class CloudSyncTest : public ::testing::Test
{
protected:
    void startSync()
    {
        // awaitTask runs the start to its end and rethrows any error it threw. The engine check
        // then confirms that the start got as far as building one.
        awaitTask(sync.start());
        ASSERT_NE(database->engine(), nullptr);
    }

    // Turns sync on through the store and waits until its start has run.
    void enable(DictionaryService::SyncEnableMode mode = DictionaryService::SyncEnableMode::merge)
    {
        // The count taken before enabling lets the wait demand a new engine, not one left by an
        // earlier enable. The log line confirms that the restart path finished.
        const int made = database->enginesMade();
        store.enableICloudSync(mode);
        ASSERT_TRUE(waitUntil([&]() {
            return database->enginesMade() > made
                && log.contains(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted"));
        }));
        // Runs whatever the start queued, such as the first send of pending saves, before the test
        // looks at anything.
        drainEvents();
    }

    FakeSyncEngine &engine() { return *database->engine(); }

    // Builds the record as the sync code writes it and gives it a change tag, so it looks like a
    // copy already stored in the folder. Passing QString() gives a record without a tag, the shape
    // of a local copy being sent.
    CloudRecord recordOf(const DictionaryEntry &entry, const QString &tag = QStringLiteral("tag-1"))
    {
        CloudRecord record(DictionaryCloudSync::recordType, sync.recordIDFor(entry.id));
        DictionaryCloudSync::writeEntry(entry, record);
        record.setChangeTag(tag);
        return record;
    }

    static SyncEngineEvent eventOf(SyncEngineEvent::Kind kind)
    {
        SyncEngineEvent event;
        event.kind = kind;
        return event;
    }

    SyncEngineEvent fetched(const QList<CloudRecord> &records, const QList<CloudRecordID> &deleted = {})
    {
        // All records and deletions go into one event. Each deletion is tagged with the entry
        // record type.
        SyncEngineEvent event = eventOf(SyncEngineEvent::Kind::fetchedRecordZoneChanges);
        event.modifications = records;
        for (const CloudRecordID &id : deleted)
            event.deletions.append({ id, DictionaryCloudSync::recordType });
        return event;
    }

    // The epoch record sits in the dictionary zone under a fixed name. A change in its epoch value
    // between fetches is what the tests below expect to be taken as a reset of the zone.
    CloudRecord epochRecord(const QString &epoch)
    {
        CloudRecord record(DictionaryCloudSync::zoneEpochRecordType,
            CloudRecordID { DictionaryCloudSync::zoneEpochRecordName, DictionaryCloudSync::zoneName });
        record.setValue(QStringLiteral("epoch"), CloudValue(epoch));
        return record;
    }

    // A send result in which `sent` failed with serverRecordChanged and carries the folder's copy.
    // This is the form a conflict takes.
    SyncEngineEvent conflict(const CloudRecord &sent, const CloudRecord &server)
    {
        SyncEngineEvent event = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
        event.failedRecordSaves.append(
            { sent, CloudError(CloudError::serverRecordChanged, QStringLiteral("changed"), server) });
        return event;
    }

    // The engine's own queue of changes to send, which is separate from the entries the sync keeps
    // in pendingRecordSaves.
    QList<PendingRecordZoneChange> pending() { return engine().state().pendingRecordZoneChanges(); }

    // Declared first, so the test clock and settings exist before the sync and store are built and
    // outlive both.
    TestPlatform platform;
    LogCapture log;
    // Shared, because the sync keeps its own reference to the database and some tests build a
    // second sync over the same one.
    std::shared_ptr<FakeCloudDatabase> database = std::make_shared<FakeCloudDatabase>();
    DictionaryCloudSync sync { database };
    DictionaryService store { &sync, nullptr };
};

} // namespace

TEST_F(CloudSyncTest, RecordsCarryEveryFieldAndReadMissingValuesAsTheirDefaults)
{
    // The entry carries every optional field plus a creation date an hour back, so a round trip
    // through the record must keep all of them.
    DictionaryEntry entry = replacement(QStringLiteral("gpt"), QStringLiteral("GPT"), false);
    entry.sourceDevice = QStringLiteral("desk");
    entry.language = QStringLiteral("de");
    entry.createdAt = entry.createdAt.addSecs(-3600);
    const CloudRecord record = recordOf(entry);
    EXPECT_EQ(record.recordID().recordName, Json::uuidString(entry.id));
    EXPECT_EQ(sync.entryFromRecord(record), entry);

    DictionaryEntry bare = word(QStringLiteral("Zembra"));
    CloudRecord cleared = recordOf(entry);
    DictionaryCloudSync::writeEntry(bare, cleared); // onto a copy holding values: optionals are removed
    EXPECT_FALSE(cleared.value(QStringLiteral("trigger")));
    EXPECT_FALSE(cleared.value(QStringLiteral("sourceDevice")));
    EXPECT_FALSE(cleared.value(QStringLiteral("language")));

    // Decoding of isEnabled: 0 and 2 read as false, 1 as true, a missing value as true, and the
    // string "0" as true. So only an integer that is exactly 1, or a value that is absent or not
    // an integer, reads as enabled.
    const struct
    {
        std::optional<CloudValue> stored;
        bool enabled;
    } flags[] = { { CloudValue(qint64(0)), false }, { CloudValue(qint64(1)), true }, { CloudValue(qint64(2)), false },
        { std::nullopt, true }, { CloudValue(QStringLiteral("0")), true } };
    for (const auto &flag : flags) {
        // The record name is lower-cased on purpose, to check that the id is parsed without regard
        // to case.
        CloudRecord sparse(DictionaryCloudSync::recordType,
            CloudRecordID { Json::uuidString(bare.id).toLower(), DictionaryCloudSync::zoneName });
        sparse.setValue(QStringLiteral("type"), CloudValue(QStringLiteral("customWord")));
        sparse.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("Zembra")));
        sparse.setValue(QStringLiteral("isEnabled"), flag.stored);
        const std::optional<DictionaryEntry> read = sync.entryFromRecord(sparse);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->isEnabled, flag.enabled);
        EXPECT_EQ(read->id, bare.id); // a lower-case name reads as the same id
        // A record without modifiedAt takes the test clock's current wall time in UTC.
        EXPECT_EQ(read->modifiedAt, platform.clock().wallNow().toUTC());
        EXPECT_FALSE(read->trigger);
    }

    CloudRecord wrongCase = recordOf(bare);
    // The type is compared with exact case: "CustomWord" yields no entry and logs a parse failure
    // that names the record.
    wrongCase.setValue(QStringLiteral("type"), CloudValue(QStringLiteral("CustomWord")));
    EXPECT_FALSE(sync.entryFromRecord(wrongCase));
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔴 [CloudSync] Failed to parse record: Dictionary/") + Json::uuidString(bare.id)));
}

TEST_F(CloudSyncTest, AStartThatFindsNoUsableFolderFailsAndSaysSo)
{
    // With the folder temporarily unavailable, start throws a CloudSyncError before any zone is
    // created, and no engine is left behind.
    database->status = CloudAccountStatus::temporarilyUnavailable;
    try {
        awaitTask(sync.start());
        FAIL() << "start succeeded";
    } catch (const CloudSyncError &error) {
        EXPECT_EQ(error.kind(), CloudSyncError::Kind::iCloudNotAvailable);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("The shared folder is not reachable"));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [CloudSync] iCloud not available: 4")));
    EXPECT_EQ(database->engine(), nullptr);
    EXPECT_FALSE(database->calls.contains(QStringLiteral("saveZone Dictionary")));
    // The status shown to the user is the error's readable description.
    EXPECT_EQ(sync.syncStatus(), DictionarySyncStatus::error(QStringLiteral("The shared folder is not reachable")));
    EXPECT_EQ(CloudSyncError::notAvailable(CloudAccountStatus::noAccount).localizedDescription(),
        QStringLiteral("No shared folder is chosen. Choose one in Settings."));
    EXPECT_EQ(CloudSyncError::describe(9), QStringLiteral("The shared folder is not available"));

    // Once the folder is available, a second start on the same sync object succeeds and resets the
    // status to idle.
    database->status = CloudAccountStatus::available;
    startSync();
    EXPECT_EQ(sync.syncStatus(), DictionarySyncStatus::idle());
}

TEST_F(CloudSyncTest, StartBuildsTheEngineAndHandsItWhatWasQueuedWithoutOne)
{
    const DictionaryEntry kept = word(QStringLiteral("Zembra"));
    const DictionaryEntry gone = word(QStringLiteral("Old"));
    // Queued before any engine exists. The save waits in pendingRecordSaves and the delete is
    // remembered among recent deletions until the start hands both over.
    sync.queueSave(kept);
    sync.queueDelete(gone.id);
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Queued save for entry: Zembra")));
    EXPECT_TRUE(sync.pendingRecordSaves().contains(sync.recordIDFor(kept.id)));
    EXPECT_TRUE(sync.recentlyDeletedIDs().contains(gone.id));

    database->zoneExists = true;
    // A stored state that does not parse is logged as a warning and dropped, so the engine starts
    // with no state at all.
    platform.defaults().setData(DictionaryCloudSync::stateKey, "not a state");
    startSync();
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("🔵 [CloudSync] Record zone already exists: Dictionary")));
    EXPECT_TRUE(lines.contains(QStringLiteral("🔵 [CloudSync] Legacy subscription already deleted or doesn't exist")));
    const qsizetype found = lines.indexOf(QStringLiteral("🔵 [CloudSync] Found 0 subscription(s)"));
    ASSERT_GE(found, 0);
    EXPECT_EQ(lines.value(found + 1), QStringLiteral("🔵 [CloudSync] === END SUBSCRIPTIONS ==="));
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("🟡 [CloudSync] Could not restore state: "));
    }));
    EXPECT_FALSE(database->lastEngineState());

    // The engine's queue must equal exactly this list, in this order, with one change per record.
    const QList<PendingRecordZoneChange> expected {
        { PendingRecordZoneChange::Kind::saveRecord, sync.recordIDFor(kept.id) },
        { PendingRecordZoneChange::Kind::deleteRecord, sync.recordIDFor(gone.id) },
    };
    EXPECT_EQ(pending(), expected);

    // A stored state of the engine's own is handed back to the next engine.
    platform.defaults().setData(DictionaryCloudSync::stateKey, "{\"zones\":{}}");
    startSync();
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Restored sync engine state")));
    EXPECT_EQ(database->lastEngineState(), QByteArray("{\"zones\":{}}"));
}

TEST_F(CloudSyncTest, ConflictsMergeEveryFieldOntoTheServerCopyAtMostThreeTimes)
{
    startSync();
    // The local copy differs from the server's in language and expansion and is a minute newer, so
    // every field of the merge should come from the local copy.
    DictionaryEntry server = word(QStringLiteral("Zembra"), QStringLiteral("en"));
    DictionaryEntry local = server;
    local.language = QStringLiteral("de");
    local.expansion = QStringLiteral("Zembra!");
    local.modifiedAt = server.modifiedAt.addSecs(60);
    sync.queueSave(local);
    const CloudRecordID id = sync.recordIDFor(local.id);
    const CloudRecord serverCopy = recordOf(server, QStringLiteral("server-tag"));

    // Three conflicts in a row are each merged. The merged record keeps the server's change tag,
    // which the folder needs before it accepts the next save, and carries every local field.
    for (int retry = 1; retry <= 3; ++retry) {
        engine().deliver(conflict(recordOf(local, QString()), serverCopy));
        EXPECT_TRUE(log.contains(
            QStringLiteral("🟡 [CloudSync] Conflict for %1 - retry %2/3").arg(id.recordName).arg(retry)));
        // value() falls back to serverCopy, so a merge that was never stored fails the language
        // check below instead of crashing.
        const CloudRecord merged = sync.pendingServerRecords().value(id, serverCopy);
        EXPECT_EQ(merged.changeTag(), QStringLiteral("server-tag"));
        EXPECT_EQ(merged.text(QStringLiteral("language")), QStringLiteral("de")); // the language travels too
        EXPECT_EQ(sync.entryFromRecord(merged), local);

        // The next batch sends the merged copy once, then builds from the pending entry again.
        const std::optional<RecordZoneChangeBatch> first
            = sync.nextRecordZoneChangeBatch(SendChangesContext {}, engine());
        ASSERT_TRUE(first);
        ASSERT_EQ(first->recordsToSave.size(), 1);
        EXPECT_EQ(first->recordsToSave.first().changeTag(), QStringLiteral("server-tag"));
        EXPECT_TRUE(first->atomicByZone);
        EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Using server record for ") + id.recordName));
        const std::optional<RecordZoneChangeBatch> second
            = sync.nextRecordZoneChangeBatch(SendChangesContext {}, engine());
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->recordsToSave.first().changeTag().isEmpty());
    }
    // A fourth conflict goes past the limit of three. The save is abandoned and its retry count
    // removed, so a later save starts counting from zero.
    engine().deliver(conflict(recordOf(local, QString()), serverCopy));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [CloudSync] Max retries (3) reached for ") + id.recordName
        + QStringLiteral(" - abandoning save")));
    EXPECT_FALSE(sync.pendingRecordSaves().contains(id));
    EXPECT_FALSE(sync.conflictRetryCount().contains(id));

    // A save that goes through clears the count, so the next conflict starts at 1.
    sync.queueSave(local);
    engine().deliver(conflict(recordOf(local, QString()), serverCopy));
    SyncEngineEvent saved = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
    saved.savedRecords.append(recordOf(local));
    engine().deliver(saved);
    EXPECT_FALSE(sync.conflictRetryCount().contains(id));
    EXPECT_FALSE(sync.pendingRecordSaves().contains(id));
}

TEST_F(CloudSyncTest, AServerCopyAsNewAsThePendingEditWinsOverIt)
{
    DictionaryEntry mine = word(QStringLiteral("Zembra"));
    ASSERT_EQ(store.addEntry(mine).kind(), DictionaryService::AddEntryResult::Kind::success);
    // Re-read from the store so that `mine` is the copy as stored, which is what the comparisons
    // below are made against.
    mine = store.entries().first();
    enable();
    const CloudRecordID id = sync.recordIDFor(mine.id);
    ASSERT_TRUE(sync.pendingRecordSaves().contains(id));

    // The same version already in the cloud (an enable uploading what it holds): nothing is overwritten.
    engine().deliver(conflict(recordOf(mine, QString()), recordOf(mine, QStringLiteral("t1"))));
    // Same content and same time on both sides: the pending save is dropped as already done, no
    // merged record is kept and the local entry stays as it is.
    EXPECT_FALSE(sync.pendingRecordSaves().contains(id));
    EXPECT_TRUE(sync.pendingServerRecords().isEmpty());
    EXPECT_EQ(store.entries(), QList<DictionaryEntry> { mine });

    // A newer edit made elsewhere is taken instead of being reverted by this one.
    store.toggleEntry(mine);
    DictionaryEntry theirs = mine;
    theirs.expansion = QStringLiteral("Zembra 2");
    theirs.modifiedAt = platform.clock().wallNow().toUTC().addSecs(5);
    engine().deliver(conflict(recordOf(store.entries().first(), QString()), recordOf(theirs, QStringLiteral("t2"))));
    EXPECT_FALSE(sync.pendingRecordSaves().contains(id));
    // The store now holds the folder's version, and nothing is queued that would send the toggled
    // copy over it.
    EXPECT_EQ(store.entries(), QList<DictionaryEntry> { theirs });
}

TEST_F(CloudSyncTest, BatchFailuresAndFailedDeletesAreTriedAgainAndGoneRecordsCountAsDeleted)
{
    startSync();
    const DictionaryEntry entry = word(QStringLiteral("Zembra"));
    const QUuid stuck = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    sync.queueSave(entry);
    sync.queueDelete(stuck);
    sync.queueDelete(gone);
    // Processing events lets the engine's send tasks take the queued changes, so the engine's
    // queue is empty before the failures arrive.
    drainEvents();
    ASSERT_TRUE(pending().isEmpty()); // the send tasks took them

    // Three failures with three outcomes. A batch failure re-queues the save, a network failure
    // re-queues the delete, and unknownItem means the record is already gone and counts as
    // deleted.
    SyncEngineEvent sent = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
    sent.failedRecordSaves.append({ recordOf(entry, QStringLiteral("server-tag")),
        CloudError(CloudError::batchRequestFailed, QStringLiteral("batch")) });
    sent.failedRecordDeletes.append(
        { sync.recordIDFor(stuck), CloudError(CloudError::networkFailure, QStringLiteral("write failed")) });
    sent.failedRecordDeletes.append(
        { sync.recordIDFor(gone), CloudError(CloudError::unknownItem, QStringLiteral("no such record")) });
    engine().deliver(sent);

    const QList<PendingRecordZoneChange> expected {
        { PendingRecordZoneChange::Kind::saveRecord, sync.recordIDFor(entry.id) },
        { PendingRecordZoneChange::Kind::deleteRecord, sync.recordIDFor(stuck) },
    };
    EXPECT_EQ(pending(), expected);
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Re-queued save for ") + Json::uuidString(entry.id)
        + QStringLiteral(" (batch failure)")));
    // The merged server copy it was sent as stays, so the next batch does not conflict again.
    EXPECT_EQ(sync.pendingServerRecords().value(sync.recordIDFor(entry.id), recordOf(entry)).changeTag(),
        QStringLiteral("server-tag"));
    // Only the delete that failed for the network stays among the pending deletes, and the gone
    // record is logged as deleted.
    EXPECT_TRUE(sync.pendingRecordDeletes().contains(sync.recordIDFor(stuck)));
    EXPECT_FALSE(sync.pendingRecordDeletes().contains(sync.recordIDFor(gone)));
    EXPECT_TRUE(log.contains(QStringLiteral("🟢 [CloudSync] Record deleted: ") + Json::uuidString(gone)));
}

TEST_F(CloudSyncTest, BatchesHoldWhatIsPendingInScope)
{
    startSync();
    const DictionaryEntry a = word(QStringLiteral("A"));
    const DictionaryEntry b = replacement(QStringLiteral("bee"), QStringLiteral("B"));
    sync.queueSave(a);
    sync.queueSave(b);
    sync.queueDelete(QUuid::createUuid());
    // A scope of record ids limits the batch to b's record, although a's save and a delete are
    // pending as well.
    SendChangesContext onlyB;
    onlyB.options.scope.kind = SyncScope::Kind::recordIDs;
    onlyB.options.scope.recordIDs = { sync.recordIDFor(b.id) };
    const std::optional<RecordZoneChangeBatch> scoped = sync.nextRecordZoneChangeBatch(onlyB, engine());
    ASSERT_TRUE(scoped);
    ASSERT_EQ(scoped->recordsToSave.size(), 1);
    EXPECT_EQ(sync.entryFromRecord(scoped->recordsToSave.first()), b);

    // An empty context covers everything pending: both saves and the one delete.
    const std::optional<RecordZoneChangeBatch> all = sync.nextRecordZoneChangeBatch(SendChangesContext {}, engine());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->recordsToSave.size(), 2);
    EXPECT_EQ(all->recordIDsToDelete.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Preparing batch: 2 saves, 1 deletes")));

    // After clearing, the next batch has no records to save yet still carries the one delete. The
    // test fixes this difference between saves and deletes.
    sync.clearPendingChanges();
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Cleared pending changes: 2 saves, 1 deletes")));
    const std::optional<RecordZoneChangeBatch> empty = sync.nextRecordZoneChangeBatch(SendChangesContext {}, engine());
    ASSERT_TRUE(empty); // the engine still lists the saves: an empty batch answers them
    EXPECT_TRUE(empty->recordsToSave.isEmpty());
    EXPECT_EQ(empty->recordIDsToDelete.size(), 1);
}

TEST_F(CloudSyncTest, FetchedEntriesEpochsAndDeletionsReachTheStore)
{
    enable();
    const DictionaryEntry first = word(QStringLiteral("First"));
    const DictionaryEntry second = replacement(QStringLiteral("two"), QStringLiteral("Second"));

    // First sight of an epoch stores it and delivers the entries with it.
    engine().deliver(fetched({ recordOf(first), epochRecord(QStringLiteral("EPOCH-1")), recordOf(second) }));
    // The first epoch seen is stored as the local epoch and is not taken as a reset, so both
    // entries in the same event are kept.
    EXPECT_EQ(platform.defaults().string(DictionaryCloudSync::zoneEpochKey), QStringLiteral("EPOCH-1"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Stored initial zone epoch: EPOCH-1")));
    EXPECT_EQ(store.entries().size(), 2);

    // Deletions: an entry's id removes it, the epoch record's name is ignored.
    engine().deliver(fetched({},
        { sync.recordIDFor(first.id),
            CloudRecordID { DictionaryCloudSync::zoneEpochRecordName, DictionaryCloudSync::zoneName } }));
    // Only `first` is removed. The epoch record's name among the deletions changes nothing.
    EXPECT_EQ(store.entries(), QList<DictionaryEntry> { second });

    // A new epoch: the dictionary is emptied first, then the entries of the same
    // event (the zone's new contents) are kept rather than lost.
    const DictionaryEntry third = word(QStringLiteral("Third"));
    // An engine state is stored here so the test can check below that a detected reset removes it.
    platform.defaults().setData(DictionaryCloudSync::stateKey, "{}");
    engine().deliver(fetched({ recordOf(third), epochRecord(QStringLiteral("EPOCH-2")) }));
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔴 [CloudSync] ZONE NUKE DETECTED! Local epoch: EPOCH-1, Remote epoch: EPOCH-2")));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Dictionary] Deleted 1 local entries due to remote zone nuke")));
    EXPECT_EQ(store.entries(), QList<DictionaryEntry> { third });
    EXPECT_EQ(platform.defaults().string(DictionaryCloudSync::zoneEpochKey), QStringLiteral("EPOCH-2"));
    // After a reset the stored engine state is gone, so the next engine starts without the old
    // zone's bookkeeping.
    EXPECT_FALSE(platform.defaults().contains(DictionaryCloudSync::stateKey));

    // The zone deleted elsewhere.
    SyncEngineEvent zoneGone = eventOf(SyncEngineEvent::Kind::fetchedDatabaseChanges);
    // Two zone deletions arrive in one event. Only the one naming the dictionary zone empties the
    // store, and the other is only logged.
    zoneGone.zoneDeletions.append({ QStringLiteral("Other"), SyncZoneDeletionReason::deleted });
    zoneGone.zoneDeletions.append({ DictionaryCloudSync::zoneName, SyncZoneDeletionReason::purged });
    // A save is queued so the test can see that the zone deletion drops it.
    sync.queueSave(third);
    // The log is cleared so that only the lines of this one event are compared, in order.
    log.clear();
    engine().deliver(zoneGone);
    const QStringList expected {
        QStringLiteral("🔴 [CloudSync] Zone deleted: Other, reason: deleted"),
        QStringLiteral("🔴 [CloudSync] Zone deleted: Dictionary, reason: purged"),
        QStringLiteral("🔴 [CloudSync] OUR ZONE WAS DELETED by another device!"),
        QStringLiteral("🔴 [CloudSync] Reason: User purged app data from iCloud settings"),
        QStringLiteral("🔴 [CloudSync] Notifying listener to delete all local entries..."),
        QStringLiteral("🔵 [CloudSync] Cleared persisted sync state and zone epoch"),
        QStringLiteral("🔵 [CloudSync] Cleared pending changes: 1 saves, 0 deletes"),
    };
    // Keeps the sync's own lines only. The store's lines are interleaved with them and are not
    // part of the comparison.
    QStringList cloudLines;
    for (const QString &line : log.lines()) {
        if (line.contains(QStringLiteral("[CloudSync]")))
            cloudLines.append(line);
    }
    EXPECT_EQ(cloudLines, expected);
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_TRUE(sync.pendingRecordSaves().isEmpty()); // nothing of the old zone comes back
    // The epoch key is removed as well, so the next epoch seen in the folder counts as a first
    // sight and not as a reset.
    EXPECT_FALSE(platform.defaults().contains(DictionaryCloudSync::zoneEpochKey));
}

TEST_F(CloudSyncTest, TheStatusFollowsFetchesAndSendsAndAFailureIsNoSync)
{
    enable();
    engine().deliver(eventOf(SyncEngineEvent::Kind::willFetchChanges));
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::syncing());
    // A fetch that ends with an error shows that error and sets no last sync date.
    SyncEngineEvent failed = eventOf(SyncEngineEvent::Kind::didFetchChanges);
    failed.error = networkDown;
    engine().deliver(failed);
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::error(QStringLiteral("The shared folder is not reachable")));
    EXPECT_FALSE(sync.lastSyncDate());

    // The clock moves 2 s so the date set by the successful send can be told apart from the
    // start's time.
    platform.clock().advanceBySeconds(2);
    engine().deliver(eventOf(SyncEngineEvent::Kind::didSendChanges));
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::idle());
    EXPECT_EQ(sync.lastSyncDate(), platform.clock().wallNow().toUTC());

    SyncEngineEvent signedOut = eventOf(SyncEngineEvent::Kind::accountChange);
    signedOut.accountChange = SyncAccountChangeType::signOut;
    sync.queueSave(word(QStringLiteral("Zembra")));
    // A sign-out shows an error and drops the pending saves but keeps the engine. Only disabling
    // sync removes the engine, returns the status to idle and stores the switch as off.
    engine().deliver(signedOut);
    EXPECT_EQ(
        store.syncStatus(), DictionarySyncStatus::error(QStringLiteral("The shared folder is no longer available")));
    EXPECT_TRUE(sync.pendingRecordSaves().isEmpty());
    EXPECT_NE(database->engine(), nullptr);

    store.disableICloudSync();
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::idle());
    EXPECT_EQ(database->engine(), nullptr);
    EXPECT_FALSE(platform.defaults().boolValue(DictionaryService::syncEnabledKey));
}

TEST_F(CloudSyncTest, DeletionsAreRememberedForThirtySecondsAndWhileUnconfirmed)
{
    const QUuid confirmed = QUuid::createUuid();
    const QUuid unconfirmed = QUuid::createUuid();
    sync.queueDelete(confirmed);
    sync.queueDelete(unconfirmed);
    startSync();
    SyncEngineEvent sent = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
    // The engine confirms only `confirmed`, while `unconfirmed` is never reported deleted.
    sent.deletedRecordIDs.append(sync.recordIDFor(confirmed));
    engine().deliver(sent);

    // At 29.9 s both ids are still remembered. At 30.0 s the confirmed one expires, the
    // unconfirmed one stays because it was never confirmed, and recentlyDeletedIDs is empty.
    platform.clock().advanceBySeconds(29.9);
    EXPECT_EQ(sync.pendingDeleteIDs(), (QSet<QUuid> { confirmed, unconfirmed }));
    platform.clock().advanceBySeconds(0.1);
    EXPECT_EQ(sync.pendingDeleteIDs(), QSet<QUuid> { unconfirmed });
    EXPECT_TRUE(sync.recentlyDeletedIDs().isEmpty());
}

TEST_F(CloudSyncTest, TheMergeKeepsDeletesDuplicatesAndTheNewerVersion)
{
    DictionaryEntry kept = word(QStringLiteral("Kept"));
    ASSERT_EQ(store.addEntry(kept).kind(), DictionaryService::AddEntryResult::Kind::success);
    kept = store.entries().first();
    DictionaryEntry deleted = word(QStringLiteral("Deleted"));
    store.addEntry(deleted);
    enable();
    // Deleted after sync was enabled, so its delete is pending when the folder offers the entry
    // again, and the merge must skip it.
    store.deleteEntry(deleted);

    DictionaryEntry newer = kept;
    newer.expansion = QStringLiteral("Kept, newer");
    newer.modifiedAt = kept.modifiedAt.addSecs(10);
    DictionaryEntry older = kept;
    older.expansion = QStringLiteral("Kept, older");
    older.modifiedAt = kept.modifiedAt.addSecs(-10);
    // sameWord matches newer's expansion apart from letter case, and trigger2 matches trigger1's
    // trigger apart from case and surrounding spaces. The merge is expected to treat both as
    // duplicates.
    const DictionaryEntry sameWord = word(QStringLiteral("kept, NEWER"));
    const DictionaryEntry trigger1 = replacement(QStringLiteral("zb"), QStringLiteral("Zembra"));
    const DictionaryEntry trigger2 = replacement(QStringLiteral(" ZB "), QStringLiteral("Zebra"));

    // Five entries are offered and two remain. newer replaces kept because it has the same id and
    // a later time, trigger1 is added, and the other three are skipped with a log line each.
    store.mergeCloudEntries({ deleted, newer, sameWord, trigger1, trigger2 });
    EXPECT_TRUE(log.contains(QStringLiteral("🟡 [Dictionary] Skipping entry pending delete: Deleted")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("🟡 [Dictionary] Skipping duplicate custom word from cloud: kept, NEWER")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("🟡 [Dictionary] Skipping duplicate replacement trigger from cloud:  ZB ")));
    EXPECT_TRUE(log.contains(QStringLiteral("🟢 [Dictionary] Merged 5 cloud entries, total now: 2")));
    EXPECT_EQ(store.entries().size(), 2);
    EXPECT_TRUE(store.entries().contains(newer));
    EXPECT_TRUE(store.entries().contains(trigger1));

    // An older cloud version keeps the local one and sends it again, so both sides end equal.
    sync.clearPendingChanges();
    // older is placed one second before newer, so the local copy wins. It is queued to be sent
    // again so that the folder ends up equal to this computer.
    older.modifiedAt = newer.modifiedAt.addSecs(-1);
    store.mergeCloudEntries({ older });
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Dictionary] No updates needed from 1 cloud entries")));
    EXPECT_TRUE(store.entries().contains(newer));
    EXPECT_EQ(sync.pendingRecordSaves().value(sync.recordIDFor(newer.id)), newer);

    // Two different edits stamped with the same moment: the cloud's version is taken.
    DictionaryEntry tie = newer;
    // Same modifiedAt as newer with a different isEnabled value, so only the content differs and
    // the tie goes to the folder's copy.
    tie.isEnabled = false;
    store.mergeCloudEntries({ tie });
    EXPECT_TRUE(store.entries().contains(tie));
}

// An expansion is pasted into the focused window, a terminal among them: an
// escape sequence in one, however it arrived, would end bracketed paste there.
TEST_F(CloudSyncTest, ExpansionsLoseTheirControlCharactersHoweverTheyArrive)
{
    // Contains ESC, BEL and a CR before the LF. Cleaning drops those control characters and keeps
    // the printable text and the LF, which gives `plain`.
    const QString hostile = QStringLiteral("ok\x1b[201~\r\nrm -rf ~\x07");
    const QString plain = QStringLiteral("ok[201~\nrm -rf ~");
    enable();
    // Reads the stored JSON directly, so the check covers what is persisted and not only what is
    // in memory.
    const auto storedExpansions = [this]() {
        QStringList expansions;
        for (const DictionaryEntry &entry :
            DictionaryEntry::listFromJson(*platform.defaults().data(DictionaryService::storageKey)))
            expansions.append(entry.expansion);
        return expansions;
    };

    // Typed, then edited.
    ASSERT_EQ(store.addEntry(replacement(QStringLiteral("typed"), hostile)).kind(),
        DictionaryService::AddEntryResult::Kind::success);
    DictionaryEntry typed = store.entries().first();
    EXPECT_EQ(typed.expansion, plain);
    EXPECT_EQ(sync.pendingRecordSaves().value(sync.recordIDFor(typed.id)).expansion, plain) << "sent as it is kept";
    typed.expansion = hostile + QStringLiteral(" again");
    // An edit is cleaned the same way, and the queued save carries the cleaned text too.
    store.updateEntry(typed);
    EXPECT_EQ(store.entries().first().expansion, plain + QStringLiteral(" again"));
    EXPECT_EQ(sync.pendingRecordSaves().value(sync.recordIDFor(typed.id)).expansion, plain + QStringLiteral(" again"));
    // Synced from another computer.
    const DictionaryEntry synced = replacement(QStringLiteral("synced"), hostile);
    engine().deliver(fetched({ recordOf(synced) }));
    // Imported from a file.
    const DictionaryEntry imported = word(hostile);
    store.importFromJSON(
        QString::fromUtf8(DictionaryEntry::listToJson({ imported })), DictionaryService::ImportMode::append);

    // Three entries in all, one for each way in: typed and edited, synced, and imported. Each must
    // begin with the cleaned text.
    ASSERT_EQ(store.entries().size(), 3);
    for (const DictionaryEntry &entry : store.entries())
        EXPECT_TRUE(entry.expansion.startsWith(plain))
            << entry.trigger.value_or(QStringLiteral("imported")).toStdString();
    for (const QString &expansion : storedExpansions())
        EXPECT_TRUE(expansion.startsWith(plain)) << "stored";
    // Applying replacements to the synced trigger gives the cleaned expansion, so the cleaned form
    // is what would be inserted into text.
    EXPECT_EQ(store.applyReplacements(QStringLiteral("synced")), plain);

    // The next fetch of the same record is no change: nothing is saved again.
    log.clear();
    // The same record comes again with the same tag. Its cleaned expansion equals the stored one,
    // so the fetch counts as no change and nothing is written or sent.
    engine().deliver(fetched({ recordOf(synced, QStringLiteral("tag-1")) }));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Dictionary] No updates needed from 1 cloud entries")));
}

// An expansion of nothing but control characters cleans to nothing: taken, it
// would delete its trigger from every transcript. Whichever way it comes in,
// the entry is refused.
TEST_F(CloudSyncTest, AnEntryWhoseExpansionCleansToNothingIsRefusedWhicheverWayItComesIn)
{
    const QString spoken = QStringLiteral("the meeting is at noon");
    enable();
    // kept maps "meeting" to itself, so replacements leave `spoken` unchanged. It is dated a
    // minute back so that `hostile`, 30 s later, is the newer version of the same id.
    DictionaryEntry kept = replacement(QStringLiteral("meeting"), QStringLiteral("meeting"));
    kept.modifiedAt = kept.modifiedAt.addSecs(-60);
    DictionaryEntry hostile = kept;
    // Only ESC and BEL, so the cleaned expansion is empty.
    hostile.expansion = QString::fromUtf16(u"\u001b\u0007");
    hostile.modifiedAt = kept.modifiedAt.addSecs(30);
    // Returns one closure per import mode, each importing a list that holds only `hostile`.
    const auto importing = [&](DictionaryService::ImportMode mode) {
        return [&, mode]() { store.importFromJSON(QString::fromUtf8(DictionaryEntry::listToJson({ hostile })), mode); };
    };
    const QString invalidLine = QStringLiteral("⚠️ Dictionary: Invalid entry (empty trigger or expansion)");
    const QString skippedLine
        = QStringLiteral("🟡 [Dictionary] Skipping entry from cloud with no text: ") + Json::uuidString(hostile.id);
    const struct
    {
        const char *name;
        bool stored; // an entry with the same id is in the dictionary already
        std::function<void()> comeIn;
        QString logged;
    } ways[] = {
        { "typed", false,
            [&]() { EXPECT_EQ(store.addEntry(hostile).kind(), DictionaryService::AddEntryResult::Kind::invalid); },
            invalidLine },
        { "edited", true, [&]() { store.updateEntry(hostile); }, invalidLine },
        { "imported, appended", false, importing(DictionaryService::ImportMode::append), invalidLine },
        { "imported, replacing", false, importing(DictionaryService::ImportMode::replace), invalidLine },
        { "synced", false, [&]() { engine().deliver(fetched({ recordOf(hostile) })); }, skippedLine },
        { "synced, a later version", true,
            [&]() { engine().deliver(fetched({ recordOf(hostile, QStringLiteral("tag-2")) })); }, skippedLine },
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts from a saved dictionary holding either kept or nothing, with no pending
        // sends and an empty log.
        const QList<DictionaryEntry> before = way.stored ? QList<DictionaryEntry> { kept } : QList<DictionaryEntry> {};
        store.setEntries(before);
        ASSERT_TRUE(store.saveEntries());
        sync.clearPendingChanges();
        log.clear();

        way.comeIn();
        EXPECT_TRUE(log.contains(way.logged));
        // The refusal must leave the entries in memory, the stored JSON, the replacement output
        // and the send queue exactly as they were.
        EXPECT_EQ(store.entries(), before);
        EXPECT_EQ(DictionaryEntry::listFromJson(*platform.defaults().data(DictionaryService::storageKey)), before);
        EXPECT_EQ(store.applyReplacements(spoken), spoken);
        EXPECT_FALSE(sync.pendingRecordSaves().contains(sync.recordIDFor(hostile.id))) << "nothing sent on";
    }
}

TEST_F(CloudSyncTest, EnableMergesOrReplacesTheLocalList)
{
    store.addEntry(word(QStringLiteral("One")));
    store.addEntry(word(QStringLiteral("Two")));
    enable(DictionaryService::SyncEnableMode::merge);
    // A merge uploads every local entry, which queues two saves, and stores the sync switch as on.
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [CloudSync] Uploading all 2 entries")));
    EXPECT_EQ(sync.pendingRecordSaves().size(), 2);
    EXPECT_TRUE(platform.defaults().boolValue(DictionaryService::syncEnabledKey));

    // Enabling again with replaceLocal empties the local list.
    enable(DictionaryService::SyncEnableMode::replaceLocal);
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_TRUE(sync.pendingRecordSaves().isEmpty());   // reset, and nothing uploaded
    EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty()); // nothing deleted in the cloud
}

// Each write rewrites the whole settings file and waits for the disk, on the
// thread the window and the dictation share: a choice of the user or a batch
// from the shared folder is one write, however many entries it touches.
TEST_F(CloudSyncTest, EachChoiceAndEachBatchFromTheSharedFolderIsOneWriteOfTheSettingsFile)
{
    // Wraps the platform's settings so every dictionary write is counted. The store uses it from
    // here on through setUserDefaults.
    const auto counted = std::make_shared<DictionaryWrites>(platform.defaults());
    Platform::setUserDefaults(counted);
    const auto texts = [this]() {
        QStringList all;
        for (const DictionaryEntry &entry : store.entries())
            all.append(entry.expansion);
        all.sort();
        return all;
    };
    // Five entries are added before sync, one write each, before the counter is set back to zero.
    for (const char *text : { "one", "two", "three", "four", "five" })
        store.addEntry(word(QString::fromLatin1(text)));

    {
        SCOPED_TRACE("Delete Local, Use Shared Folder");
        counted->writes = 0;
        // Enabling with replaceLocal clears all five entries with a single write.
        enable(DictionaryService::SyncEnableMode::replaceLocal);
        EXPECT_TRUE(store.entries().isEmpty());
        EXPECT_EQ(counted->writes, 1);
    }
    QList<DictionaryEntry> arrived;
    for (const char *text : { "alpha", "beta", "gamma", "delta" })
        arrived.append(word(QString::fromLatin1(text)));
    {
        SCOPED_TRACE("a fetched batch");
        counted->writes = 0;
        // Three records in one fetch event make one write.
        engine().deliver(fetched({ recordOf(arrived.at(0)), recordOf(arrived.at(1)), recordOf(arrived.at(2)) }));
        EXPECT_EQ(texts(), (QStringList { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }));
        EXPECT_EQ(counted->writes, 1);
    }
    {
        SCOPED_TRACE("a fetched batch with deletions");
        counted->writes = 0;
        // One new record and two deletions in one event make one write as well.
        engine().deliver(fetched(
            { recordOf(arrived.at(3)) }, { sync.recordIDFor(arrived.at(0).id), sync.recordIDFor(arrived.at(1).id) }));
        EXPECT_EQ(texts(), (QStringList { QStringLiteral("delta"), QStringLiteral("gamma") }));
        EXPECT_EQ(counted->writes, 1);
    }
    {
        SCOPED_TRACE("conflicts of one send");
        SyncEngineEvent sent = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
        // Each stored entry is queued, and the folder's copy of it is a minute newer with "
        // (desk)" appended, so every merge takes the folder's text. All conflicts of one send
        // event still make only one write.
        for (DictionaryEntry mine : store.entries()) {
            sync.queueSave(mine);
            DictionaryEntry theirs = mine;
            theirs.expansion += QStringLiteral(" (desk)");
            theirs.modifiedAt = mine.modifiedAt.addSecs(60);
            sent.failedRecordSaves.append({ recordOf(mine, QString()),
                CloudError(CloudError::serverRecordChanged, QStringLiteral("changed"), recordOf(theirs)) });
        }
        counted->writes = 0;
        engine().deliver(sent);
        EXPECT_EQ(texts(), (QStringList { QStringLiteral("delta (desk)"), QStringLiteral("gamma (desk)") }));
        EXPECT_EQ(counted->writes, 1);
    }
}

// The settings file takes the small writes of the sync state and refuses the
// dictionary's: a reset made elsewhere is not taken as seen until the
// dictionary is emptied, so it comes again, and nothing of the zone's new
// contents joins the old entries meanwhile.
TEST_F(CloudSyncTest, AResetElsewhereTheDictionaryCouldNotTakeIsSeenAgain)
{
    const auto writes = std::make_shared<DictionaryWrites>(platform.defaults());
    Platform::setUserDefaults(writes);
    store.addEntry(word(QStringLiteral("Old")));
    enable();
    // Stores EPOCH-1 as the local epoch, so that EPOCH-2 later reads as a reset.
    engine().deliver(fetched({ epochRecord(QStringLiteral("EPOCH-1")) }));
    // An engine state is stored here so the test can check that it survives the refused reset.
    platform.defaults().setData(DictionaryCloudSync::stateKey, "{}");
    const QList<DictionaryEntry> before = store.entries();
    const DictionaryEntry fresh = word(QStringLiteral("Fresh"));
    SyncEngineEvent zoneGone = eventOf(SyncEngineEvent::Kind::fetchedDatabaseChanges);
    zoneGone.zoneDeletions.append({ DictionaryCloudSync::zoneName, SyncZoneDeletionReason::deleted });
    const SyncEngineEvent reset = fetched({ recordOf(fresh), epochRecord(QStringLiteral("EPOCH-2")) });

    // From here every dictionary write is refused, while the epoch and state keys still write.
    // Both events are expected to be handed back to the engine, and neither the epoch nor the
    // stored state may change, so the reset stays unseen.
    writes->refused = true;
    engine().deliver(zoneGone);
    engine().deliver(reset);
    EXPECT_EQ(store.entries(), before);
    // Two refusals, one for each event, so the engine will fetch both again.
    EXPECT_EQ(engine().refusals.size(), 2);
    EXPECT_EQ(platform.defaults().string(DictionaryCloudSync::zoneEpochKey), QStringLiteral("EPOCH-1"));
    EXPECT_TRUE(platform.defaults().contains(DictionaryCloudSync::stateKey));

    // Fetched again once the file takes it.
    writes->refused = false;
    engine().deliver(zoneGone);
    engine().deliver(reset);
    EXPECT_EQ(store.entries(), QList<DictionaryEntry> { fresh });
    EXPECT_EQ(platform.defaults().string(DictionaryCloudSync::zoneEpochKey), QStringLiteral("EPOCH-2"));
    // Still two: the second pass went through and added no refusal.
    EXPECT_EQ(engine().refusals.size(), 2);
}

TEST_F(CloudSyncTest, AFailedStartIsRetriedAndKeepsTheEditsMadeMeanwhile)
{
    store.addEntry(word(QStringLiteral("Before")));
    database->status = CloudAccountStatus::temporarilyUnavailable;
    // The start fails because the folder is temporarily unavailable, and the store shows the error
    // without building an engine.
    store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    ASSERT_TRUE(waitUntil([&]() { return store.syncStatus().kind() == DictionarySyncStatus::Kind::error; }));
    EXPECT_EQ(store.syncStatus().message(), QStringLiteral("The shared folder is not reachable"));
    store.addEntry(word(QStringLiteral("Meanwhile")));
    // No engine was made, since the start failed before reaching that point.
    EXPECT_EQ(database->enginesMade(), 0);

    // Advancing the test clock by the retry interval fires the retry, and processing events lets
    // it run. It fails again because the folder is still unavailable.
    platform.clock().advanceBySeconds(DictionaryService::startRetrySeconds);
    drainEvents();
    EXPECT_EQ(database->enginesMade(), 0); // still unreachable: tried and failed again

    database->status = CloudAccountStatus::available;
    platform.clock().advanceBySeconds(DictionaryService::startRetrySeconds);
    ASSERT_TRUE(waitUntil([&]() { return database->engine() != nullptr; }));
    drainEvents();
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::idle());
    // Both entries are queued: the one from before enabling and the one added while the start kept
    // failing.
    EXPECT_EQ(sync.pendingRecordSaves().size(), 2);
    QStringList names;
    // Collects the expansions from every batch the engine has sent since the start.
    for (const RecordZoneChangeBatch &batch : engine().batches) {
        for (const CloudRecord &record : batch.recordsToSave)
            names.append(*record.text(QStringLiteral("expansion")));
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Meanwhile")));
    EXPECT_TRUE(names.contains(QStringLiteral("Before")));
}

TEST_F(CloudSyncTest, ReplacingImportsAndDeleteAllTellTheCloud)
{
    const DictionaryEntry old = word(QStringLiteral("Old"));
    const DictionaryEntry stays = word(QStringLiteral("Stays"));
    store.addEntry(old);
    store.addEntry(stays);
    enable();
    // Cleared so that only what the import queues is checked.
    sync.clearPendingChanges();

    // The list keeps the store's second entry and adds New. The test expects Old's record to be
    // the only delete and both listed entries to be saved.
    const QByteArray replacementList
        = DictionaryEntry::listToJson({ store.entries().at(1), word(QStringLiteral("New")) });
    store.importFromJSON(QString::fromUtf8(replacementList), DictionaryService::ImportMode::replace);
    EXPECT_EQ(sync.pendingRecordDeletes(), QSet<CloudRecordID> { sync.recordIDFor(old.id) });
    EXPECT_EQ(sync.pendingRecordSaves().size(), 2);

    // Delete-all with undo: nothing is told until the undo period ends; then,
    // committed with the list still empty, the zone is reset for everyone.
    sync.clearPendingChanges();
    const QList<DictionaryEntry> softDeleted = store.entries();
    // The soft delete empties the list but tells the folder nothing yet.
    ASSERT_TRUE(store.softDeleteEntries(softDeleted));
    EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty());
    // Committing with nothing left resets the zone. The test expects the zone to be deleted, the
    // subscription saved again, one new epoch record saved and the engine restarted.
    store.commitPendingDeletes(softDeleted);
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("🟢 Dictionary: CloudKit zone nuked and sync engine restarted"));
    }));
    EXPECT_TRUE(database->calls.contains(QStringLiteral("deleteZone Dictionary")));
    EXPECT_TRUE(database->calls.contains(QStringLiteral("saveSubscription dictionary-zone-subscription")));
    ASSERT_EQ(database->savedRecords.size(), 1);
    // The saved epoch record carries the value now stored as the local epoch.
    EXPECT_EQ(database->savedRecords.first().text(QStringLiteral("epoch")),
        platform.defaults().string(DictionaryCloudSync::zoneEpochKey));
    EXPECT_NE(database->engine(), nullptr);
}

TEST_F(CloudSyncTest, EditsTheSettingsFileRefusesChangeNothingHereOrInTheCloudAndSaySo)
{
    store.addEntry(word(QStringLiteral("Kept")));
    store.addEntry(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    enable();
    // Stores EPOCH-1 so the reset and deletion cases can check that the local epoch is not
    // replaced while writes fail.
    engine().deliver(fetched({ epochRecord(QStringLiteral("EPOCH-1")) }));
    // What the engine stored: which changes it has handed on.
    const QByteArray engineState("{\"zones\":{}}");
    // A stateUpdate event stores the engine's serialization. The retry after the loop must not use
    // it.
    engine().deliver([&]() {
        SyncEngineEvent update = eventOf(SyncEngineEvent::Kind::stateUpdate);
        update.stateSerialization = engineState;
        return update;
    }());
    const QList<DictionaryEntry> before = store.entries();
    const QString imported = QString::fromUtf8(DictionaryEntry::listToJson({ word(QStringLiteral("Imported")) }));
    using Import = DictionaryService::ImportMode;

    DictionaryEntry edited = before.first();
    edited.expansion = QStringLiteral("Edited");
    // Each returns the failure it reports: the result, or the error's text.
    const auto saved = [](std::function<bool()> edit) -> std::function<QString()> {
        return [edit]() { return edit() ? QStringLiteral("saved") : QStringLiteral("not saved"); };
    };
    // Returns the error's description when the import throws, and "imported" otherwise.
    const auto importing = [&](Import mode) -> std::function<QString()> {
        return [&, mode]() {
            try {
                store.importFromJSON(imported, mode);
            } catch (const DictionaryServiceError &error) {
                return error.localizedDescription();
            }
            return QStringLiteral("imported");
        };
    };
    const std::pair<const char *, std::function<QString()>> edits[] = {
        { "add",
            [&]() {
                const auto result = store.addEntry(word(QStringLiteral("Lost")));
                return result.kind() == DictionaryService::AddEntryResult::Kind::notSaved ? QStringLiteral("not saved")
                                                                                          : QStringLiteral("added");
            } },
        { "import replacing", importing(Import::replace) },
        { "import appending", importing(Import::append) },
        { "edit", saved([&]() { return store.updateEntry(edited); }) },
        { "switch", saved([&]() { return store.toggleEntry(before.first()); }) },
        { "delete", saved([&]() { return store.deleteEntry(before.first()); }) },
        { "delete all", saved([&]() { return store.softDeleteEntries(before); }) },
        { "undo of a delete all", saved([&]() { return store.restoreEntries({ word(QStringLiteral("Restored")) }); }) },
        // From the shared folder: what the store did not keep is fetched again,
        // and the status tells the user meanwhile.
        { "received entries",
            [&]() {
                // The refusals are counted before the event, so the test can see that exactly one
                // more fetch will come again.
                const qsizetype refusals = engine().refusals.size();
                engine().deliver(
                    fetched({ recordOf(word(QStringLiteral("Received"))) }, { sync.recordIDFor(before.first().id) }));
                EXPECT_EQ(engine().refusals.size(), refusals + 1) << "fetched again";
                return store.syncStatus().message();
            } },
        { "received zone reset",
            [&]() {
                const qsizetype refusals = engine().refusals.size();
                engine().deliver(
                    fetched({ recordOf(word(QStringLiteral("New zone"))), epochRecord(QStringLiteral("EPOCH-2")) }));
                EXPECT_EQ(engine().refusals.size(), refusals + 1) << "fetched again";
                EXPECT_EQ(platform.defaults().string(DictionaryCloudSync::zoneEpochKey), QStringLiteral("EPOCH-1"))
                    << "the reset is seen again";
                return store.syncStatus().message();
            } },
        { "received zone deletion",
            [&]() {
                const qsizetype refusals = engine().refusals.size();
                SyncEngineEvent zoneGone = eventOf(SyncEngineEvent::Kind::fetchedDatabaseChanges);
                zoneGone.zoneDeletions.append({ DictionaryCloudSync::zoneName, SyncZoneDeletionReason::deleted });
                engine().deliver(zoneGone);
                EXPECT_EQ(engine().refusals.size(), refusals + 1) << "fetched again";
                EXPECT_EQ(platform.defaults().string(DictionaryCloudSync::zoneEpochKey), QStringLiteral("EPOCH-1"));
                return store.syncStatus().message();
            } },
        { "newer copy taken in a conflict",
            [&]() {
                // Queues a save and answers it with a conflict whose folder copy is a minute
                // newer. Taking that copy would need a write, which fails here.
                sync.queueSave(before.first());
                DictionaryEntry theirs = before.first();
                theirs.expansion = QStringLiteral("Theirs");
                theirs.modifiedAt = theirs.modifiedAt.addSecs(60);
                engine().deliver(conflict(recordOf(before.first(), QString()), recordOf(theirs)));
                return store.syncStatus().message();
            } },
        // The clearing is refused: sync waits, and nothing of the folder joins
        // the entries the user chose to drop.
        { "delete local, use shared folder",
            [&]() {
                // Enabling with replaceLocal must start an engine and then stop it again, because
                // clearing the list cannot be written.
                const int made = database->enginesMade();
                store.enableICloudSync(DictionaryService::SyncEnableMode::replaceLocal);
                EXPECT_TRUE(waitUntil([&]() {
                    return database->enginesMade() > made && database->engine() == nullptr;
                })) << "started, then stopped";
                return store.syncStatus().message();
            } },
    };
    // Each edit runs with every write failing. Writes are allowed again right after, before
    // anything is checked.
    for (const auto &[name, edit] : edits) {
        SCOPED_TRACE(name);
        sync.clearPendingChanges();
        QSignalSpy changes(&store, &DictionaryService::entriesChanged);
        platform.defaults().setFailWrites(true);
        const QString reported = edit();
        platform.defaults().setFailWrites(false);

        // Every edit must report one of the two failure texts. Any other text means it claimed
        // success or failed silently.
        EXPECT_TRUE(reported == QStringLiteral("not saved")
            || reported == QStringLiteral("The dictionary could not be saved — the settings file could not be written"))
            << reported.toStdString();
        EXPECT_EQ(store.entries(), before);
        // entriesChanged never fires, so the window never shows a list that the file does not
        // hold.
        EXPECT_EQ(changes.count(), 0) << "nothing was shown that is not stored";
        EXPECT_TRUE(sync.pendingRecordSaves().isEmpty());
        EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty());
        // The next start reads what this one shows.
        EXPECT_EQ(DictionaryService(&sync, nullptr).entries(), before);
    }
    // The notSaved error carries code 2.
    EXPECT_EQ(DictionaryServiceError(DictionaryServiceError::notSaved).code(), 2);

    // Sync starts again as after a failed start, and the local entries go now.
    // The state the file could not let go of is not used: the engine fetches
    // the whole folder, whose entries replace the local ones.
    ASSERT_EQ(platform.defaults().data(DictionaryCloudSync::stateKey), engineState);
    platform.clock().advanceBySeconds(DictionaryService::startRetrySeconds);
    // Waits for a new engine and an empty list together. The missing engine state below shows that
    // the stored state was not handed over.
    ASSERT_TRUE(waitUntil([&]() { return database->engine() != nullptr && store.entries().isEmpty(); }));
    EXPECT_FALSE(database->lastEngineState());
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::idle());
    EXPECT_EQ(DictionaryService(&sync, nullptr).entries(), QList<DictionaryEntry> {});

    // Fetched again once the file takes writes, what arrives is stored and shown.
    const DictionaryEntry received = word(QStringLiteral("Received"));
    // A full fetch cycle (will fetch, records, did fetch) stores and shows the received entry and
    // returns the status to idle.
    engine().deliver(eventOf(SyncEngineEvent::Kind::willFetchChanges));
    engine().deliver(fetched({ recordOf(received) }));
    engine().deliver(eventOf(SyncEngineEvent::Kind::didFetchChanges));
    EXPECT_EQ(store.entries(), QList<DictionaryEntry> { received });
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::idle());
}

TEST_F(CloudSyncTest, FetchesRunOnlyWhileSyncIsOn)
{
    // With sync off, becoming active builds no engine and logs no fetch.
    store.applicationDidBecomeActive();
    drainEvents();
    EXPECT_EQ(database->enginesMade(), 0);
    EXPECT_FALSE(log.contains(QStringLiteral("🔵 [CloudSync] fetchChanges(triggeredBy: unknown) - starting fetch...")));

    enable();
    store.applicationDidBecomeActive();
    ASSERT_TRUE(waitUntil(
        [&]() { return log.contains(QStringLiteral("🔵 [CloudSync] fetchChanges() - sendChanges() completed")); }));
    // Exactly one fetch, with the dictionary zone placed first among the zones to fetch.
    EXPECT_EQ(engine().fetches, 1);
    EXPECT_EQ(engine().fetchOptions.first().prioritizedZoneNames, QStringList { DictionaryCloudSync::zoneName });

    // With sync on, nuclearReset uploads the current list, which holds zero entries here. With
    // sync off it only logs that it cannot reset.
    awaitTask(store.nuclearReset());
    EXPECT_TRUE(log.contains(QStringLiteral("🟢 [Dictionary] Nuclear reset complete - uploaded 0 entries")));
    store.disableICloudSync();
    log.clear();
    awaitTask(store.nuclearReset());
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Dictionary] Cannot reset - sync is disabled")));
}

TEST_F(CloudSyncTest, AnotherSharedFolderRestartsSyncWithoutWhatTheOldFolderLeft)
{
    const QString first = QStringLiteral("/srv/share/Zembra");
    const QString second = QStringLiteral("/mnt/office/Zembra");
    EXPECT_EQ(store.sharedFolder(), QString()) << "none chosen yet";
    store.setSharedFolder(first);
    // The chosen path is stored under the folder database's own key.
    EXPECT_EQ(platform.defaults().string(FolderCloudDatabase::containerPathKey), first);
    store.addEntry(word(QStringLiteral("Zembra")));
    enable();
    engine().deliver(fetched({ epochRecord(QStringLiteral("epoch-of-the-first")) }));
    ASSERT_EQ(platform.defaults().string(DictionaryCloudSync::zoneEpochKey), QStringLiteral("epoch-of-the-first"));

    const int made = database->enginesMade();
    log.clear();
    // A pending reset flag is set by hand. Switching folders must clear it and the stored epoch,
    // then restart sync against the new folder.
    platform.defaults().setBool(DictionaryCloudSync::zoneResetPendingKey, true);
    store.setSharedFolder(second);
    EXPECT_FALSE(platform.defaults().boolValue(DictionaryCloudSync::zoneResetPendingKey))
        << "a Delete All meant for the old folder";
    EXPECT_EQ(store.sharedFolder(), second);
    EXPECT_TRUE(store.iCloudSyncEnabled());
    EXPECT_FALSE(platform.defaults().string(DictionaryCloudSync::zoneEpochKey)) << "the epoch was the old folder's";
    ASSERT_TRUE(waitUntil([&]() {
        return database->enginesMade() > made
            && log.contains(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted"));
    }));
    drainEvents();
    // The new folder's epoch is its first, not a reset made elsewhere.
    engine().deliver(fetched({ epochRecord(QStringLiteral("epoch-of-the-second")) }));
    // The new folder's first epoch is stored and not taken as a reset, so the one local entry
    // remains.
    EXPECT_EQ(store.entries().size(), 1);

    // With sync off the folder is only kept; a relative path is refused.
    store.disableICloudSync();
    // Engines counted while sync is off: neither folder change below may build one.
    const int off = database->enginesMade();
    store.setSharedFolder(first);
    // A relative path is refused, so `first` stays the chosen folder.
    store.setSharedFolder(QStringLiteral("relative/folder"));
    drainEvents();
    EXPECT_EQ(store.sharedFolder(), first);
    EXPECT_FALSE(store.iCloudSyncEnabled());
    EXPECT_EQ(database->enginesMade(), off);
}

TEST_F(CloudSyncTest, AnEditMadeWhileAnOlderVersionIsWrittenIsSentAfterIt)
{
    startSync();
    const DictionaryEntry first = word(QStringLiteral("Zembra"));
    DictionaryEntry second = first;
    second.isEnabled = false; // the same moment: only the content tells the versions apart
    const CloudRecordID id = sync.recordIDFor(first.id);
    sync.queueSave(first);
    drainEvents();
    ASSERT_EQ(engine().batches.size(), 1); // the engine took the first version to write it

    // second is queued while first is already in flight. The confirmation of first below must
    // leave second pending.
    sync.queueSave(second);
    SyncEngineEvent saved = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
    // The record the engine took, stamped with the tag the folder would give it once saved.
    CloudRecord written = engine().batches.first().recordsToSave.first();
    written.setChangeTag(QStringLiteral("tag-1"));
    saved.savedRecords.append(written);
    engine().deliver(saved);
    EXPECT_EQ(sync.pendingRecordSaves().value(id), second);

    // The next send goes out as second, built on tag-1.
    drainEvents();
    ASSERT_EQ(engine().batches.size(), 2);
    ASSERT_EQ(engine().batches.last().recordsToSave.size(), 1);
    EXPECT_EQ(sync.entryFromRecord(engine().batches.last().recordsToSave.first()), second);
    // Built on the version just saved: a record without its change tag would be refused as a conflict.
    EXPECT_EQ(engine().batches.last().recordsToSave.first().changeTag(), QStringLiteral("tag-1"));

    // Once the version that is pending is the one saved, nothing is left to send.
    saved.savedRecords = { engine().batches.last().recordsToSave.first() };
    engine().deliver(saved);
    EXPECT_FALSE(sync.pendingRecordSaves().contains(id));
}

TEST_F(CloudSyncTest, ADeleteAllTheFolderRefusesShowsTheErrorAndIsTriedAgainUntilItGoesThrough)
{
    store.addEntry(word(QStringLiteral("Old")));
    enable();
    ASSERT_FALSE(sync.pendingRecordSaves().isEmpty()); // sent, never confirmed

    QList<DictionarySyncStatus> shown;
    // Records every status change, to show that no idle status appears between two failed
    // attempts.
    QObject::connect(&store, &DictionaryService::syncStatusChanged, [&]() { shown.append(store.syncStatus()); });
    // Counts the failure lines seen so far, one for each attempt at deleting the zone.
    auto failures = [&]() {
        const QStringList lines = log.lines();
        return std::count_if(lines.cbegin(), lines.cend(),
            [](const QString &line) { return line.startsWith(QStringLiteral("🔴 Dictionary: Failed to nuke zone: ")); });
    };
    const DictionarySyncStatus unreachable
        = DictionarySyncStatus::error(QStringLiteral("The shared folder is not reachable"));

    const QList<DictionaryEntry> all = store.entries();
    store.softDeleteEntries(all);
    // The test sets this error before each attempt that is meant to fail. The third attempt, with
    // nothing set again, goes through.
    database->zoneDeleteError = networkDown;
    store.commitPendingDeletes(all);
    // After the first failure: the error status is shown, the reset is marked pending and no
    // engine runs.
    ASSERT_TRUE(waitUntil([&]() { return failures() == 1; }));
    EXPECT_EQ(store.syncStatus(), unreachable);
    EXPECT_TRUE(sync.zoneResetPending());
    EXPECT_EQ(database->engine(), nullptr);

    // An entry added while the reset waits. It must reach the emptied zone afterwards.
    store.addEntry(word(QStringLiteral("Later")));

    // Still unreachable at the next try: the error stays on, without a moment of "synced".
    database->zoneDeleteError = networkDown;
    platform.clock().advanceBySeconds(DictionaryService::startRetrySeconds);
    ASSERT_TRUE(waitUntil([&]() { return failures() == 2; }));
    // A single status change across two failures: the error was set once and never cleared in
    // between.
    EXPECT_EQ(shown, QList<DictionarySyncStatus> { unreachable });

    platform.clock().advanceBySeconds(DictionaryService::startRetrySeconds);
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("🟢 Dictionary: CloudKit zone nuked and sync engine restarted"));
    }));
    EXPECT_EQ(store.syncStatus(), DictionarySyncStatus::idle());
    EXPECT_FALSE(sync.zoneResetPending());
    // One saved record: the new epoch written by the successful reset.
    EXPECT_EQ(database->savedRecords.size(), 1); // the new epoch
    // The edit made meanwhile goes to the emptied zone; the entry deleted before it does not come back.
    ASSERT_EQ(sync.pendingRecordSaves().size(), 1);
    EXPECT_EQ(sync.pendingRecordSaves().cbegin()->expansion, QStringLiteral("Later"));
    // The engine's queue holds only the save of the entry added meanwhile.
    const QList<PendingRecordZoneChange> expected {
        { PendingRecordZoneChange::Kind::saveRecord, sync.pendingRecordSaves().cbegin().key() },
    };
    EXPECT_EQ(pending(), expected);
}

TEST_F(CloudSyncTest, AZoneResetTheFolderRefusedIsDroppedWithTheSyncItWasMadeUnder)
{
    store.addEntry(word(QStringLiteral("Old")));
    enable();
    const QList<DictionaryEntry> all = store.entries();
    store.softDeleteEntries(all);
    database->zoneDeleteError = networkDown;
    store.commitPendingDeletes(all);
    ASSERT_TRUE(waitUntil([&]() { return store.syncStatus().kind() == DictionarySyncStatus::Kind::error; }));
    ASSERT_TRUE(sync.zoneResetPending());

    // Turned off: the Delete All stays on this computer; turned on again, the
    // folder is only joined, never emptied.
    store.disableICloudSync();
    EXPECT_FALSE(sync.zoneResetPending());
    // The call count is taken first, so mid(before) looks only at calls made from here on.
    qsizetype before = database->calls.size();
    log.clear();
    store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted")); }));
    EXPECT_FALSE(database->calls.mid(before).contains(QStringLiteral("deleteZone Dictionary")));

    // Refused again, and the program quits with it waiting: the next run starts
    // with sync off, and turning it on does not run it either.
    database->zoneDeleteError = networkDown;
    store.commitPendingDeletes(all);
    ASSERT_TRUE(waitUntil(
        [&]() { return sync.zoneResetPending() && store.syncStatus().kind() == DictionarySyncStatus::Kind::error; }));
    // A new sync and store over the same database and the same test settings stand for the next
    // run of the program.
    DictionaryCloudSync restartedSync { database };
    DictionaryService restarted { &restartedSync, nullptr };
    before = database->calls.size();
    log.clear();
    restarted.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted")); }));
    EXPECT_FALSE(database->calls.mid(before).contains(QStringLiteral("deleteZone Dictionary")));
    EXPECT_FALSE(restartedSync.zoneResetPending());
    EXPECT_EQ(restarted.syncStatus(), DictionarySyncStatus::idle());
}

TEST_F(CloudSyncTest, AChangeTheFolderRefusesStaysPendingAndIsNoSync)
{
    startSync();
    engine().deliver(eventOf(SyncEngineEvent::Kind::didFetchChanges));
    // A successful fetch sets the last sync date. `synced` is the baseline that refused sends must
    // not move.
    std::optional<QDateTime> synced = sync.lastSyncDate();
    ASSERT_TRUE(synced);
    // Brackets each send result with will-send and did-send, as the engine delivers them.
    auto deliverSend = [&](const SyncEngineEvent &sent) {
        engine().deliver(eventOf(SyncEngineEvent::Kind::willSendChanges));
        engine().deliver(sent);
        engine().deliver(eventOf(SyncEngineEvent::Kind::didSendChanges));
    };
    auto dateText = [](const std::optional<QDateTime> &date) {
        return date ? date->toString(Qt::ISODateWithMs).toStdString() : std::string("none");
    };
    // Checks that the status shows the refusal and the date is unchanged, then again after a fetch
    // that succeeds.
    auto expectNoSync = [&](const QString &status) {
        EXPECT_EQ(sync.syncStatus().message().toStdString(), status.toStdString());
        EXPECT_EQ(dateText(sync.lastSyncDate()), dateText(synced));
        // A fetch that goes through changes nothing of that.
        engine().deliver(eventOf(SyncEngineEvent::Kind::willFetchChanges));
        engine().deliver(eventOf(SyncEngineEvent::Kind::didFetchChanges));
        EXPECT_EQ(sync.syncStatus().message().toStdString(), status.toStdString());
        EXPECT_EQ(dateText(sync.lastSyncDate()), dateText(synced));
    };

    struct Refusal
    {
        CloudError error;
        bool triedAgain; // else held until the entry changes
        QString status;
    };
    // Network failures and a missing zone are queued again at once. limitExceeded is held until
    // the entry changes. For errors other than the network one, the status text is the message
    // followed by the error code.
    const QList<Refusal> refusals {
        { CloudError(CloudError::networkFailure, QStringLiteral("Could not write")), true,
            QStringLiteral("The shared folder is not reachable") },
        { CloudError(CloudError::zoneNotFound, QStringLiteral("Zone not found: Dictionary")), true,
            QStringLiteral("Zone not found: Dictionary (code 26)") },
        { CloudError(CloudError::limitExceeded, QStringLiteral("Record too large")), false,
            QStringLiteral("Record too large (code 27)") },
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.status.toStdString());
        DictionaryEntry entry = word(QStringLiteral("Zembra"));
        const CloudRecordID id = sync.recordIDFor(entry.id);
        sync.queueSave(entry);
        drainEvents();
        ASSERT_TRUE(pending().isEmpty()); // the send task took it
        // The clock moves 2 s so a new sync date can be told apart from `synced`.
        platform.clock().advanceBySeconds(2);

        SyncEngineEvent refused = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
        refused.failedRecordSaves.append({ recordOf(entry, QString()), refusal.error });
        deliverSend(refused);
        EXPECT_TRUE(sync.pendingRecordSaves().contains(id));
        // One queued change for the errors that are tried again, none for the error that is held.
        EXPECT_EQ(pending().size(), refusal.triedAgain ? 1 : 0) << "queued again";
        expectNoSync(refusal.status);

        if (!refusal.triedAgain) {
            // Changed, it is sent again.
            entry.expansion = QStringLiteral("Zembra, shorter");
            // The changed entry goes back into the engine's queue straight away.
            sync.queueSave(entry);
            EXPECT_EQ(
                pending(), (QList<PendingRecordZoneChange> { { PendingRecordZoneChange::Kind::saveRecord, id } }));
            drainEvents();
        }
        SyncEngineEvent saved = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
        saved.savedRecords.append(recordOf(entry));
        deliverSend(saved);
        // Once the save is confirmed: the status is idle, the date is now and the entry leaves the
        // queue.
        EXPECT_EQ(sync.syncStatus(), DictionarySyncStatus::idle());
        EXPECT_EQ(sync.lastSyncDate(), platform.clock().wallNow().toUTC());
        EXPECT_FALSE(sync.pendingRecordSaves().contains(id));
        // The next case is measured against this successful send.
        synced = sync.lastSyncDate();
        engine().state().removePendingRecordZoneChanges(pending()); // as the engine's send of it would
    }

    // A delete the folder refuses, the same; and a refused save whose entry
    // is deleted meanwhile holds nothing up.
    const QUuid deleted = QUuid::createUuid();
    sync.queueDelete(deleted);
    const DictionaryEntry dropped = word(QStringLiteral("Dropped"));
    sync.queueSave(dropped);
    drainEvents();
    SyncEngineEvent refused = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
    refused.failedRecordDeletes.append(
        { sync.recordIDFor(deleted), CloudError(CloudError::networkFailure, QStringLiteral("Could not write")) });
    refused.failedRecordSaves.append(
        { recordOf(dropped, QString()), CloudError(CloudError::networkFailure, QStringLiteral("Could not write")) });
    // A delete and a save are both refused for the network, and the status shows the error.
    deliverSend(refused);
    expectNoSync(QStringLiteral("The shared folder is not reachable"));
    EXPECT_TRUE(sync.pendingRecordDeletes().contains(sync.recordIDFor(deleted)));
    // Deleting `dropped` replaces its refused save. One confirmation of both deletes returns the
    // status to idle and empties the deletes.
    sync.queueDelete(dropped.id);
    SyncEngineEvent done = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
    done.deletedRecordIDs = { sync.recordIDFor(deleted), sync.recordIDFor(dropped.id) };
    deliverSend(done);
    EXPECT_EQ(sync.syncStatus(), DictionarySyncStatus::idle());
    EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty());
}

TEST_F(CloudSyncTest, ARecordDatedWhereNoClockCouldBeIsNoEntryAndLosesItsConflicts)
{
    const qint64 now = platform.clock().wallNow().toMSecsSinceEpoch();
    // One day in milliseconds.
    const qint64 day = qint64(24) * 60 * 60 * 1000;
    // Readable: from the epoch itself up to an hour past the current time. Refused: negative
    // times, two days ahead and both ends of the qint64 range.
    const struct
    {
        qint64 millis;
        bool read;
    } cases[] = {
        { std::numeric_limits<qint64>::min(), false },
        { -1, false },
        { 0, true },
        { now + day / 24, true }, // a clock somewhat ahead
        { now + 2 * day, false },
        { std::numeric_limits<qint64>::max(), false },
    };
    for (const auto &date : cases) {
        // Each date is tried in both date fields.
        for (const QString &key : { QStringLiteral("createdAt"), QStringLiteral("modifiedAt") }) {
            CloudRecord record = recordOf(word(QStringLiteral("Zembra")));
            record.setValue(key, CloudValue(QDateTime::fromMSecsSinceEpoch(date.millis, Qt::UTC)));
            const std::optional<DictionaryEntry> entry = sync.entryFromRecord(record);
            EXPECT_EQ(entry.has_value(), date.read) << key.toStdString() << " " << date.millis;
            if (entry) {
                // Every accepted date round-trips to the millisecond.
                EXPECT_EQ(
                    (key == QStringLiteral("createdAt") ? entry->createdAt : entry->modifiedAt).toMSecsSinceEpoch(),
                    date.millis);
            }
        }
    }

    // An edit that meets a copy dated at the end of time is written over it.
    startSync();
    const DictionaryEntry mine = word(QStringLiteral("Zembra"));
    const CloudRecordID id = sync.recordIDFor(mine.id);
    sync.queueSave(mine);
    drainEvents();
    // A folder copy whose modifiedAt is the largest qint64, which cannot be read as an entry.
    CloudRecord forever = recordOf(mine, QStringLiteral("t9"));
    forever.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("for ever")));
    forever.setValue(QStringLiteral("modifiedAt"),
        CloudValue(QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max(), Qt::UTC)));
    // The conflict keeps the local save. The merged record carries the local expansion on the
    // folder's tag t9, so the next send can overwrite that copy.
    engine().deliver(conflict(recordOf(mine, QString()), forever));
    EXPECT_TRUE(sync.pendingRecordSaves().contains(id));
    ASSERT_TRUE(sync.pendingServerRecords().contains(id));
    EXPECT_EQ(
        sync.pendingServerRecords().value(id, forever).text(QStringLiteral("expansion")), QStringLiteral("Zembra"));
    EXPECT_EQ(sync.pendingServerRecords().value(id, forever).changeTag(), QStringLiteral("t9"));
}

// Text typed into a row is stored in the background, in the program's own
// settings file; a fetch brings the folder's version of the entry before that
// write has ended. The folder is given the typed text only once the file
// holds it; while the file refuses it, only what the file holds, and nothing
// at all when the folder holds that already.
TEST_F(CloudSyncTest, TypedTextReachesTheSharedFolderOnlyOnceTheSettingsFileHoldsIt)
{
    // A settings file on disk built from the current settings, whose writes the test can refuse.
    SettingsFileScope settingsFile(platform.defaults().snapshot());
    for (const char *text : { "Kubernetes", "Terraform", "Prometheus", "Grafana" })
        ASSERT_EQ(
            store.addEntry(word(QString::fromUtf8(text))).kind(), DictionaryService::AddEntryResult::Kind::success);
    ASSERT_NO_FATAL_FAILURE(enable());
    // Returns the store's entry with that exact expansion, and reports a failure when there is
    // none.
    const auto stored = [&](const QString &text) {
        for (const DictionaryEntry &entry : store.entries()) {
            if (entry.expansion == text)
                return entry;
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        return DictionaryEntry();
    };
    // The folder's version of the entry beside the one the file holds.
    enum class Folder { same, older, newer };
    // Each case gives the typed word, whether the file refuses the write, the age of the folder's
    // version, and what the folder should end up being sent.
    const struct
    {
        const char *name;
        QString word;
        bool refused;
        Folder folder;
        // What the folder is to get of the entry: nothing, or this text.
        QString sent;
    } cases[] = {
        { "refused, the folder holds what the file holds", QStringLiteral("Kubernetes"), true, Folder::same, {} },
        { "refused, the folder holds an older version", QStringLiteral("Terraform"), true, Folder::older,
            QStringLiteral("Terraform") },
        // Newer than the file's, older than the typed text: the folder's
        // version is this computer's once the typed text is refused.
        { "refused, the folder holds a version newer than the file's", QStringLiteral("Prometheus"), true,
            Folder::newer, {} },
        { "stored", QStringLiteral("Grafana"), false, Folder::same, QStringLiteral("GrafanaQQ") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DictionaryEntry before = stored(c.word);
        DictionaryEntry folders = before;
        if (c.folder != Folder::same) {
            // Every case except "same" changes the folder's copy to the first four letters. It is
            // dated a day before the stored copy for older, or one millisecond after it for newer.
            folders.expansion = c.word.left(4);
            folders.modifiedAt = c.folder == Folder::older ? before.modifiedAt.addDays(-1)
                                                           : before.modifiedAt.addMSecs(1);
        }
        // The typed text is dated after the folder's version.
        platform.clock().setWallTime(platform.clock().wallNow().addSecs(1));
        // Baselines for this case: refused fetches and batches sent so far.
        const qsizetype fetchesRefused = engine().refusals.size();
        sync.clearPendingChanges();
        drainEvents();
        const qsizetype sentBefore = engine().batches.size();
        QSignalSpy refusals(&store, &DictionaryService::typedEditsRefused);
        // The file's texts before the edit. A refused write must leave them unchanged.
        QStringList expectedInTheFile = textsInSettingsFile(settingsFile.filePath());
        if (c.refused) {
            ASSERT_TRUE(settingsFile.refuseWrites(true));
        }

        DictionaryEntry typed = before;
        typed.expansion += QStringLiteral("QQ");
        // updateEntryAsTyped returns at once, and the write to the file runs in the background.
        ASSERT_TRUE(store.updateEntryAsTyped(typed));
        // In the same turn, before the write has begun.
        engine().deliver(fetched({ recordOf(folders) }));
        // Waits until the background write has ended, whichever way it ended.
        ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
        drainEvents();
        if (c.refused) {
            ASSERT_TRUE(settingsFile.refuseWrites(false));
        }

        // One typedEditsRefused signal when the file refused the write, none otherwise.
        EXPECT_EQ(refusals.count(), c.refused ? 1 : 0);
        // The store shows the file's text when the write was refused, and the typed text
        // otherwise. In both cases the id is the entry's own.
        const QString shown = c.refused ? c.word : typed.expansion;
        EXPECT_EQ(stored(shown).id, before.id);
        if (!c.refused) {
            // On success the file holds the typed text in place of the old word.
            expectedInTheFile.replace(expectedInTheFile.indexOf(c.word), typed.expansion);
            expectedInTheFile.sort();
        }
        EXPECT_EQ(textsInSettingsFile(settingsFile.filePath()), expectedInTheFile);
        // Queued, and in what went out to the folder since.
        QStringList toTheFolder;
        for (const DictionaryEntry &entry : sync.pendingRecordSaves())
            toTheFolder.append(entry.expansion);
        // The queue holds only the expected text, or nothing at all.
        EXPECT_EQ(toTheFolder, c.sent.isEmpty() ? QStringList() : QStringList { c.sent });
        // Every record sent since the edit must carry exactly that text.
        for (qsizetype i = sentBefore; i < engine().batches.size(); ++i) {
            for (const CloudRecord &record : engine().batches.at(i).recordsToSave) {
                const std::optional<DictionaryEntry> sent = sync.entryFromRecord(record);
                ASSERT_TRUE(sent.has_value());
                EXPECT_EQ(sent->expansion, c.sent);
            }
        }
        if (c.folder == Folder::newer) {
            // The batch waited for the typed text, which the file refused: it
            // comes again, and the folder's version is taken then.
            ASSERT_EQ(engine().refusals.size(), fetchesRefused + 1);
            // The same fetch again. The file now takes writes, so the folder's newer version
            // replaces the word.
            engine().deliver(fetched({ recordOf(folders) }));
            drainEvents();
            EXPECT_EQ(stored(folders.expansion).id, before.id);
            expectedInTheFile.replace(expectedInTheFile.indexOf(c.word), folders.expansion);
            expectedInTheFile.sort();
            EXPECT_EQ(textsInSettingsFile(settingsFile.filePath()), expectedInTheFile);
        } else {
            // For the other cases no fetch was handed back.
            EXPECT_EQ(engine().refusals.size(), fetchesRefused);
        }
    }
}

// The shared worker pool is busy (folder reads on a slow share, a file
// transcription): a key typed into a row is in the settings file all the
// same. Another key, and Delete All and Undo before its write has begun: the
// settings file and the shared folder's queue end with the last text.
TEST_F(CloudSyncTest, TextTypedWhileTheWorkerPoolIsBusyIsStoredAndSentThroughADeleteAllAndItsUndo)
{
    SettingsFileScope settingsFile(platform.defaults().snapshot());
    ASSERT_EQ(
        store.addEntry(word(QStringLiteral("Kubernetes"))).kind(), DictionaryService::AddEntryResult::Kind::success);
    ASSERT_NO_FATAL_FAILURE(enable());
    sync.clearPendingChanges();
    // Drives Delete All and its undo through the same path that the window uses.
    PendingDictionaryDeletes pendingDeletes(store);
    const QUuid id = store.entries().first().id;
    // Returns an empty string when no save is queued for the entry.
    const auto queued = [&]() {
        const auto save = sync.pendingRecordSaves().constFind(sync.recordIDFor(id));
        return save == sync.pendingRecordSaves().cend() ? QString() : save->expansion;
    };

    BusyWorkers busy;
    DictionaryEntry typed = store.entries().first();
    typed.expansion = QStringLiteral("Kubernetes Pro");
    // The first edit is stored and queued even though `busy` is holding the pool, as the next two
    // checks show.
    ASSERT_TRUE(store.updateEntryAsTyped(typed));
    EXPECT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); })) << "the write waits for the pool";
    EXPECT_EQ(textsInSettingsFile(settingsFile.filePath()), QStringList { typed.expansion });
    EXPECT_EQ(queued(), typed.expansion);

    // A second edit, then Delete All and Undo, all before the pool is released. The file and the
    // queue must both end with this last text.
    typed.expansion = QStringLiteral("Kubernetes Pro!");
    ASSERT_TRUE(store.updateEntryAsTyped(typed));
    ASSERT_TRUE(pendingDeletes.deleteAll());
    ASSERT_TRUE(store.entries().isEmpty());
    ASSERT_TRUE(pendingDeletes.undo());
    busy.release();
    ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
    drainEvents();
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first().expansion, typed.expansion);
    EXPECT_EQ(textsInSettingsFile(settingsFile.filePath()), QStringList { typed.expansion });
    EXPECT_EQ(queued(), typed.expansion) << "the other computers get the text the list shows";
    // No delete is queued, because the undo took the Delete All back before anything was sent.
    EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty());
}

// The list goes to the shared folder whole when sync starts and after a reset
// of the shared dictionary. Text typed into an entry is being written
// meanwhile, and the settings file refuses it in the end: the folder is given
// the entry as the file holds it, never the typed text.
TEST_F(CloudSyncTest, TheWholeListGoesToTheSharedFolderAsTheSettingsFileHoldsIt)
{
    // Wraps the settings so the test can stall one background write of the dictionary and then
    // fail it.
    const auto writes = std::make_shared<DictionaryWrites>(platform.defaults());
    Platform::setUserDefaults(writes);
    ASSERT_EQ(
        store.addEntry(word(QStringLiteral("Kubernetes"))).kind(), DictionaryService::AddEntryResult::Kind::success);
    // The entry as the file holds it, which is the version the folder must be given.
    const DictionaryEntry stored = store.entries().first();
    const struct
    {
        const char *name;
        std::function<void()> sendAll;
    } cases[] = {
        { "sync turned on", [&]() { enable(); } },
        { "a reset of the shared dictionary",
            [&]() {
                log.clear();
                awaitTask(store.nuclearReset());
                EXPECT_TRUE(
                    log.contains(QStringLiteral("🟢 [Dictionary] Nuclear reset complete - uploaded 1 entries")));
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sync.clearPendingChanges();
        QSignalSpy refusals(&store, &DictionaryService::typedEditsRefused);
        // The typed write below will be held on its worker thread until the test fails it.
        writes->holdNextBackgroundWrite();
        DictionaryEntry typed = stored;
        typed.expansion = QStringLiteral("KubernetesQQ");
        ASSERT_TRUE(store.updateEntryAsTyped(typed));
        // Waits until the typed write is parked, so the send below happens while it is still under
        // way.
        ASSERT_TRUE(waitUntil([&]() { return writes->isHoldingWrite(); }));

        // Sync starts, or the reset runs, while the write is parked. The whole list goes out
        // carrying the stored text and not the typed one.
        ASSERT_NO_FATAL_FAILURE(c.sendAll());
        const auto toTheFolder = [&]() {
            return sync.pendingRecordSaves().value(sync.recordIDFor(stored.id), DictionaryEntry()).expansion;
        };
        EXPECT_EQ(toTheFolder(), stored.expansion);

        // The held write fails: one refusal signal, the entry keeps its stored text and the queue
        // is unchanged.
        writes->failHeldWrite();
        ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
        EXPECT_EQ(refusals.count(), 1);
        EXPECT_EQ(store.entries(), QList<DictionaryEntry> { stored });
        EXPECT_EQ(toTheFolder(), stored.expansion);
    }
}
