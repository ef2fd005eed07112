/*
 * Fakes the cloud database and its sync engine. Each database call logs itself in `calls`,
 * suspends until a later event-loop turn, then throws a one-shot scripted error or answers from
 * the public fields. The database holds a raw pointer to the last engine it made, and each engine
 * points back to its database. Each destructor clears the other's pointer so neither is left
 * dangling. Tests drive engines through deliver, while sendChanges asks the delegate for a batch.
 */
#include "support/FakeCloudDatabase.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace {

// Resumes on a later turn of the event loop: a fake answers no faster than a
// database can.
struct LaterTurn
{
    // Always false, so every call suspends, even when its answer is already known.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The resume is queued on the application object, so a QCoreApplication must exist and its
        // event loop must run before the awaiting task continues.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

// Database errors are one-shot. The stored error is cleared before it is thrown, so the next
// identical call succeeds unless the test sets the error again.
void throwIfSet(std::optional<CloudError> &error)
{
    if (error) {
        // The error is copied first because reset() destroys the stored value.
        const CloudError copy = *error;
        error.reset();
        throw copy;
    }
}

} // namespace

FakeCloudDatabase::~FakeCloudDatabase()
{
    // Clears the engine's back pointer, so an engine that outlives the database does not touch it
    // in its own destructor.
    if (m_engine)
        m_engine->m_database = nullptr;
}

QCoro::Task<CloudAccountStatus> FakeCloudDatabase::accountStatus()
{
    calls.append(QStringLiteral("accountStatus"));
    co_await LaterTurn {};
    // The error is read after the wait, so one set after the call but before the loop turns still
    // applies.
    throwIfSet(accountStatusError);
    co_return status;
}

QCoro::Task<> FakeCloudDatabase::saveZone(QString zoneName)
{
    calls.append(QStringLiteral("saveZone ") + zoneName);
    co_await LaterTurn {};
    throwIfSet(zoneSaveError);
    // Saving a zone that already exists fails with serverRecordChanged, but only when no scripted
    // error was thrown first.
    if (zoneExists)
        throw CloudError(CloudError::serverRecordChanged, QStringLiteral("Zone already exists"));
    zoneExists = true;
}

QCoro::Task<> FakeCloudDatabase::deleteZone(QString zoneName)
{
    calls.append(QStringLiteral("deleteZone ") + zoneName);
    co_await LaterTurn {};
    throwIfSet(zoneDeleteError);
    if (!zoneExists)
        throw CloudError(CloudError::zoneNotFound, QStringLiteral("Zone not found"));
    zoneExists = false;
    // Deleting the zone also empties what recordZoneChanges answers.
    zoneContents = {};
}

QCoro::Task<CloudSubscription> FakeCloudDatabase::subscription(QString subscriptionID)
{
    calls.append(QStringLiteral("subscription ") + subscriptionID);
    co_await LaterTurn {};
    // The first subscription with a matching id wins, and there is no scripted error for this
    // read.
    for (const CloudSubscription &held : std::as_const(subscriptions)) {
        if (held.subscriptionID == subscriptionID)
            co_return held;
    }
    throw CloudError(CloudError::unknownItem, QStringLiteral("Subscription not found"));
}

QCoro::Task<> FakeCloudDatabase::saveSubscription(CloudSubscription subscription)
{
    calls.append(QStringLiteral("saveSubscription ") + subscription.subscriptionID);
    co_await LaterTurn {};
    throwIfSet(subscriptionSaveError);
    // Duplicates are not checked. Saving the same id twice keeps both copies, and subscription()
    // returns the first one.
    subscriptions.append(subscription);
}

QCoro::Task<> FakeCloudDatabase::deleteSubscription(QString subscriptionID)
{
    calls.append(QStringLiteral("deleteSubscription ") + subscriptionID);
    co_await LaterTurn {};
    // removeIf drops every subscription with the id, and the call fails only when none matched.
    const qsizetype removed = subscriptions.removeIf(
        [&subscriptionID](const CloudSubscription &held) { return held.subscriptionID == subscriptionID; });
    if (removed == 0)
        throw CloudError(CloudError::unknownItem, QStringLiteral("Subscription not found"));
}

QCoro::Task<QList<CloudSubscription>> FakeCloudDatabase::allSubscriptions()
{
    calls.append(QStringLiteral("allSubscriptions"));
    co_await LaterTurn {};
    co_return subscriptions;
}

QCoro::Task<CloudRecord> FakeCloudDatabase::saveRecord(CloudRecord record)
{
    calls.append(QStringLiteral("saveRecord ") + record.recordID().recordName);
    co_await LaterTurn {};
    throwIfSet(recordSaveError);
    savedRecords.append(record);
    co_return record;
}

QCoro::Task<RecordZoneChanges> FakeCloudDatabase::recordZoneChanges(QString zoneName)
{
    calls.append(QStringLiteral("recordZoneChanges ") + zoneName);
    co_await LaterTurn {};
    throwIfSet(zoneReadError);
    co_return zoneContents;
}

std::unique_ptr<SyncEngine> FakeCloudDatabase::makeSyncEngine(SyncEngineConfiguration configuration)
{
    ++m_enginesMade;
    // The state serialization is kept before the configuration is moved into the engine.
    m_lastEngineState = configuration.stateSerialization;
    auto engine = std::make_unique<FakeSyncEngine>(this, std::move(configuration));
    // Only the newest engine is tracked. An older engine's destructor leaves this pointer alone,
    // because it checks that the pointer still names itself.
    m_engine = engine.get();
    return engine;
}

FakeSyncEngine::FakeSyncEngine(FakeCloudDatabase *database, SyncEngineConfiguration configuration)
    : m_database(database)
    , m_delegate(configuration.delegate)
{
}

FakeSyncEngine::~FakeSyncEngine()
{
    *m_alive = false;
    if (m_database && m_database->m_engine == this)
        m_database->m_engine = nullptr;
}

QCoro::Task<> FakeSyncEngine::fetchChanges(FetchChangesOptions options)
{
    ++fetches;
    fetchOptions.append(options);
    // Unlike the database's errors, fetchError is copied before the wait and never cleared.
    // Changing it later does not affect this call, and every fetch throws it until the test resets
    // it.
    std::optional<CloudError> error = fetchError;
    co_await LaterTurn {};
    if (error)
        throw *error;
}

QCoro::Task<> FakeSyncEngine::sendChanges(SendChangesOptions options)
{
    ++sends;
    // The flag is held by value because `this` may be destroyed while the task is suspended. It is
    // checked before any member is touched.
    const std::shared_ptr<bool> alive = m_alive;
    co_await LaterTurn {};
    if (!*alive)
        throw CloudError(CloudError::internalError, QStringLiteral("The sync engine was stopped"));
    // sendError is read after the wait and is not cleared, so every send throws it while it is
    // set.
    if (sendError)
        throw *sendError;
    SendChangesContext context;
    context.reason = SendChangesContext::Reason::explicitly;
    context.options = options;
    QList<PendingRecordZoneChange> answered;
    // The answered set is collected before the delegate runs. The delegate can still see these
    // changes pending through state(), and changes it adds during the batch are not removed.
    for (const PendingRecordZoneChange &change : m_state.pendingRecordZoneChanges()) {
        if (options.scope.contains(change.recordID))
            answered.append(change);
    }
    // A missing batch is not recorded, but the in-scope pending changes are still removed.
    if (std::optional<RecordZoneChangeBatch> batch = m_delegate->nextRecordZoneChangeBatch(context, *this))
        batches.append(*batch);
    m_state.removePendingRecordZoneChanges(answered);
}

void FakeSyncEngine::refuseFetchedChanges(const QString &zoneName, const CloudError &error)
{
    refusals.append({ zoneName, error });
}

void FakeSyncEngine::deliver(const SyncEngineEvent &event)
{
    // Delivery is synchronous: the delegate handles the event before deliver returns.
    m_delegate->handleEvent(event, *this);
}
