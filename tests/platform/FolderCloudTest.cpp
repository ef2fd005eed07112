/*
 * Exercises the folder-backed cloud database and its sync engine with two installations, a and b,
 * sharing one container folder inside a temporary directory. Each Installation owns a
 * FolderCloudDatabase, a RecordingDelegate that keeps every engine event and hands out batches to
 * send, and an engine that can be rebuilt from a saved state. Tests send and fetch through the
 * engines, then check what the other side receives, how conflicts, zone resets, refusals and
 * errors are reported, and which files appear. Later tests plant junk, links, a FIFO and
 * out-of-range version names in the folder and check that reads and writes stay inside it.
 */
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "platform/folder_cloud/FolderSyncEngine.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <thread>

namespace {

// The one zone every record uses. The fixture's SetUp creates it through a before each test.
const QString zone = QStringLiteral("Dictionary");

// Keeps every event in order, hands out queued batches one per request, and can refuse fetched
// changes for one named zone. The two flags catch a callback that arrives while the owner is still
// inside the call that started the fetch or send, rather than on a later turn.
class RecordingDelegate final : public SyncEngineDelegate
{
public:
    void handleEvent(const SyncEngineEvent &event, SyncEngine &engine) override
    {
        // insideOwnerCall is raised only around the call that creates a fetch or send task, so a
        // delivery during it means the engine called back before that call returned.
        if (insideOwnerCall)
            deliveredInsideCall = true;
        events.append(event);
        // Keeps nothing of `refusing`, as a delegate whose own store is full.
        if (refusing.isEmpty())
            return;
        const bool deleted = std::any_of(event.zoneDeletions.cbegin(), event.zoneDeletions.cend(),
            [this](const SyncZoneDeletion &deletion) { return deletion.zoneName == refusing; });
        const bool changed = std::any_of(event.modifications.cbegin(), event.modifications.cend(),
            [this](const CloudRecord &record) { return record.recordID().zoneName == refusing; });
        // Refuses only when this event touches the refusing zone, either by deleting it or by
        // changing one of its records; other events pass untouched.
        if (deleted || changed)
            engine.refuseFetchedChanges(refusing, CloudError(CloudError::internalError, QStringLiteral("not kept")));
    }
    std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendChangesContext &, SyncEngine &) override
    {
        if (insideOwnerCall)
            deliveredInsideCall = true;
        if (toSend.isEmpty())
            return std::nullopt;
        // Hands out the oldest queued batch on each call, and returns nullopt once the queue is
        // empty.
        return toSend.takeFirst();
    }

    QList<SyncEngineEvent::Kind> kinds() const
    {
        QList<SyncEngineEvent::Kind> list;
        for (const SyncEngineEvent &event : events)
            list.append(event.kind);
        return list;
    }
    // Joins the modifications of every recorded event in arrival order, so records spread over
    // several fetched batches come back as one list.
    QList<CloudRecord> fetchedRecords() const
    {
        QList<CloudRecord> records;
        for (const SyncEngineEvent &event : events)
            records += event.modifications;
        return records;
    }
    // The expansions of the records fetched, sorted.
    QStringList fetchedTexts() const
    {
        QStringList texts;
        for (const CloudRecord &record : fetchedRecords())
            texts.append(record.text(QStringLiteral("expansion")).value_or(QString()));
        texts.sort();
        return texts;
    }
    // Searches from the newest event backwards, so the latest event of that kind is the one
    // returned; nullptr when none came.
    const SyncEngineEvent *last(SyncEngineEvent::Kind kind) const
    {
        for (auto it = events.crbegin(); it != events.crend(); ++it) {
            if (it->kind == kind)
                return &*it;
        }
        return nullptr;
    }

    QList<SyncEngineEvent> events;
    // Batches waiting to be handed to the engine, oldest first; send() appends one per call.
    QList<RecordZoneChangeBatch> toSend;
    // Name of the zone whose fetched changes are refused; an empty name refuses nothing.
    QString refusing;
    bool insideOwnerCall = false;
    bool deliveredInsideCall = false;
};

// One installation of the program on the shared container folder.
struct Installation
{
    // The database gets a function that returns site through this, so the Installation must stay
    // where it was built while its database lives. A copy or move would leave the function
    // pointing at the old object. site is declared before database, so it is set before that
    // function can run.
    Installation(const QString &container, const QString &id, bool automatic = false)
        : site { container, true, id }
        , database(std::make_shared<FolderCloudDatabase>([this]() { return site; }))
    {
        makeEngine(automatic);
    }

    // The old engine is destroyed before the new one is made, so two engines never report to the
    // same delegate at once. Without a state the new engine starts from nothing and fetches
    // everything again.
    void makeEngine(bool automatic, std::optional<QByteArray> state = std::nullopt)
    {
        engine.reset();
        SyncEngineConfiguration configuration;
        configuration.delegate = &delegate;
        configuration.automaticallySync = automatic;
        configuration.stateSerialization = std::move(state);
        engine = database->makeSyncEngine(configuration);
    }

    void fetch()
    {
        delegate.events.clear();
        // The flag covers only the call that returns the task; the await happens after the flag is
        // lowered, so events delivered while awaiting do not count as inside the call.
        delegate.insideOwnerCall = true;
        QCoro::Task<> task = engine->fetchChanges(FetchChangesOptions {});
        delegate.insideOwnerCall = false;
        awaitTask(std::move(task));
    }

    // Events are cleared first, so sent() and the delegate's lists refer to this send only.
    // Batches are atomic unless the caller says otherwise.
    void send(QList<CloudRecord> saves, QList<CloudRecordID> deletes = {}, bool atomic = true)
    {
        delegate.events.clear();
        delegate.toSend.append(RecordZoneChangeBatch { std::move(saves), std::move(deletes), atomic });
        delegate.insideOwnerCall = true;
        QCoro::Task<> task = engine->sendChanges(SendChangesOptions {});
        delegate.insideOwnerCall = false;
        awaitTask(std::move(task));
    }

    // Dereferences the last sentRecordZoneChanges event without a check, so it is valid only after
    // a send that produced one.
    const SyncEngineEvent &sent() const { return *delegate.last(SyncEngineEvent::Kind::sentRecordZoneChanges); }

    FolderCloudSite site;
    std::shared_ptr<FolderCloudDatabase> database;
    RecordingDelegate delegate;
    std::unique_ptr<SyncEngine> engine;
};

CloudRecord entryRecord(const QString &name, const QString &expansion, const QString &tag = {})
{
    CloudRecord record(QStringLiteral("DictionaryEntry"), CloudRecordID { name, zone });
    record.setValue(QStringLiteral("type"), CloudValue(QStringLiteral("customWord")));
    record.setValue(QStringLiteral("expansion"), CloudValue(expansion));
    record.setValue(QStringLiteral("isEnabled"), CloudValue(qint64(1)));
    record.setValue(QStringLiteral("modifiedAt"), CloudValue(QDateTime::fromMSecsSinceEpoch(1765700000123, Qt::UTC)));
    record.setChangeTag(tag);
    return record;
}

// Members are set up in declaration order: the temporary folder, the container path inside it,
// then made, whose only job is to create the container before a and b are built on it.
class FolderCloudTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The zone is created once, by a; b sees it through the shared folder.
        awaitTask(a.database->saveZone(zone));
    }

    // Returns the first generation-* folder under the zone, or an empty string when there is none.
    // The callers expect a single generation to exist.
    QString generationFolder() const
    {
        QDirIterator it(container + QStringLiteral("/zones/Dictionary"), { QStringLiteral("generation-*") }, QDir::Dirs);
        return it.hasNext() ? it.next() : QString();
    }

    QTemporaryDir folder;
    QString container = folder.path() + QStringLiteral("/container");
    bool made = QDir().mkpath(container);
    // Installation IDs are 16 characters long; the change tags and file names that an installation
    // writes end with its ID.
    Installation a { container, QStringLiteral("aaaaaaaaaaaaaaaa") };
    Installation b { container, QStringLiteral("bbbbbbbbbbbbbbbb") };
};

} // namespace

TEST_F(FolderCloudTest, ASaveIsFetchedByTheOtherInstallationOnceAndNotEchoedBack)
{
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("Zembra")) });
    ASSERT_EQ(a.sent().savedRecords.size(), 1);
    const QString tag = a.sent().savedRecords.first().changeTag();
    // A change tag ends with the ID of the installation that wrote it.
    EXPECT_TRUE(tag.endsWith(QStringLiteral("-aaaaaaaaaaaaaaaa")));

    b.fetch();
    const QList<CloudRecord> fetched = b.delegate.fetchedRecords();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched.first(), a.sent().savedRecords.first()); // every value and the tag, unchanged

    // A second fetch by b gets nothing because b remembers what it delivered, and a never gets its
    // own save back.
    b.fetch();
    EXPECT_TRUE(b.delegate.fetchedRecords().isEmpty());
    a.fetch();
    EXPECT_TRUE(a.delegate.fetchedRecords().isEmpty());

    // A new engine built from the last state it reported starts where it was.
    const QByteArray state = b.delegate.events.isEmpty() ? QByteArray()
                                                         : b.delegate.last(SyncEngineEvent::Kind::stateUpdate)->stateSerialization;
    // The state comes from b's most recent stateUpdate event, or is empty when no events were
    // recorded.
    b.makeEngine(false, state);
    b.fetch();
    EXPECT_TRUE(b.delegate.fetchedRecords().isEmpty());
    // Without it, everything comes again.
    b.makeEngine(false);
    b.fetch();
    EXPECT_EQ(b.delegate.fetchedRecords().size(), 1);
}

TEST_F(FolderCloudTest, StaleSavesConflictAndAnAtomicBatchStoresAllOrNothing)
{
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) });
    const CloudRecord stored = a.sent().savedRecords.first();

    // B writes R1 without having read it: a conflict carrying the stored version,
    // and its partner in the batch fails with it.
    b.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one, from B")),
        entryRecord(QStringLiteral("R2"), QStringLiteral("two")) });
    // failed refers into b's event list, so it stays valid only until the next send or fetch
    // clears that list.
    const SyncEngineEvent &failed = b.sent();
    ASSERT_EQ(failed.failedRecordSaves.size(), 2);
    EXPECT_TRUE(failed.savedRecords.isEmpty());
    // Failures keep the order of the batch. R1 conflicts with the stored version, and R2 fails
    // only because it shares the atomic batch with R1.
    EXPECT_EQ(failed.failedRecordSaves.at(0).error.code(), CloudError::serverRecordChanged);
    ASSERT_TRUE(failed.failedRecordSaves.at(0).error.serverRecord());
    EXPECT_EQ(*failed.failedRecordSaves.at(0).error.serverRecord(), stored);
    EXPECT_EQ(failed.failedRecordSaves.at(1).error.code(), CloudError::batchRequestFailed);
    a.fetch();
    EXPECT_TRUE(a.delegate.fetchedRecords().isEmpty()); // nothing of the batch was stored

    // Written onto the stored version, it goes through, and the greater tag wins everywhere.
    CloudRecord merged = stored;
    merged.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("one, from B")));
    b.send({ merged });
    ASSERT_EQ(b.sent().savedRecords.size(), 1);
    // Tags compare as strings here. With a fixed-width millisecond prefix, a later save gives the
    // greater tag.
    EXPECT_GT(b.sent().savedRecords.first().changeTag(), stored.changeTag());
    a.fetch();
    ASSERT_EQ(a.delegate.fetchedRecords().size(), 1);
    EXPECT_EQ(a.delegate.fetchedRecords().first().text(QStringLiteral("expansion")), QStringLiteral("one, from B"));

    // The same rules for a plain save, a zone and the subscriptions.
    try {
        // stored still carries R1's first tag, which b's save has since replaced, so saving it
        // again is stale.
        awaitTask(a.database->saveRecord(stored));
        FAIL() << "a stale save went through";
    } catch (const CloudError &error) {
        EXPECT_EQ(error.code(), CloudError::serverRecordChanged);
    }
    try {
        // a already made the zone in SetUp. Making it again from b is reported with the same code
        // as a stale record.
        awaitTask(b.database->saveZone(zone));
        FAIL() << "the zone was made twice";
    } catch (const CloudError &error) {
        EXPECT_EQ(error.code(), CloudError::serverRecordChanged);
    }
    try {
        // No subscription has been saved at this point in the test.
        awaitTask(a.database->deleteSubscription(QStringLiteral("dictionary-zone-subscription")));
        FAIL() << "deleted a subscription that does not exist";
    } catch (const CloudError &error) {
        EXPECT_EQ(error.code(), CloudError::unknownItem);
    }
    CloudSubscription subscription { QStringLiteral("dictionary-zone-subscription"), zone, true, true };
    awaitTask(a.database->saveSubscription(subscription));
    EXPECT_EQ(awaitTask(a.database->subscription(subscription.subscriptionID)).zoneName, zone);
    EXPECT_EQ(awaitTask(a.database->allSubscriptions()).size(), 1);

    // Deleting a record that is not there counts as deleted.
    b.send({}, { CloudRecordID { QStringLiteral("NEVER-THERE"), zone } });
    EXPECT_EQ(b.sent().deletedRecordIDs.size(), 1);
}

TEST_F(FolderCloudTest, AResetIsSeenByTheOtherInstallationAndSavesIntoADeletedZoneFail)
{
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) });
    b.fetch();

    // The zone is deleted behind b's back. b's engine still sends into it, and the save fails with
    // zoneNotFound.
    awaitTask(a.database->deleteZone(zone));
    b.send({ entryRecord(QStringLiteral("R9"), QStringLiteral("late")) });
    ASSERT_EQ(b.sent().failedRecordSaves.size(), 1);
    EXPECT_EQ(b.sent().failedRecordSaves.first().error.code(), CloudError::zoneNotFound);
    try {
        awaitTask(a.database->deleteZone(zone));
        FAIL() << "deleted a zone that does not exist";
    } catch (const CloudError &error) {
        EXPECT_EQ(error.code(), CloudError::zoneNotFound);
    }

    // The zone is made again, as a new generation, and an epoch record is the only thing stored in
    // it.
    awaitTask(a.database->saveZone(zone));
    CloudRecord epoch(QStringLiteral("ZoneEpoch"), CloudRecordID { QStringLiteral("zone-epoch-sentinel"), zone });
    epoch.setValue(QStringLiteral("epoch"), CloudValue(QStringLiteral("E2")));
    awaitTask(a.database->saveRecord(epoch));

    b.fetch();
    const SyncEngineEvent *database = b.delegate.last(SyncEngineEvent::Kind::fetchedDatabaseChanges);
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(database->zoneDeletions.size(), 1);
    EXPECT_EQ(database->zoneDeletions.first().zoneName, zone);
    const QList<CloudRecord> fetched = b.delegate.fetchedRecords();
    ASSERT_EQ(fetched.size(), 1); // the new generation holds only the epoch
    EXPECT_EQ(fetched.first().text(QStringLiteral("epoch")), QStringLiteral("E2"));
    const QList<SyncEngineEvent::Kind> kinds = b.delegate.kinds();
    // The zone's deletion is reported before the records of its new generation.
    EXPECT_LT(kinds.indexOf(SyncEngineEvent::Kind::fetchedDatabaseChanges),
        kinds.indexOf(SyncEngineEvent::Kind::fetchedRecordZoneChanges));

    // Read through b's database directly, without the engine; the new generation still holds only
    // the epoch record.
    const RecordZoneChanges read = awaitTask(b.database->recordZoneChanges(zone));
    EXPECT_EQ(read.modificationResults.size(), 1);
}

TEST_F(FolderCloudTest, EventsComeInOrderOnLaterTurnsAndFailuresArePaired)
{
    using Kind = SyncEngineEvent::Kind;
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) });
    // The full order of events for one send.
    EXPECT_EQ(a.delegate.kinds(),
        (QList<Kind> { Kind::willSendChanges, Kind::sentRecordZoneChanges, Kind::stateUpdate, Kind::didSendChanges }));
    // Every event of the send came on a later turn, after sendChanges had returned its task.
    EXPECT_FALSE(a.delegate.deliveredInsideCall);

    b.fetch();
    EXPECT_EQ(b.delegate.kinds(),
        (QList<Kind> { Kind::willFetchChanges, Kind::fetchedDatabaseChanges, Kind::willFetchRecordZoneChanges,
            Kind::fetchedRecordZoneChanges, Kind::didFetchRecordZoneChanges, Kind::stateUpdate,
            Kind::didFetchChanges }));
    EXPECT_FALSE(b.delegate.deliveredInsideCall);
    EXPECT_FALSE(b.delegate.last(Kind::didFetchChanges)->error);

    // The folder goes away (an unmounted share): the will/did pair still comes, with the error.
    ASSERT_TRUE(QDir().rename(container, container + QStringLiteral(".away")));
    // A missing configured container is reported as temporarily unavailable, and it is not created
    // again.
    EXPECT_EQ(awaitTask(b.database->accountStatus()), CloudAccountStatus::temporarilyUnavailable);
    EXPECT_FALSE(QFileInfo::exists(container)); // a configured folder is never made
    b.delegate.events.clear();
    // The fetch's task rethrows the error, after delivering the will/did pair with that error
    // attached.
    EXPECT_THROW(awaitTask(b.engine->fetchChanges(FetchChangesOptions {})), CloudError);
    EXPECT_EQ(b.delegate.kinds(), (QList<Kind> { Kind::willFetchChanges, Kind::didFetchChanges }));
    ASSERT_TRUE(b.delegate.last(Kind::didFetchChanges)->error);
    EXPECT_EQ(b.delegate.last(Kind::didFetchChanges)->error->code(), CloudError::networkUnavailable);

    // A send that cannot reach the folder keeps its changes for later.
    b.engine->state().addPendingRecordZoneChanges(
        { { PendingRecordZoneChange::Kind::saveRecord, CloudRecordID { QStringLiteral("R2"), zone } } });
    b.delegate.toSend.append({ { entryRecord(QStringLiteral("R2"), QStringLiteral("two")) }, {}, true });
    EXPECT_THROW(awaitTask(b.engine->sendChanges(SendChangesOptions {})), CloudError);
    EXPECT_EQ(b.engine->state().pendingRecordZoneChanges().size(), 1);
    // Putting the container back brings the account status back to available.
    ASSERT_TRUE(QDir().rename(container + QStringLiteral(".away"), container));
    EXPECT_EQ(awaitTask(b.database->accountStatus()), CloudAccountStatus::available);
}

// The delegate's own store is full: what it could not keep is fetched again,
// in this run and by an engine made from the state it was told to store.
TEST_F(FolderCloudTest, ChangesTheDelegateCouldNotKeepAreFetchedAgain)
{
    using Kind = SyncEngineEvent::Kind;
    // More records than one event carries.
    QList<CloudRecord> many;
    // One record more than a fetched batch holds, so the zone's changes need at least two events
    // and the refusal after the first leaves some unfetched. The names are padded to three digits,
    // so i = 7 gives R007.
    for (int i = 0; i < FolderSyncEngine::fetchBatchSize + 1; ++i)
        many.append(entryRecord(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("word")));
    a.send(many);
    ASSERT_EQ(a.sent().savedRecords.size(), many.size());

    b.delegate.refusing = zone;
    // The refusal makes the fetch end with the delegate's error, which the task throws.
    EXPECT_THROW(b.fetch(), CloudError);
    EXPECT_EQ(b.delegate.kinds(),
        (QList<Kind> { Kind::willFetchChanges, Kind::fetchedDatabaseChanges, Kind::willFetchRecordZoneChanges,
            Kind::fetchedRecordZoneChanges, Kind::didFetchRecordZoneChanges, Kind::stateUpdate,
            Kind::didFetchChanges }))
        << "nothing more of the zone after the refusal";
    ASSERT_TRUE(b.delegate.last(Kind::didFetchChanges)->error);
    EXPECT_EQ(b.delegate.last(Kind::didFetchChanges)->error->message(), QStringLiteral("not kept"));
    // The state reported after the refused batch, kept to build an engine from it later.
    const QByteArray stored = b.delegate.last(Kind::stateUpdate)->stateSerialization;

    b.delegate.refusing.clear();
    b.fetch();
    // The next fetch brings every record again, including the batch that was refused.
    EXPECT_EQ(b.delegate.fetchedRecords().size(), many.size());
    EXPECT_FALSE(b.delegate.last(Kind::didFetchChanges)->error);
    b.fetch();
    EXPECT_TRUE(b.delegate.fetchedRecords().isEmpty()) << "kept: not fetched again";
    // An engine built from the state reported during the refused fetch fetches all the records
    // once more.
    b.makeEngine(false, stored);
    b.fetch();
    EXPECT_EQ(b.delegate.fetchedRecords().size(), many.size()) << "the state stored meanwhile claims none of them";

    // A reset elsewhere that it could not keep: the zone's new contents do not
    // come without it, and both come again.
    awaitTask(a.database->deleteZone(zone));
    awaitTask(a.database->saveZone(zone));
    awaitTask(a.database->saveRecord(entryRecord(QStringLiteral("R1"), QStringLiteral("after the reset"))));
    b.delegate.refusing = zone;
    EXPECT_THROW(b.fetch(), CloudError);
    // With the deletion refused, no zone events follow: only the database changes, then the state
    // and the end.
    EXPECT_EQ(b.delegate.kinds(),
        (QList<Kind> {
            Kind::willFetchChanges, Kind::fetchedDatabaseChanges, Kind::stateUpdate, Kind::didFetchChanges }));
    b.delegate.refusing.clear();
    // Without the refusal, the deletion and the new contents both arrive, and only R1's new text
    // is fetched.
    b.fetch();
    const SyncEngineEvent *database = b.delegate.last(Kind::fetchedDatabaseChanges);
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(database->zoneDeletions.size(), 1);
    EXPECT_EQ(b.delegate.fetchedTexts(), QStringList { QStringLiteral("after the reset") });

    // Refused outside a fetch, nothing happens.
    b.engine->refuseFetchedChanges(zone, CloudError(CloudError::internalError, QStringLiteral("not kept")));
    awaitTask(a.database->saveRecord(entryRecord(QStringLiteral("R2"), QStringLiteral("later"))));
    b.fetch();
    // Only the later record comes, and the fetch ends without the error of the earlier refusal.
    EXPECT_EQ(b.delegate.fetchedTexts(), QStringList { QStringLiteral("later") });
    EXPECT_FALSE(b.delegate.last(Kind::didFetchChanges)->error);
}

TEST_F(FolderCloudTest, JunkInTheFolderIsIgnoredAndAMissingFileIsNoDeletion)
{
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("good")) });
    const QString generation = generationFolder();
    ASSERT_FALSE(generation.isEmpty());
    // A version file is named rec.<record>.<first 13 characters of the tag>.<installation>.json,
    // and those 13 characters are the tag's millisecond time. For example, tag
    // 1234567890123-aaaaaaaaaaaaaaaa gives rec.R1.1234567890123.aaaaaaaaaaaaaaaa.json.
    const QString good = generation + QStringLiteral("/rec.R1.") + a.sent().savedRecords.first().changeTag().left(13)
        + QStringLiteral(".aaaaaaaaaaaaaaaa.json");
    ASSERT_TRUE(QFile::exists(good));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    auto write = [&](const QString &name, const QByteArray &content) {
        QFile file(generation + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    QByteArray renamed = bytes;
    renamed.replace("\"R1\"", "\"R2\"");
    // The largest 13-digit time, so each planted file looks newer than any real version.
    const QString newer = QStringLiteral("9999999999999.bbbbbbbbbbbbbbbb.json");
    // Copies of a valid record under names that are not the store's own: a sync-conflict suffix, a
    // conflicted copy, a temporary suffix and a dot-file, none of which are read.
    write(QStringLiteral("rec.R2.") + newer + QStringLiteral(".sync-conflict-20261214-120000"), renamed);
    write(QStringLiteral("rec.R2.9999999999999.bbbbbbbbbbbbbbbb (conflicted copy).json"), renamed);
    write(QStringLiteral("rec.R2.") + newer + QStringLiteral(".Xy12Ab"), renamed); // a half-written temporary
    write(QStringLiteral(".syncthing.rec.R2.") + newer + QStringLiteral(".tmp"), renamed);
    // A version whose content does not parse as JSON.
    write(QStringLiteral("rec.R3.") + newer, "{ not json");
    QByteArray mistyped = bytes;
    // An integer value written as a JSON number instead of the string form, so the JSON parses but
    // the record's format is wrong. The ASSERT_NE confirms the pattern was present to replace.
    mistyped.replace("\"t\":\"int\",\"v\":\"1\"", "\"t\":\"int\",\"v\":1");
    ASSERT_NE(mistyped, bytes);
    mistyped.replace("\"R1\"", "\"R4\"");
    write(QStringLiteral("rec.R4.") + newer, mistyped);
    QByteArray huge = renamed;
    huge.replace("\"R2\"", "\"R5\"");
    // A valid record made over ten mebibytes long by trailing spaces; the test expects it to be
    // passed over.
    huge.append(QByteArray(10 * 1024 * 1024, ' '));
    write(QStringLiteral("rec.R5.") + newer, huge);
    QByteArray linked = renamed;
    linked.replace("\"R2\"", "\"R6\"");
    QFile outside(folder.path() + QStringLiteral("/outside.json"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(linked);
    outside.close();
    // A link, inside the generation, to a valid record file that lives outside the container.
    ASSERT_TRUE(QFile::link(outside.fileName(), generation + QStringLiteral("/rec.R6.") + newer));
    // A newer junk version of R1 does not hide the good one.
    write(QStringLiteral("rec.R1.") + newer, "[]");

    b.fetch();
    const QList<CloudRecord> fetched = b.delegate.fetchedRecords();
    // Of all the planted files, only the good R1 is delivered.
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched.first().recordID().recordName, QStringLiteral("R1"));
    EXPECT_EQ(fetched.first().text(QStringLiteral("expansion")), QStringLiteral("good"));

    // The file vanishes (a sync tool that has not carried it yet): nobody deletes R1.
    ASSERT_TRUE(QFile::remove(good));
    b.fetch();
    // No fetchedRecordZoneChanges event comes at all, so R1 is not reported as deleted.
    EXPECT_EQ(b.delegate.last(SyncEngineEvent::Kind::fetchedRecordZoneChanges), nullptr);
}

TEST_F(FolderCloudTest, TheDefaultFolderIsMadeAndAnInstallationWritesOnlyItsOwnFiles)
{
    // The default site is not configured, and its installation ID is kept in the user defaults and
    // returned again on the next call.
    FolderCloudSite site = FolderCloudDatabase::defaultSite();
    EXPECT_FALSE(site.configured);
    EXPECT_TRUE(FolderCloudStore::isValidInstallationID(site.installationID));
    EXPECT_EQ(FolderCloudDatabase::defaultSite().installationID, site.installationID); // kept in the defaults
    // A copied home on another machine must not write this installation's files.
    Platform::userDefaults().setString(FolderCloudDatabase::installationMachineKey, QStringLiteral("another machine"));
    EXPECT_NE(FolderCloudDatabase::defaultSite().installationID, site.installationID);
    site = FolderCloudDatabase::defaultSite();
    FolderCloudDatabase standard;
    // Unlike a configured folder, the default container is made on first use: the status is
    // available and the folder exists.
    EXPECT_EQ(awaitTask(standard.accountStatus()), CloudAccountStatus::available);
    EXPECT_TRUE(QFileInfo(FolderCloudDatabase::defaultContainerPath()).isDir());

    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) });
    b.fetch();
    CloudRecord merged = b.delegate.fetchedRecords().first();
    // b saves its own version of R1, then a deletes it; each installation writes only files named
    // with its own ID.
    b.send({ merged });
    a.send({}, { CloudRecordID { QStringLiteral("R1"), zone } });
    // Hidden files are listed as well, so dot-files written by the store are checked too.
    QDirIterator files(container, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList names;
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = QFileInfo(path).fileName();
        names.append(name);
        EXPECT_TRUE(name.contains(QStringLiteral("aaaaaaaaaaaaaaaa")) || name.contains(QStringLiteral("bbbbbbbbbbbbbbbb")))
            << name.toStdString();
    }
    // Each installation keeps one version of R1: its older ones are gone.
    EXPECT_EQ(names.filter(QStringLiteral("rec.R1.")).size(), 2);
}

TEST_F(FolderCloudTest, AnAutomaticEngineNoticesChangesWithoutBeingAsked)
{
    // A third installation with an automatic engine. The first wait is for the fetch it starts
    // without being asked.
    Installation watching(container, QStringLiteral("cccccccccccccccc"), true);
    ASSERT_TRUE(waitUntil([&]() { return watching.delegate.last(SyncEngineEvent::Kind::didFetchChanges) != nullptr; }));
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) });
    // The wait is bounded at ten seconds because the engine notices the change on its own
    // schedule.
    ASSERT_TRUE(waitUntil([&]() { return watching.delegate.fetchedRecords().size() == 1; }, std::chrono::seconds(10)));

    // Pending changes are sent on the engine's own schedule too.
    watching.delegate.toSend.append({ { entryRecord(QStringLiteral("R2"), QStringLiteral("two")) }, {}, true });
    watching.engine->state().addPendingRecordZoneChanges(
        { { PendingRecordZoneChange::Kind::saveRecord, CloudRecordID { QStringLiteral("R2"), zone } } });
    ASSERT_TRUE(waitUntil([&]() {
        const SyncEngineEvent *sent = watching.delegate.last(SyncEngineEvent::Kind::sentRecordZoneChanges);
        return sent && sent->savedRecords.size() == 1;
    }, std::chrono::seconds(10)));
    // Once the change is sent, it is no longer pending.
    EXPECT_TRUE(watching.engine->state().pendingRecordZoneChanges().isEmpty());
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened, so callers check for it with isEmpty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and all of its bytes were written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The time in a version file's name, or in a change tag.
qint64 millisOf(const QString &tag)
{
    // Takes the part before the first hyphen: 1234567890123-aaaaaaaaaaaaaaaa gives 1234567890123.
    // A bare number has no hyphen and is returned whole.
    return tag.section(QLatin1Char('-'), 0, 0).toLongLong();
}

// What another installation would have written for `name` at `millis`, made
// from a file this one wrote.
QByteArray versionLike(const QByteArray &written, const QString &from, const QString &name)
{
    // Replaces only quoted occurrences, so "R1" inside the JSON becomes "F" while other text that
    // contains R1 is left alone.
    QByteArray bytes = written;
    bytes.replace("\"" + from.toUtf8() + "\"", "\"" + name.toUtf8() + "\"");
    return bytes;
}

// Thirteen digits of milliseconds, a hyphen, then sixteen lowercase hex digits.
const QRegularExpression wellFormedTag(QStringLiteral("^\\d{13}-[0-9a-f]{16}$"));

} // namespace

TEST_F(FolderCloudTest, AStrayOrHostileVersionFileCostsNothingElse)
{
    const QString stranger = QStringLiteral("cccccccccccccccc");
    b.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")),
        entryRecord(QStringLiteral("F"), QStringLiteral("f")), entryRecord(QStringLiteral("H"), QStringLiteral("h")) });
    ASSERT_EQ(b.sent().savedRecords.size(), 3);
    const QList<CloudRecord> fromB = b.sent().savedRecords;
    const QString generation = generationFolder();
    const QString fromBFile = QStringLiteral(".bbbbbbbbbbbbbbbb.json");
    const QByteArray written
        = fileBytes(generation + QStringLiteral("/rec.R1.") + fromB.first().changeTag().left(13) + fromBFile);
    ASSERT_FALSE(written.isEmpty());
    a.fetch();
    ASSERT_EQ(a.delegate.fetchedRecords().size(), 3);

    // A name at the end of the range that is no readable record; a readable
    // version far ahead of every clock, and one at the end of the range: no
    // clock could have made them, and none becomes the current version.
    const QString far = QString::number(QDateTime::currentMSecsSinceEpoch() + qint64(400) * 24 * 60 * 60 * 1000);
    ASSERT_TRUE(
        writeFile(generation + QStringLiteral("/rec.x.9999999999999.") + stranger + QStringLiteral(".json"), "junk"));
    ASSERT_TRUE(
        writeFile(generation + QStringLiteral("/rec.F.") + far + QLatin1Char('.') + stranger + QStringLiteral(".json"),
            versionLike(written, QStringLiteral("R1"), QStringLiteral("F"))));
    ASSERT_TRUE(writeFile(generation + QStringLiteral("/rec.H.9999999999999.") + stranger + QStringLiteral(".json"),
        versionLike(written, QStringLiteral("R1"), QStringLiteral("H"))));
    // Nothing is delivered: x is not a record, and the planted F and H versions are passed over.
    a.fetch();
    EXPECT_TRUE(a.delegate.fetchedRecords().isEmpty());

    // An edit of R1 goes under its exact tag, near the clock, later than B's.
    CloudRecord edited = fromB.first();
    edited.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("one, edited")));
    a.send({ edited });
    ASSERT_EQ(a.sent().savedRecords.size(), 1);
    const QString tag = a.sent().savedRecords.first().changeTag();
    QStringList ownFiles { QStringLiteral("rec.R1.") + tag.left(13) };
    EXPECT_TRUE(wellFormedTag.match(tag).hasMatch()) << tag.toStdString();
    // a's tag comes from its clock, not from the far version lying in the folder.
    EXPECT_LT(millisOf(tag), millisOf(far)) << "the clock followed a version far ahead of it";
    EXPECT_TRUE(QFile::exists(
        generation + QStringLiteral("/rec.R1.") + tag.left(13) + QStringLiteral(".aaaaaaaaaaaaaaaa.json")))
        << tag.toStdString();
    b.fetch();
    ASSERT_EQ(b.delegate.fetchedRecords().size(), 1);
    EXPECT_EQ(b.delegate.fetchedRecords().first().text(QStringLiteral("expansion")), QStringLiteral("one, edited"));
    EXPECT_EQ(b.delegate.fetchedRecords().first().changeTag(), tag);
    // Nothing comes back to A: its own version is the one it delivered.
    a.fetch();
    EXPECT_TRUE(a.delegate.fetchedRecords().isEmpty());

    // The records with a version far ahead are edited like any other, each
    // new version dated by the clock.
    CloudRecord farEdit = fromB.at(1);
    farEdit.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("f, edited")));
    CloudRecord endEdit = fromB.at(2);
    endEdit.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("h, edited")));
    a.send({ farEdit, endEdit });
    ASSERT_EQ(a.sent().savedRecords.size(), 2);
    for (const CloudRecord &saved : a.sent().savedRecords) {
        EXPECT_TRUE(wellFormedTag.match(saved.changeTag()).hasMatch()) << saved.changeTag().toStdString();
        EXPECT_LT(millisOf(saved.changeTag()), millisOf(far)) << saved.changeTag().toStdString();
        ownFiles.append(
            QStringLiteral("rec.") + saved.recordID().recordName + QLatin1Char('.') + saved.changeTag().left(13));
    }
    b.fetch();
    EXPECT_EQ(b.delegate.fetchedTexts(), (QStringList { QStringLiteral("f, edited"), QStringLiteral("h, edited") }));
    // A wrote one file per version it saved, named with that version's tag.
    QStringList files;
    // a's files with the installation suffix cut off, leaving rec.<name>.<13 digits>, compared
    // with names built from the tags of a's saves.
    for (const QString &name :
        QDir(generation).entryList({ QStringLiteral("rec.*.aaaaaaaaaaaaaaaa.json") }, QDir::Files))
        files.append(name.chopped(QStringLiteral(".aaaaaaaaaaaaaaaa.json").size()));
    files.sort();
    ownFiles.sort();
    EXPECT_EQ(files.join(QLatin1Char(' ')).toStdString(), ownFiles.join(QLatin1Char(' ')).toStdString());

    // A clock at the end of the range: the version it dates still fits in a
    // file name, no later one does, and a save or delete is refused, not cut.
    TestPlatform platform;
    // The wall clock is set to the largest 13-digit millisecond time, so the next version is dated
    // exactly there.
    platform.clock().setWallTime(QDateTime::fromMSecsSinceEpoch(9'999'999'999'999, Qt::UTC));
    a.send({ entryRecord(QStringLiteral("R2"), QStringLiteral("two")) });
    ASSERT_EQ(a.sent().savedRecords.size(), 1);
    CloudRecord last = a.sent().savedRecords.first();
    EXPECT_EQ(last.changeTag(), QStringLiteral("9999999999999-aaaaaaaaaaaaaaaa"));
    last.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("two, edited")));
    // A later version would need a fourteenth digit, so this save is refused with limitExceeded,
    // and so is the delete that follows.
    a.send({ last });
    ASSERT_EQ(a.sent().failedRecordSaves.size(), 1);
    EXPECT_EQ(a.sent().failedRecordSaves.first().error.code(), CloudError::limitExceeded);
    a.send({}, { CloudRecordID { QStringLiteral("R2"), zone } });
    ASSERT_EQ(a.sent().failedRecordDeletes.size(), 1);
    EXPECT_EQ(a.sent().failedRecordDeletes.first().error.code(), CloudError::limitExceeded);
}

// An installation that took a version dated far ahead for the current one,
// before such versions were passed over, still receives the later ones.
TEST_F(FolderCloudTest, AVersionFarAheadDeliveredEarlierHoldsNoLaterOneBack)
{
    b.send({ entryRecord(QStringLiteral("H"), QStringLiteral("h")) });
    ASSERT_EQ(b.sent().savedRecords.size(), 1);
    CloudRecord stored = b.sent().savedRecords.first();
    a.fetch();
    ASSERT_EQ(a.delegate.fetchedRecords().size(), 1);

    // A version at the end of the range, and A's saved state says it delivered it.
    const QString fromB = generationFolder() + QStringLiteral("/rec.H.") + stored.changeTag().left(13)
        + QStringLiteral(".bbbbbbbbbbbbbbbb.json");
    ASSERT_TRUE(
        writeFile(generationFolder() + QStringLiteral("/rec.H.9999999999999.cccccccccccccccc.json"), fileBytes(fromB)));
    // Edits a's saved state. Under zones, then the zone name, then delivered, each record name
    // maps to the tag a delivered; H is set to the far tag.
    QJsonObject state
        = QJsonDocument::fromJson(a.delegate.last(SyncEngineEvent::Kind::stateUpdate)->stateSerialization).object();
    QJsonObject zones = state.value(QStringLiteral("zones")).toObject();
    QJsonObject followed = zones.value(zone).toObject();
    QJsonObject delivered = followed.value(QStringLiteral("delivered")).toObject();
    ASSERT_TRUE(delivered.contains(QStringLiteral("H")));
    delivered.insert(QStringLiteral("H"), QStringLiteral("9999999999999-cccccccccccccccc"));
    followed.insert(QStringLiteral("delivered"), delivered);
    zones.insert(zone, followed);
    state.insert(QStringLiteral("zones"), zones);
    // A new engine is built from the edited state, written back as compact JSON.
    a.makeEngine(false, QJsonDocument(state).toJson(QJsonDocument::Compact));

    stored.setValue(QStringLiteral("expansion"), CloudValue(QStringLiteral("h, edited")));
    b.send({ stored });
    ASSERT_EQ(b.sent().savedRecords.size(), 1);
    // b's edit, dated by the clock and far below the planted tag, still reaches a.
    a.fetch();
    ASSERT_EQ(a.delegate.fetchedRecords().size(), 1);
    EXPECT_EQ(a.delegate.fetchedRecords().first().text(QStringLiteral("expansion")), QStringLiteral("h, edited"));
}

TEST_F(FolderCloudTest, AStrayGenerationFolderDoesNotPushTheNextGenerationOutOfReach)
{
    const QString fresh = folder.path() + QStringLiteral("/fresh");
    const QString zoneFolder = fresh + QStringLiteral("/zones/Dictionary");
    // A stray generation folder by another installation at the largest nine-digit number, made
    // before either installation exists and holding no created file.
    ASSERT_TRUE(QDir().mkpath(zoneFolder + QStringLiteral("/generation-999999999-cccccccccccccccc")));
    Installation first { fresh, QStringLiteral("aaaaaaaaaaaaaaaa") };
    Installation joining { fresh, QStringLiteral("bbbbbbbbbbbbbbbb") };

    awaitTask(first.database->saveZone(zone));
    // Generation folders are named generation-<number>-<installation ID>; the stray folder does
    // not stop the first one being numbered 0.
    EXPECT_TRUE(QFileInfo(zoneFolder + QStringLiteral("/generation-0-aaaaaaaaaaaaaaaa")).isDir());
    first.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) });
    ASSERT_EQ(first.sent().savedRecords.size(), 1);
    joining.fetch();
    EXPECT_EQ(joining.delegate.fetchedRecords().size(), 1);

    // A reset counts only the generations that were made.
    awaitTask(first.database->deleteZone(zone));
    awaitTask(first.database->saveZone(zone));
    // After the reset the next generation is 1, not one past the stray folder's number.
    EXPECT_TRUE(QFileInfo(zoneFolder + QStringLiteral("/generation-1-aaaaaaaaaaaaaaaa")).isDir());
    joining.fetch();
    const SyncEngineEvent *database = joining.delegate.last(SyncEngineEvent::Kind::fetchedDatabaseChanges);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->zoneDeletions.size(), 1);

    // A made generation at the end of the range: the next one is refused, not
    // given a name that no installation would read.
    const QString last = zoneFolder + QStringLiteral("/generation-999999999-cccccccccccccccc");
    // A created file makes the stray folder count as a made generation at 999999999, so the next
    // one would need ten digits.
    ASSERT_TRUE(writeFile(last + QStringLiteral("/created.cccccccccccccccc.json"), "{\"after\":null}"));
    awaitTask(first.database->deleteZone(zone));
    try {
        awaitTask(first.database->saveZone(zone));
        FAIL() << "a generation was made past the end of the range";
    } catch (const CloudError &error) {
        EXPECT_EQ(error.code(), CloudError::limitExceeded);
    }
    // No folder name with more than nine digits appeared.
    for (const QString &name : QDir(zoneFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^generation-\\d{1,9}-[0-9a-f]{16}$")).match(name).hasMatch())
            << name.toStdString();
}

TEST_F(FolderCloudTest, LinksToTheZoneFoldersAreRefusedAndNothingIsWrittenWhereTheyPoint)
{
    const QString outside = folder.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // Each operation has to fail with serverRejectedRequest; if it runs through, that is reported
    // as a failure.
    auto expectRefused = [](auto &&operation, const char *what) {
        try {
            operation();
            ADD_FAILURE() << what << " went through a link";
        } catch (const CloudError &error) {
            EXPECT_EQ(error.code(), CloudError::serverRejectedRequest) << what;
        }
    };
    // The zone folder a link, then the zones folder a link.
    for (const bool wholeZones : { false, true }) {
        const QString linked
            = folder.path() + (wholeZones ? QStringLiteral("/linkedZones") : QStringLiteral("/linkedZone"));
        ASSERT_TRUE(QDir().mkpath(linked));
        // First pass: the zone folder itself is the link. Second pass: the zones folder above it
        // is.
        if (wholeZones)
            ASSERT_TRUE(QFile::link(outside, linked + QStringLiteral("/zones")));
        else
            ASSERT_TRUE(QDir().mkpath(linked + QStringLiteral("/zones"))
                && QFile::link(outside, linked + QStringLiteral("/zones/Dictionary")));
        Installation installation { linked, QStringLiteral("dddddddddddddddd") };
        expectRefused([&]() { awaitTask(installation.database->saveZone(zone)); }, "making the zone");
        expectRefused([&]() { awaitTask(installation.database->recordZoneChanges(zone)); }, "reading the zone");
        expectRefused(
            [&]() { installation.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) }); }, "a send");
        // In neither pass was anything written where the link points.
        EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << wholeZones;
    }
}

// A record file swapped for a FIFO between the look at its name and its
// opening: the store never waits on it (it would wait with its lock held, and
// every later call of the installation with it).
TEST_F(FolderCloudTest, AFifoSwappedInForARecordFileNeverHoldsTheStoreUp)
{
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")) });
    const QString generation = generationFolder();
    const QString target = generation + QStringLiteral("/rec.R1.") + a.sent().savedRecords.first().changeTag().left(13)
        + QStringLiteral(".aaaaaaaaaaaaaaaa.json");
    const QByteArray spareFile = QFile::encodeName(folder.path() + QStringLiteral("/spare.json"));
    const QByteArray spareFifo = QFile::encodeName(folder.path() + QStringLiteral("/spare.fifo"));
    // A second name for the record file's content, so the swapper can put the file back.
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), spareFile.constData()), 0);
    ASSERT_EQ(::mkfifo(spareFifo.constData(), 0600), 0);

    std::atomic<bool> stop = false;
    // Loops until stopped, putting the FIFO and then the file under the record's name. Each is
    // linked to .swap and renamed over the name, so the swap happens in one step.
    std::thread swapper([&]() {
        const QByteArray name = QFile::encodeName(target);
        const QByteArray step = QFile::encodeName(generation + QStringLiteral("/.swap"));
        while (!stop) {
            for (const QByteArray &spare : { spareFifo, spareFile }) {
                ::unlink(step.constData());
                if (::link(spare.constData(), step.constData()) == 0)
                    ::rename(step.constData(), name.constData());
            }
        }
    });
    // A separate store with its own installation ID reads the same zone 5000 times. Errors are
    // ignored, because only a read that hangs counts.
    FolderCloudStore store;
    const FolderCloudSite site { container, true, QStringLiteral("eeeeeeeeeeeeeeee") };
    std::atomic<int> reads = 0;
    std::atomic<bool> finished = false;
    std::thread reader([&]() {
        for (; reads < 5000; ++reads) {
            try {
                store.readZone(site, zone);
            } catch (const CloudError &) {
            }
        }
        finished = true;
    });
    // Allows a minute for all the reads before the run counts as held up.
    const bool done = waitUntil([&]() { return finished.load(); }, std::chrono::seconds(60));
    const int readsDone = reads;
    stop = true;
    swapper.join();
    if (!done) {
        // Let the waiting open go, so the test can end.
        const int writer = ::open(spareFifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    reader.join();
    // readsDone counts the reads that finished, so the one that waited is number readsDone + 1.
    EXPECT_TRUE(done) << "read " << readsDone + 1 << " waited on a FIFO";
}

namespace {

// A link put where an installation is about to write, by anyone who can write
// into the shared folder, pointing out of it.
struct LinkCase
{
    // file: the link points to an existing file. nothing: the link points nowhere. folder: the
    // link points to an existing folder.
    enum class Target { file, nothing, folder };

    // In the container: "{id}" stands for the installation's id, "{next}" for
    // the time of its next version.
    const char *where;
    Target target;
    // The step the store refuses for it: the link stands for a folder that
    // others write to as well. None: the store writes in the link's place.
    const char *refusedStep = nullptr;
};

// Has the test framework show each case by its path.
void PrintTo(const LinkCase &link, std::ostream *out)
{
    *out << link.where;
}

class FolderCloudLinkTest : public ::testing::TestWithParam<LinkCase>
{
};

} // namespace

TEST_P(FolderCloudLinkTest, WhatTheLinkPointsToStaysAsItWas)
{
    const LinkCase &link = GetParam();
    TestPlatform platform; // a wall clock that moves only when told, so the time of the next version is known
    QTemporaryDir folder;
    const QString container = folder.filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkpath(container));
    Installation a { container, QStringLiteral("aaaaaaaaaaaaaaaa") };
    Installation b { container, QStringLiteral("bbbbbbbbbbbbbbbb") };
    awaitTask(a.database->saveZone(zone));
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one")),
        entryRecord(QStringLiteral("R2"), QStringLiteral("two")) });
    b.fetch();
    ASSERT_EQ(b.delegate.fetchedRecords().size(), 2);

    // One hour on from the test clock; its milliseconds fill {next}, and the clock is moved there
    // before the save.
    const QDateTime next = platform.clock().wallNow().addSecs(60 * 60);
    const QString at = container + QLatin1Char('/')
        + QString::fromLatin1(link.where)
              .replace(QStringLiteral("{id}"), a.site.installationID)
              .replace(QStringLiteral("{next}"), QString::number(next.toMSecsSinceEpoch()));
    const QString target = folder.filePath(QStringLiteral("outside"));
    if (link.target == LinkCase::Target::file) {
        ASSERT_TRUE(writeFile(target, "precious"));
    } else if (link.target == LinkCase::Target::folder) {
        ASSERT_TRUE(QDir().mkpath(target));
    }
    // The link's parent folders are made first, so the link can sit where the store will write
    // later.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(at).path()));
    ASSERT_TRUE(QFile::link(target, at));

    // A resets the zone as the dictionary does, with its subscription, starts
    // over, and saves its records again, one of them edited.
    QStringList refused;
    // A step either runs through or fails with serverRejectedRequest, in which case its name is
    // recorded.
    auto step = [&](const QString &name, const std::function<void()> &operation) {
        try {
            operation();
        } catch (const CloudError &error) {
            EXPECT_EQ(error.code(), CloudError::serverRejectedRequest) << error.localizedDescription().toStdString();
            refused.append(name);
        }
    };
    step(QStringLiteral("subscription"), [&]() {
        awaitTask(a.database->saveSubscription({ QStringLiteral("dictionary-zone-subscription"), zone, true, true }));
    });
    step(QStringLiteral("reset"), [&]() {
        awaitTask(a.database->deleteZone(zone));
        awaitTask(a.database->saveZone(zone));
    });
    step(QStringLiteral("another zone"), [&]() { awaitTask(a.database->saveZone(QStringLiteral("Other"))); });
    a.makeEngine(false);
    // The clock is moved after the engine is made, so R1's new version gets exactly the time in
    // the link's name.
    platform.clock().setWallTime(next);
    a.send({ entryRecord(QStringLiteral("R1"), QStringLiteral("one, edited")),
        entryRecord(QStringLiteral("R2"), QStringLiteral("two")) });
    EXPECT_EQ(a.sent().savedRecords.size(), 2);
    // Only the case's own step is refused, and none is refused when the case names no step.
    EXPECT_EQ(refused, link.refusedStep ? QStringList { QString::fromLatin1(link.refusedStep) } : QStringList());

    // What the link points to is as it was; the store wrote in the link's
    // place, or left it where it refused to write.
    switch (link.target) {
    case LinkCase::Target::file:
        EXPECT_EQ(fileBytes(target), "precious");
        break;
    case LinkCase::Target::nothing:
        EXPECT_FALSE(QFileInfo::exists(target));
        break;
    case LinkCase::Target::folder:
        EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
        break;
    }
    // The link is still there only where the store refused to write. Elsewhere a real file or
    // folder has taken its place, so the path exists in both cases.
    EXPECT_EQ(QFileInfo(at).isSymLink(), link.refusedStep != nullptr);
    EXPECT_TRUE(QFileInfo::exists(at));

    // The other installation follows the reset and has every record.
    b.fetch();
    EXPECT_EQ(b.delegate.fetchedTexts(), (QStringList { QStringLiteral("one, edited"), QStringLiteral("two") }));
}

// One case per name the store writes: the subscription file and folder, the deleted marker of
// generation 0, the created marker and R1's new version in generation 1, generation 1 itself, and
// another zone's folder.
INSTANTIATE_TEST_SUITE_P(EachNameTheStoreWrites, FolderCloudLinkTest,
    ::testing::Values(LinkCase { "subscriptions/{id}.json", LinkCase::Target::file },
        LinkCase { "subscriptions", LinkCase::Target::folder, "subscription" },
        LinkCase { "zones/Dictionary/generation-0-{id}/deleted.{id}.json", LinkCase::Target::file },
        LinkCase { "zones/Dictionary/generation-1-{id}/created.{id}.json", LinkCase::Target::file },
        LinkCase { "zones/Dictionary/generation-1-{id}/rec.R1.{next}.{id}.json", LinkCase::Target::nothing },
        LinkCase { "zones/Dictionary/generation-1-{id}", LinkCase::Target::folder },
        LinkCase { "zones/Other", LinkCase::Target::folder, "another zone" }));
