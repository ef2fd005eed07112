/*
 * Runs sync over the folder store. Each fetch or send is a coroutine that first takes a
 * one-at-a-time gate on the shared Core. It asks the delegate for options or a batch on a
 * main-loop turn, does the blocking store work in the background on copies of the zone tokens,
 * then hands events to the delegate on later main-loop turns. A zone's tokens are replaced only
 * after its changes have been handed over; a zone the delegate refuses keeps its old token, so the
 * same changes arrive again after a growing wait. Timers, a directory watcher and the state's
 * added-observer schedule work through weak pointers, and every step checks stopped() after
 * resuming.
 */
#include "platform/folder_cloud/FolderSyncEngine.h"

#include "platform/Async.h"
#include "platform/ClockTimer.h"
#include "platform/SystemLog.h"
#include "platform/BackgroundCall.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <coroutine>
#include <deque>

// Owned through shared_ptr by the engine and by every running coroutine, so it outlives the engine
// while work in flight runs to its next stopped() check.
struct FolderSyncEngine::Core
{
    // Background lambdas copy this pointer, so the store lives as long as any of them.
    std::shared_ptr<FolderCloudStore> store;
    // Called once per fetch or send; the returned site is copied into the background work.
    FolderCloudDatabase::SiteProvider site;
    SyncEngineDelegate *delegate = nullptr;
    FolderSyncEngine *engine = nullptr; // null once the engine is gone
    bool automatic = true;

    // Holds the pending record zone changes; its added-observer schedules a send.
    SyncEngineState state;
    // Per zone, the generation followed and the tags already delivered. Background work gets
    // copies; only the main side writes results back, after delivery.
    QHash<QString, FolderZoneToken> tokens;

    // One operation at a time; waiters resume in order.
    bool busy = false;
    // Coroutines suspended in GateAwaiter; releaseGate resumes the front one without clearing
    // busy, so the gate passes straight to it.
    std::deque<std::coroutine_handle<>> waiters;

    // Created only for an automatic engine.
    std::unique_ptr<QFileSystemWatcher> watcher;
    // One timer serves both ordinary fetches and the wait after a refusal; waitingAfterRefusal
    // decides which of them may start it.
    ClockTimer fetchTimer;
    ClockTimer sendTimer;
    ClockTimer pollTimer;
    // Set when a timer spawns a scheduled fetch and cleared when that fetch starts, so two timer
    // firings cannot spawn two fetches that have not yet begun.
    bool fetchWaiting = false;
    bool sendWaiting = false;
    // After a failed send, scheduled sends wait for the next poll or change.
    bool sendBlocked = false;
    // While a fetch hands its changes to the delegate: the zones whose changes
    // the delegate could not keep, and why (the first refusal).
    bool delivering = false;
    // Each zone at most once; filled by refuseFetchedChanges.
    QStringList refusedZones;
    std::optional<CloudError> refusal;
    // Fetches in a row whose changes the delegate refused, and whether the
    // wait after the last of them is still running.
    int refusalsInRow = 0;
    // While true, scheduleFetch ignores every request except another refusal wait.
    bool waitingAfterRefusal = false;

    // The destructor clears engine, so every coroutine that resumes after it sees this as true.
    bool stopped() const { return engine == nullptr; }
};

namespace {

using Core = FolderSyncEngine::Core;

// Runs `work` on a later turn of the main event loop, then resumes.
class MainTurn
{
public:
    // An awaitable that never completes at once: the work always runs on a queued turn.
    explicit MainTurn(std::function<void()> work)
        : m_work(std::move(work))
    {
    }
    bool await_ready() const noexcept { return false; }
    // Queued onto the application object, so the work runs on that object's thread. A
    // std::exception from the delegate is logged rather than passed on, and the coroutine resumes
    // either way.
    void await_suspend(std::coroutine_handle<> handle)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [work = m_work, handle]() {
                try {
                    work();
                } catch (const std::exception &error) {
                    SystemLog::write(QStringLiteral("🔴 [FolderCloud] A sync delegate call failed: ")
                        + QString::fromUtf8(error.what()));
                }
                handle.resume();
            },
            Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }

private:
    std::function<void()> m_work;
};

// Takes the gate at once when it is free; otherwise the coroutine queues and is resumed by
// releaseGate.
class GateAwaiter
{
public:
    explicit GateAwaiter(std::shared_ptr<Core> core)
        : m_core(std::move(core))
    {
    }
    bool await_ready()
    {
        if (m_core->busy)
            return false;
        m_core->busy = true;
        return true;
    }
    // busy stays true while the handle waits; ownership passes directly on release.
    void await_suspend(std::coroutine_handle<> handle) { m_core->waiters.push_back(handle); }
    void await_resume() const noexcept { }

private:
    std::shared_ptr<Core> m_core;
};

// When waiters remain, busy is left true and the next one is resumed on a queued turn rather than
// inline, so the releasing coroutine finishes unwinding first and no new caller can slip in
// between.
void releaseGate(const std::shared_ptr<Core> &core)
{
    if (core->waiters.empty()) {
        core->busy = false;
        return;
    }
    const std::coroutine_handle<> next = core->waiters.front();
    core->waiters.pop_front();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next]() { next.resume(); }, Qt::QueuedConnection);
}

// Destroyed on every exit of runFetch or runSend, including a throw or a co_return, so the gate is
// always released.
struct GateHold
{
    std::shared_ptr<Core> core;
    ~GateHold() { releaseGate(core); }
};

CloudError stoppedError()
{
    return CloudError(CloudError::internalError, QStringLiteral("The sync engine was stopped"));
}

// The stopped check sits inside the queued work because the engine may be gone by the time the
// turn runs.
QCoro::Task<> deliver(std::shared_ptr<Core> core, SyncEngineEvent event)
{
    MainTurn turn([core, event]() {
        if (!core->stopped() && core->delegate)
            core->delegate->handleEvent(event, *core->engine);
    });
    co_await turn;
}

SyncEngineEvent eventOf(SyncEngineEvent::Kind kind)
{
    SyncEngineEvent event;
    event.kind = kind;
    return event;
}

// Writes {"zones": {zone: {"generation", "delivered": {record name: tag}}}, "pending": [{"kind":
// "save" or "delete", "zone", "name"}]}. Only record IDs of pending changes are kept, not the
// records.
QByteArray serialize(const Core &core)
{
    QJsonObject zones;
    for (auto it = core.tokens.cbegin(); it != core.tokens.cend(); ++it) {
        QJsonObject delivered;
        for (auto tag = it->delivered.cbegin(); tag != it->delivered.cend(); ++tag)
            delivered.insert(tag.key(), tag.value());
        QJsonObject zone;
        zone.insert(QStringLiteral("generation"), it->generation);
        zone.insert(QStringLiteral("delivered"), delivered);
        zones.insert(it.key(), zone);
    }
    QJsonArray pending;
    for (const PendingRecordZoneChange &change : core.state.pendingRecordZoneChanges()) {
        QJsonObject item;
        item.insert(QStringLiteral("kind"),
            change.kind == PendingRecordZoneChange::Kind::saveRecord ? QStringLiteral("save") : QStringLiteral("delete"));
        item.insert(QStringLiteral("zone"), change.recordID.zoneName);
        item.insert(QStringLiteral("name"), change.recordID.recordName);
        pending.append(item);
    }
    QJsonObject object;
    object.insert(QStringLiteral("zones"), zones);
    object.insert(QStringLiteral("pending"), pending);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Pieces that do not read are left out: the engine then fetches those zones from their beginning.
void restore(Core &core, const QByteArray &serialization)
{
    // Input that is not a JSON object reads as an empty object, so nothing is restored and every
    // zone is fetched from its start.
    const QJsonObject object = QJsonDocument::fromJson(serialization).object();
    const QJsonObject zones = object.value(QStringLiteral("zones")).toObject();
    for (auto it = zones.begin(); it != zones.end(); ++it) {
        // A zone with an invalid name gets no token, so it is fetched from its beginning.
        if (!FolderCloudStore::isValidName(it.key()))
            continue;
        const QJsonObject zone = it.value().toObject();
        FolderZoneToken token;
        // A missing generation reads as empty: the token follows none yet.
        token.generation = zone.value(QStringLiteral("generation")).toString();
        const QJsonObject delivered = zone.value(QStringLiteral("delivered")).toObject();
        for (auto tag = delivered.begin(); tag != delivered.end(); ++tag) {
            if (FolderCloudStore::isValidName(tag.key()) && tag.value().isString())
                token.delivered.insert(tag.key(), tag.value().toString());
        }
        core.tokens.insert(it.key(), token);
    }
    QList<PendingRecordZoneChange> pending;
    for (const QJsonValue &value : object.value(QStringLiteral("pending")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString kind = item.value(QStringLiteral("kind")).toString();
        // An entry with an invalid name or an unknown kind is dropped.
        const CloudRecordID id { item.value(QStringLiteral("name")).toString(), item.value(QStringLiteral("zone")).toString() };
        if (!FolderCloudStore::isValidName(id.recordName) || !FolderCloudStore::isValidName(id.zoneName))
            continue;
        if (kind == QLatin1String("save"))
            pending.append({ PendingRecordZoneChange::Kind::saveRecord, id });
        else if (kind == QLatin1String("delete"))
            pending.append({ PendingRecordZoneChange::Kind::deleteRecord, id });
    }
    core.state.addPendingRecordZoneChanges(pending);
}

void scheduleFetch(const std::shared_ptr<Core> &core, double seconds, bool afterRefusal = false);
void scheduleFetchAfterRefusal(const std::shared_ptr<Core> &core);

// Diffs the watched directories against the wanted list, removing the ones no longer wanted and
// adding only new ones.
void updateWatcher(const std::shared_ptr<Core> &core, const QStringList &folders)
{
    if (!core->watcher || core->stopped())
        return;
    const QStringList watched = core->watcher->directories();
    QStringList gone;
    for (const QString &folder : watched) {
        if (!folders.contains(folder))
            gone.append(folder);
    }
    if (!gone.isEmpty())
        core->watcher->removePaths(gone);
    QStringList added;
    for (const QString &folder : folders) {
        if (!watched.contains(folder))
            added.append(folder);
    }
    if (!added.isEmpty()) {
        core->watcher->addPaths(added);
        // A change made between the scan and the start of the watch would
        // otherwise wait for the poll: look once more.
        scheduleFetch(core, FolderSyncEngine::watcherDebounceSeconds);
    }
}

// The result of the background part of a fetch: advanced tokens, each zone's outcome in fetch
// order, and the folders to watch.
struct FetchWork
{
    QHash<QString, FolderZoneToken> tokens;
    QList<std::pair<QString, FolderCloudStore::FetchOutcome>> zones;
    QStringList watched;
};

// With explicitly false, a fetch that finds a refusal wait running ends without doing anything.
// Errors are reported through the didFetchChanges event and then thrown.
QCoro::Task<> runFetch(std::shared_ptr<Core> core, FetchChangesOptions options, bool explicitly)
{
    GateAwaiter gate(core);
    co_await gate;
    GateHold hold { core };
    if (core->stopped())
        throw stoppedError();
    // Scheduled before a refusal that came meanwhile: its wait decides.
    if (!explicitly && core->waitingAfterRefusal)
        co_return;

    FetchChangesContext context;
    context.reason = explicitly ? FetchChangesContext::Reason::explicitly : FetchChangesContext::Reason::scheduled;
    context.options = options;
    // options is captured by reference: the delegate's answer replaces the options in this
    // coroutine frame, which stays suspended until the work has run.
    MainTurn ask([core, &options, context]() {
        if (!core->stopped() && core->delegate)
            options = core->delegate->nextFetchChangesOptions(context, *core->engine);
    });
    co_await ask;
    if (core->stopped())
        throw stoppedError();

    QCoro::Task<> will = deliver(core, eventOf(SyncEngineEvent::Kind::willFetchChanges));
    co_await std::move(will);

    const FolderCloudSite site = core->site();
    auto store = core->store;
    // A copy: the background work advances its own tokens, and core->tokens stays as it was until
    // the delegate has had the changes.
    QHash<QString, FolderZoneToken> tokens = core->tokens;
    std::optional<CloudError> failure;
    FetchWork work;
    try {
        QCoro::Task<FetchWork> running = runInBackground([store, site, tokens, options]() {
            FetchWork result;
            result.tokens = tokens;
            // Zones held in a token but no longer listed are still passed to fetchZoneChanges with
            // their token.
            QStringList zones = store->zoneNames(site);
            for (const QString &known : tokens.keys()) {
                if (!zones.contains(known))
                    zones.append(known);
            }
            // Prioritised zones first, then the rest in name order.
            std::stable_sort(zones.begin(), zones.end(), [&options](const QString &a, const QString &b) {
                return options.prioritizedZoneNames.contains(a) && !options.prioritizedZoneNames.contains(b);
            });
            for (const QString &zone : std::as_const(zones)) {
                // A zone is skipped when the scope does not contain it as a whole, except with a
                // record-ID scope, where every zone is fetched in full.
                if (!options.scope.contains(CloudRecordID { QString(), zone })
                    && options.scope.kind != SyncScope::Kind::recordIDs)
                    continue;
                // A zone without a token gets a default one, which follows no generation.
                FolderZoneToken token = result.tokens.value(zone);
                FolderCloudStore::FetchOutcome outcome = store->fetchZoneChanges(site, zone, token);
                result.tokens.insert(zone, token);
                result.zones.append({ zone, std::move(outcome) });
            }
            result.watched = store->watchedFolders(site);
            return result;
        });
        // Only CloudError is caught; any other exception ends the fetch with the tokens unchanged.
        work = co_await std::move(running);
    } catch (const CloudError &error) {
        failure = error;
    }
    if (core->stopped())
        throw stoppedError();

    // Tokens are untouched, so the next fetch, a failureRetrySeconds retry, asks for the same
    // changes.
    if (failure) {
        scheduleFetch(core, FolderSyncEngine::failureRetrySeconds);
        SyncEngineEvent did = eventOf(SyncEngineEvent::Kind::didFetchChanges);
        did.error = failure;
        QCoro::Task<> done = deliver(core, did);
        co_await std::move(done);
        throw *failure;
    }

    updateWatcher(core, work.watched);
    // Refusals count from here to the state update, and only for this fetch.
    struct Deliveries
    {
        std::shared_ptr<Core> core;
        // Opens the window in which refuseFetchedChanges records anything. The destructor closes
        // it on every exit, including a stopped error thrown in the middle of delivery.
        explicit Deliveries(std::shared_ptr<Core> held)
            : core(std::move(held))
        {
            core->delivering = true;
            core->refusedZones.clear();
            core->refusal.reset();
        }
        ~Deliveries()
        {
            core->delivering = false;
            core->refusedZones.clear();
            core->refusal.reset();
        }
    } deliveries(core);
    // Zones with neither changes nor a deletion are not listed.
    SyncEngineEvent database = eventOf(SyncEngineEvent::Kind::fetchedDatabaseChanges);
    for (const auto &[zone, outcome] : work.zones) {
        if (outcome.zoneDeleted)
            database.zoneDeletions.append({ zone, SyncZoneDeletionReason::deleted });
        else if (!outcome.modifications.isEmpty() || !outcome.deletions.isEmpty())
            database.modifiedZones.append(zone);
    }
    if (!database.zoneDeletions.isEmpty() || !database.modifiedZones.isEmpty()) {
        QCoro::Task<> step = deliver(core, database);
        co_await std::move(step);
    }
    for (const auto &[zone, outcome] : work.zones) {
        // A zone deletion the delegate could not keep: the zone's new contents
        // would land on what should have gone first.
        if (core->refusedZones.contains(zone))
            continue;
        SyncEngineEvent will = eventOf(SyncEngineEvent::Kind::willFetchRecordZoneChanges);
        will.zoneName = zone;
        QCoro::Task<> first = deliver(core, will);
        co_await std::move(first);
        // Modifications go out fetchBatchSize at a time. With batch size B and 2B+1 modifications
        // there are three events, the last carrying one record plus every deletion. With none, one
        // pass sends only the deletions, or nothing when there are none.
        qsizetype offset = 0;
        do {
            SyncEngineEvent fetched = eventOf(SyncEngineEvent::Kind::fetchedRecordZoneChanges);
            fetched.modifications = outcome.modifications.mid(offset, FolderSyncEngine::fetchBatchSize);
            offset += FolderSyncEngine::fetchBatchSize;
            // Deletions travel with the last part, after every modification.
            if (offset >= outcome.modifications.size())
                fetched.deletions = outcome.deletions;
            if (!fetched.modifications.isEmpty() || !fetched.deletions.isEmpty()) {
                QCoro::Task<> step = deliver(core, fetched);
                co_await std::move(step);
            }
        } while (offset < outcome.modifications.size() && !core->refusedZones.contains(zone));
        SyncEngineEvent did = eventOf(SyncEngineEvent::Kind::didFetchRecordZoneChanges);
        did.zoneName = zone;
        QCoro::Task<> last = deliver(core, did);
        co_await std::move(last);
    }
    if (core->stopped())
        throw stoppedError();
    // Delivered and kept: now the token may move past it. A zone the delegate
    // could not keep stays where it was, so its changes come again.
    for (const QString &zone : std::as_const(core->refusedZones)) {
        if (const auto kept = core->tokens.constFind(zone); kept != core->tokens.cend())
            work.tokens.insert(zone, *kept);
        else
            work.tokens.remove(zone);
    }
    // The gate keeps sends out while a fetch runs, so nothing else has written core->tokens since
    // the copy was taken.
    core->tokens = work.tokens;
    // Read before the window closes: refusals made during the state update below no longer count.
    const std::optional<CloudError> refusal = core->refusal;
    core->delivering = false;
    SyncEngineEvent update = eventOf(SyncEngineEvent::Kind::stateUpdate);
    // Serialised after the tokens were replaced, so the stored state already follows what was
    // kept.
    update.stateSerialization = serialize(*core);
    QCoro::Task<> stored = deliver(core, update);
    co_await std::move(stored);
    SyncEngineEvent did = eventOf(SyncEngineEvent::Kind::didFetchChanges);
    did.error = refusal;
    if (refusal) {
        scheduleFetchAfterRefusal(core);
    } else {
        // Kept (a fetch asked for during the wait, say): the usual schedule is back.
        core->refusalsInRow = 0;
        if (core->waitingAfterRefusal) {
            core->waitingAfterRefusal = false;
            // Cancels a refusal wait still running, since this fetch was kept.
            core->fetchTimer.stop();
        }
    }
    QCoro::Task<> done = deliver(core, did);
    co_await std::move(done);
    if (refusal)
        throw *refusal;
}

struct SendWork
{
    QHash<QString, FolderZoneToken> tokens;
    FolderCloudStore::ModifyOutcome outcome;
};

void scheduleSend(const std::shared_ptr<Core> &core);

// With explicitly false the delegate sees the scheduled reason. A store failure puts the answered
// changes back, blocks scheduled sends and is thrown after didSendChanges.
QCoro::Task<> runSend(std::shared_ptr<Core> core, SendChangesOptions options, bool explicitly)
{
    GateAwaiter gate(core);
    co_await gate;
    GateHold hold { core };
    if (core->stopped())
        throw stoppedError();

    QCoro::Task<> will = deliver(core, eventOf(SyncEngineEvent::Kind::willSendChanges));
    co_await std::move(will);

    SendChangesContext context;
    context.reason = explicitly ? SendChangesContext::Reason::explicitly : SendChangesContext::Reason::scheduled;
    context.options = options;
    std::optional<RecordZoneChangeBatch> batch;
    QList<PendingRecordZoneChange> answered;
    // The changes in scope are collected before the delegate is asked and are all removed
    // afterwards, whatever the batch holds. Changes the delegate adds during the call are not
    // among them and stay pending.
    MainTurn ask([core, context, &batch, &answered]() {
        if (core->stopped() || !core->delegate)
            return;
        for (const PendingRecordZoneChange &change : core->state.pendingRecordZoneChanges()) {
            if (context.options.scope.contains(change.recordID))
                answered.append(change);
        }
        batch = core->delegate->nextRecordZoneChangeBatch(context, *core->engine);
        // Every change in scope has been answered by this batch.
        core->state.removePendingRecordZoneChanges(answered);
    });
    co_await ask;
    if (core->stopped())
        throw stoppedError();

    // No batch: the removed changes are not put back, and no state update is sent.
    if (!batch) {
        QCoro::Task<> done = deliver(core, eventOf(SyncEngineEvent::Kind::didSendChanges));
        co_await std::move(done);
        co_return;
    }

    const FolderCloudSite site = core->site();
    auto store = core->store;
    const QHash<QString, FolderZoneToken> tokens = core->tokens;
    std::optional<CloudError> failure;
    SendWork work;
    try {
        // Zones are handled in the order they first appear in the batch: saves, then deletes. Each
        // zone gets one modifyRecords call with its own saves and deletes.
        QCoro::Task<SendWork> running = runInBackground([store, site, tokens, batch = *batch]() {
            SendWork result;
            result.tokens = tokens;
            QStringList zones;
            for (const CloudRecord &record : batch.recordsToSave) {
                if (!zones.contains(record.recordID().zoneName))
                    zones.append(record.recordID().zoneName);
            }
            for (const CloudRecordID &id : batch.recordIDsToDelete) {
                if (!zones.contains(id.zoneName))
                    zones.append(id.zoneName);
            }
            for (const QString &zone : std::as_const(zones)) {
                QList<CloudRecord> saves;
                for (const CloudRecord &record : batch.recordsToSave) {
                    if (record.recordID().zoneName == zone)
                        saves.append(record);
                }
                QList<CloudRecordID> deletes;
                for (const CloudRecordID &id : batch.recordIDsToDelete) {
                    if (id.zoneName == zone)
                        deletes.append(id);
                }
                FolderZoneToken token = result.tokens.value(zone);
                // A CloudError thrown for one zone ends the loop; later zones are not tried.
                const FolderCloudStore::ModifyOutcome outcome
                    = store->modifyRecords(site, zone, saves, deletes, batch.atomicByZone, token);
                result.tokens.insert(zone, token);
                result.outcome.saved += outcome.saved;
                result.outcome.deleted += outcome.deleted;
                result.outcome.failedSaves += outcome.failedSaves;
                result.outcome.failedDeletes += outcome.failedDeletes;
            }
            return result;
        });
        work = co_await std::move(running);
    } catch (const CloudError &error) {
        failure = error;
    }
    if (core->stopped())
        throw stoppedError();

    // An answered change goes back only when no change for the same record ID has been queued
    // since, so a newer request is not doubled.
    if (failure) {
        // Nothing was stored: the changes wait for the folder to come back.
        QList<PendingRecordZoneChange> back;
        for (const PendingRecordZoneChange &change : std::as_const(answered)) {
            const bool requeued = std::any_of(core->state.pendingRecordZoneChanges().cbegin(),
                core->state.pendingRecordZoneChanges().cend(),
                [&change](const PendingRecordZoneChange &held) { return held.recordID == change.recordID; });
            if (!requeued)
                back.append(change);
        }
        // Cleared again by the next poll, or by a successful scheduled fetch that finds pending
        // changes.
        core->sendBlocked = true;
        core->state.addPendingRecordZoneChanges(back);
        scheduleFetch(core, FolderSyncEngine::failureRetrySeconds);
        SyncEngineEvent did = eventOf(SyncEngineEvent::Kind::didSendChanges);
        did.error = failure;
        QCoro::Task<> done = deliver(core, did);
        co_await std::move(done);
        throw *failure;
    }

    // Tokens take the versions written here, so they are not fetched back.
    for (auto it = work.tokens.cbegin(); it != work.tokens.cend(); ++it) {
        FolderZoneToken &token = core->tokens[it.key()];
        if (token.generation.isEmpty() || token.generation == it->generation) {
            token.generation = it->generation;
            for (auto tag = it->delivered.cbegin(); tag != it->delivered.cend(); ++tag)
                token.delivered.insert(tag.key(), tag.value());
        }
    }
    // Only save failures with serverRecordChanged or batchRequestFailed, and delete failures with
    // batchRequestFailed, leave scheduled sends running; any other code blocks them. No failures
    // at all leaves them unblocked.
    bool onlyRetryable = true;
    for (const SyncFailedRecordSave &failed : std::as_const(work.outcome.failedSaves))
        onlyRetryable = onlyRetryable
            && (failed.error.code() == CloudError::serverRecordChanged
                || failed.error.code() == CloudError::batchRequestFailed);
    for (const SyncFailedRecordDelete &failed : std::as_const(work.outcome.failedDeletes))
        onlyRetryable = onlyRetryable && failed.error.code() == CloudError::batchRequestFailed;
    core->sendBlocked = !onlyRetryable;

    SyncEngineEvent sent = eventOf(SyncEngineEvent::Kind::sentRecordZoneChanges);
    sent.savedRecords = work.outcome.saved;
    sent.deletedRecordIDs = work.outcome.deleted;
    sent.failedRecordSaves = work.outcome.failedSaves;
    sent.failedRecordDeletes = work.outcome.failedDeletes;
    QCoro::Task<> step = deliver(core, sent);
    co_await std::move(step);
    if (core->stopped())
        throw stoppedError();
    // Carries the merged tokens and the pending list without the answered changes.
    SyncEngineEvent update = eventOf(SyncEngineEvent::Kind::stateUpdate);
    update.stateSerialization = serialize(*core);
    QCoro::Task<> stored = deliver(core, update);
    co_await std::move(stored);
    QCoro::Task<> done = deliver(core, eventOf(SyncEngineEvent::Kind::didSendChanges));
    co_await std::move(done);
}

// fetchWaiting is cleared first, so a timer firing during this fetch can spawn another, which then
// waits at the gate.
QCoro::Task<> scheduledFetch(std::shared_ptr<Core> core)
{
    core->fetchWaiting = false;
    try {
        FetchChangesOptions options;
        QCoro::Task<> fetch = runFetch(core, options, false);
        co_await std::move(fetch);
    } catch (const CloudError &) {
        // Reported through the did event; the poll tries again.
        co_return;
    }
    // A fetch that succeeds lifts a send block, so pending changes get another try.
    if (!core->stopped() && core->state.hasPendingChanges()) {
        core->sendBlocked = false;
        scheduleSend(core);
    }
}

// Keeps sending while changes remain and nothing blocked sends; scheduleSend's own checks keep
// sends from stacking.
QCoro::Task<> scheduledSend(std::shared_ptr<Core> core)
{
    core->sendWaiting = false;
    try {
        QCoro::Task<> send = runSend(core, SendChangesOptions {}, false);
        co_await std::move(send);
    } catch (const CloudError &) {
        co_return;
    }
    if (!core->stopped() && core->state.hasPendingChanges() && !core->sendBlocked)
        scheduleSend(core);
}


// Does nothing for a stopped or non-automatic engine. While a refusal wait runs, only another
// refusal wait may start the timer.
void scheduleFetch(const std::shared_ptr<Core> &core, double seconds, bool afterRefusal)
{
    if (core->stopped() || !core->automatic)
        return;
    if (core->waitingAfterRefusal && !afterRefusal)
        return;
    core->waitingAfterRefusal = afterRefusal;
    std::weak_ptr<Core> weak = core;
    core->fetchTimer.startOnce(seconds, [weak]() {
        auto core = weak.lock();
        if (!core)
            return;
        // The refusal wait ends when its timer fires, whether or not a fetch is spawned.
        core->waitingAfterRefusal = false;
        if (core->stopped() || core->fetchWaiting)
            return;
        core->fetchWaiting = true;
        Async::spawn(QStringLiteral("folder sync fetch"), [core]() { return scheduledFetch(core); });
    });
}

// 5 s, 10 s, 20 s … up to the longest wait: a store refused for a moment (a
// save that met a full disk just before space was freed) is tried again soon,
// one refused for hours is tried a dozen times an hour, and what it refused
// arrives at most the longest wait after it takes writes again.
void scheduleFetchAfterRefusal(const std::shared_ptr<Core> &core)
{
    // The wait is refusalRetrySeconds doubled once per refusal in a row, capped at the longest
    // wait. With 5 s, counts 0, 1 and 2 give 5, 10 and 20 s. The count stops rising once the cap
    // is reached.
    double wait = FolderSyncEngine::refusalRetrySeconds;
    for (int i = 0; i < core->refusalsInRow && wait < FolderSyncEngine::longestRefusalRetrySeconds; ++i)
        wait *= 2;
    wait = std::min(wait, FolderSyncEngine::longestRefusalRetrySeconds);
    if (wait < FolderSyncEngine::longestRefusalRetrySeconds)
        ++core->refusalsInRow;
    scheduleFetch(core, wait, true);
}

// Skipped while a send timer runs or a spawned send has not yet started, so at most one scheduled
// send is on its way.
void scheduleSend(const std::shared_ptr<Core> &core)
{
    if (core->stopped() || !core->automatic || core->sendBlocked || core->sendTimer.isActive() || core->sendWaiting)
        return;
    std::weak_ptr<Core> weak = core;
    core->sendTimer.startOnce(FolderSyncEngine::sendDelaySeconds, [weak]() {
        auto core = weak.lock();
        if (!core || core->stopped())
            return;
        // Cleared when scheduledSend starts.
        core->sendWaiting = true;
        Async::spawn(QStringLiteral("folder sync send"), [core]() { return scheduledSend(core); });
    });
}

} // namespace

// State is restored before the added-observer is set, so restored pending changes do not schedule
// a send through it. A non-automatic engine gets no watcher, poll or first fetch, and
// scheduleFetch and scheduleSend ignore it, so it works only through explicit calls.
FolderSyncEngine::FolderSyncEngine(
    std::shared_ptr<FolderCloudStore> store, FolderCloudDatabase::SiteProvider site, SyncEngineConfiguration configuration)
    : m_core(std::make_shared<Core>())
{
    m_core->store = std::move(store);
    m_core->site = std::move(site);
    m_core->delegate = configuration.delegate;
    m_core->engine = this;
    m_core->automatic = configuration.automaticallySync;
    if (configuration.stateSerialization)
        restore(*m_core, *configuration.stateSerialization);

    std::weak_ptr<Core> weak = m_core;
    m_core->state.setAddedObserver([weak]() {
        if (auto core = weak.lock())
            scheduleSend(core);
    });
    if (!m_core->automatic)
        return;
    m_core->watcher = std::make_unique<QFileSystemWatcher>();
    // The watcher is the connection's context, so the connection goes when the watcher is reset.
    QObject::connect(m_core->watcher.get(), &QFileSystemWatcher::directoryChanged, m_core->watcher.get(), [weak]() {
        if (auto core = weak.lock())
            scheduleFetch(core, FolderSyncEngine::watcherDebounceSeconds);
    });
    // Each poll lifts a send block and fetches at once; scheduledFetch then sends when changes are
    // pending.
    m_core->pollTimer.startRepeating(pollSeconds, [weak]() {
        if (auto core = weak.lock()) {
            core->sendBlocked = false;
            scheduleFetch(core, 0.0);
        }
    });
    // A new engine catches up at once, as the first thing after its creation.
    scheduleFetch(m_core, 0.0);
}

// Clearing engine makes stopped() true for every coroutine still holding the Core; each ends with
// a stopped error at its next check.
FolderSyncEngine::~FolderSyncEngine()
{
    m_core->engine = nullptr;
    m_core->delegate = nullptr;
    m_core->fetchTimer.stop();
    m_core->sendTimer.stop();
    m_core->pollTimer.stop();
    m_core->watcher.reset();
    m_core->state.setAddedObserver({});
}

SyncEngineState &FolderSyncEngine::state()
{
    return m_core->state;
}

// Explicit: it runs even during a refusal wait, and its errors reach the caller.
QCoro::Task<> FolderSyncEngine::fetchChanges(FetchChangesOptions options)
{
    return runFetch(m_core, std::move(options), true);
}

QCoro::Task<> FolderSyncEngine::sendChanges(SendChangesOptions options)
{
    return runSend(m_core, std::move(options), true);
}

// Counts only during a fetch's delivery window. The first error is kept, and a zone is listed
// once. The zone's later batches are skipped, its token stays, and the next fetch follows the
// growing refusal wait.
void FolderSyncEngine::refuseFetchedChanges(const QString &zoneName, const CloudError &error)
{
    if (!m_core->delivering)
        return;
    if (!m_core->refusedZones.contains(zoneName))
        m_core->refusedZones.append(zoneName);
    if (!m_core->refusal)
        m_core->refusal = error;
}
