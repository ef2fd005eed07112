#include "dictionary/DictionaryCloudSync.h"

#include "core/FileLogger.h"
#include "dictionary/CloudSyncError.h"
#include "dictionary/DictionaryServiceError.h"
#include "platform/Async.h"
#include "platform/CancellationError.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

void log(const QString &message)
{
    FileLogger::shared().log(message);
}

const QRegularExpression uuidText(
    QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));

std::optional<QUuid> uuidFromRecordName(const QString &name)
{
    if (!uuidText.match(name).hasMatch())
        return std::nullopt;
    return QUuid::fromString(name);
}

// Whether a record's date is one a computer's clock could have made: not
// before 1970, not further ahead than a wrong clock puts it. A date at either
// end of the range overflows when it is converted, and one far ahead would win
// over every later edit of the entry.
bool isPlausibleDate(const std::optional<QDateTime> &date)
{
    if (!date)
        return true; // absent: the current date is taken
    const qint64 millis = date->toMSecsSinceEpoch();
    return millis >= 0
        && millis - CloudRecord::maxClockLeadMillis <= DictionaryEntry::currentDate().toMSecsSinceEpoch();
}

// A start or reset whose run was ended by stop() goes no further: its
// container is not the one in use any more, or sync is off.
void throwIfEnded(const CancelToken &run)
{
    if (run.isCancelled())
        throw CancellationError();
}

QString errorText(const std::exception &error)
{
    if (const auto *cloud = dynamic_cast<const CloudError *>(&error))
        return cloud->localizedDescription();
    if (const auto *sync = dynamic_cast<const CloudSyncError *>(&error))
        return sync->localizedDescription();
    return QString::fromUtf8(error.what());
}

// What the user reads when the folder cannot be used; an unreachable folder is
// the "temporarily unavailable" account of the other platform.
QString statusText(const CloudError &error)
{
    if (error.code() == CloudError::networkUnavailable || error.code() == CloudError::networkFailure)
        return CloudSyncError::describe(static_cast<int>(CloudAccountStatus::temporarilyUnavailable));
    return error.localizedDescription();
}

// The zone whose records a fetched event carries.
QString zoneOf(const SyncEngineEvent &event, const QString &fallback)
{
    if (!event.modifications.isEmpty())
        return event.modifications.first().recordID().zoneName;
    if (!event.deletions.isEmpty())
        return event.deletions.first().recordID.zoneName;
    return fallback;
}

// A change the folder refuses as it is (too large, or no later version fits
// its name): sent again only once it changes, else it would keep failing, and
// in an atomic batch take the other changes down with it.
bool refusedForGood(const CloudError &error)
{
    return error.code() == CloudError::limitExceeded || error.code() == CloudError::invalidArguments;
}

} // namespace

DictionaryCloudSync &DictionaryCloudSync::shared()
{
    // Lives until the process ends.
    static DictionaryCloudSync *instance = new DictionaryCloudSync;
    return *instance;
}

DictionaryCloudSync::DictionaryCloudSync(
    std::shared_ptr<CloudDatabase> database, std::shared_ptr<UserDefaults> defaults, QObject *parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_defaults(std::move(defaults))
{
    log(QStringLiteral("🔵 [CloudSync] DictionaryCloudSync initialized (macOS)"));
}

DictionaryCloudSync::~DictionaryCloudSync()
{
    // A start or reset still waiting for the database must not come back to this object.
    m_run.cancel();
}

CloudDatabase &DictionaryCloudSync::database() const
{
    if (m_database)
        return *m_database;
    return Platform::service<CloudDatabase>();
}

UserDefaults &DictionaryCloudSync::defaults() const
{
    return m_defaults ? *m_defaults : Platform::userDefaults();
}

CloudRecordID DictionaryCloudSync::recordIDFor(const QUuid &id) const
{
    return CloudRecordID { Json::uuidString(id), zoneName };
}

void DictionaryCloudSync::setSyncStatus(const SyncStatus &status)
{
    if (m_syncStatus == status)
        return;
    m_syncStatus = status;
    Q_EMIT syncStatusChanged();
}

void DictionaryCloudSync::setLastSyncDate(const QDateTime &date)
{
    m_lastSyncDate = date;
    Q_EMIT lastSyncDateChanged();
}

// ---------------------------------------------------------------- records

std::optional<DictionaryEntry> DictionaryCloudSync::entryFromRecord(const CloudRecord &record) const
{
    const std::optional<QUuid> id = uuidFromRecordName(record.recordID().recordName);
    const std::optional<QString> typeText = record.text(QStringLiteral("type"));
    const std::optional<DictionaryEntryType> type
        = typeText ? dictionaryEntryTypeFromRaw(*typeText) : std::optional<DictionaryEntryType>();
    const std::optional<QString> expansion = record.text(QStringLiteral("expansion"));
    const std::optional<QDateTime> createdAt = record.date(QStringLiteral("createdAt"));
    const std::optional<QDateTime> modifiedAt = record.date(QStringLiteral("modifiedAt"));
    // A record with a date no clock made is refused as a whole: read as "now"
    // instead, its copy would win every conflict with a later edit.
    if (!id || !type || !expansion || !isPlausibleDate(createdAt) || !isPlausibleDate(modifiedAt)) {
        log(QStringLiteral("🔴 [CloudSync] Failed to parse record: ") + record.recordID().description());
        return std::nullopt;
    }
    DictionaryEntry entry;
    entry.id = *id;
    entry.type = *type;
    entry.trigger = record.text(QStringLiteral("trigger"));
    entry.expansion = *expansion;
    const std::optional<qint64> enabled = record.integer(QStringLiteral("isEnabled"));
    entry.isEnabled = enabled ? *enabled == 1 : true;
    entry.createdAt = createdAt.value_or(DictionaryEntry::currentDate());
    entry.modifiedAt = modifiedAt.value_or(DictionaryEntry::currentDate());
    entry.sourceDevice = record.text(QStringLiteral("sourceDevice"));
    entry.language = record.text(QStringLiteral("language"));
    return entry;
}

void DictionaryCloudSync::writeEntry(const DictionaryEntry &entry, CloudRecord &record)
{
    // Every field, "language" included, also onto a server copy in a conflict
    // merge: a language change must reach the other installations too.
    auto optionalText = [](const std::optional<QString> &text) {
        return text ? std::optional<CloudValue>(CloudValue(*text)) : std::nullopt;
    };
    record.setValue(QStringLiteral("type"), CloudValue(rawValue(entry.type)));
    record.setValue(QStringLiteral("trigger"), optionalText(entry.trigger));
    record.setValue(QStringLiteral("expansion"), CloudValue(entry.expansion));
    record.setValue(QStringLiteral("isEnabled"), CloudValue(qint64(entry.isEnabled ? 1 : 0)));
    record.setValue(QStringLiteral("createdAt"), CloudValue(entry.createdAt));
    record.setValue(QStringLiteral("modifiedAt"), CloudValue(entry.modifiedAt));
    record.setValue(QStringLiteral("sourceDevice"), optionalText(entry.sourceDevice));
    record.setValue(QStringLiteral("language"), optionalText(entry.language));
}

// ---------------------------------------------------------------- lifecycle

QCoro::Task<> DictionaryCloudSync::createZone(CloudDatabase &database)
{
    try {
        QCoro::Task<> save = database.saveZone(zoneName);
        co_await std::move(save);
        log(QStringLiteral("🟢 [CloudSync] Created record zone: ") + zoneName);
    } catch (const CloudError &error) {
        if (error.code() == CloudError::serverRecordChanged) {
            log(QStringLiteral("🔵 [CloudSync] Record zone already exists: ") + zoneName);
            co_return;
        }
        if (error.code() == CloudError::partialFailure) {
            log(QStringLiteral("🔵 [CloudSync] Record zone likely exists (partial failure): ") + zoneName);
            co_return;
        }
        log(QStringLiteral("🔴 [CloudSync] Failed to create zone: ") + error.localizedDescription());
        throw;
    } catch (const std::exception &error) {
        log(QStringLiteral("🔴 [CloudSync] Failed to create zone: ") + errorText(error));
        throw;
    }
}

QCoro::Task<> DictionaryCloudSync::start()
{
    log(QStringLiteral("🔵 [CloudSync] Starting sync engine..."));
    const CancelToken run = m_run;
    // Every step, and the engine made at the end, use the folder chosen now.
    const std::shared_ptr<CloudDatabase> container = database().forCurrentContainer();
    try {
        QCoro::Task<CloudAccountStatus> asking = container->accountStatus();
        const CloudAccountStatus status = co_await std::move(asking);
        throwIfEnded(run);
        if (status != CloudAccountStatus::available) {
            log(QStringLiteral("🔴 [CloudSync] iCloud not available: %1").arg(static_cast<int>(status)));
            throw CloudSyncError::notAvailable(status);
        }
        QCoro::Task<> zone = createZone(*container);
        co_await std::move(zone);
        throwIfEnded(run);
    } catch (const CloudSyncError &error) {
        // A failed start must not look like a synced dictionary.
        m_startFailed = true;
        setSyncStatus(SyncStatus::error(error.localizedDescription()));
        throw;
    } catch (const CloudError &error) {
        throwIfEnded(run);
        m_startFailed = true;
        setSyncStatus(SyncStatus::error(statusText(error)));
        throw;
    }

    try {
        QCoro::Task<> removing = container->deleteSubscription(subscriptionID);
        co_await std::move(removing);
        throwIfEnded(run);
        log(QStringLiteral("🟢 [CloudSync] Deleted legacy subscription: dictionary-zone-subscription"));
    } catch (const CloudError &error) {
        throwIfEnded(run);
        if (error.code() == CloudError::unknownItem)
            log(QStringLiteral("🔵 [CloudSync] Legacy subscription already deleted or doesn't exist"));
        else
            log(QStringLiteral("🟡 [CloudSync] Could not delete legacy subscription: ") + error.localizedDescription());
    }

    log(QStringLiteral("🔵 [CloudSync] === LISTING ALL SUBSCRIPTIONS ==="));
    try {
        QCoro::Task<QList<CloudSubscription>> listing = container->allSubscriptions();
        const QList<CloudSubscription> subscriptions = co_await std::move(listing);
        throwIfEnded(run);
        log(QStringLiteral("🔵 [CloudSync] Found %1 subscription(s)").arg(subscriptions.size()));
        for (const CloudSubscription &subscription : subscriptions) {
            log(QStringLiteral("🔵 [CloudSync] - ID: ") + subscription.subscriptionID);
            if (subscription.zoneName) {
                log(QStringLiteral("🔵 [CloudSync]   Type: RecordZoneSubscription"));
                log(QStringLiteral("🔵 [CloudSync]   Zone: ") + *subscription.zoneName);
            }
            if (!subscription.hasNotificationInfo) {
                log(QStringLiteral("🔵 [CloudSync]   notificationInfo: nil ⚠️"));
            } else {
                log(QStringLiteral("🔵 [CloudSync]   shouldSendContentAvailable: ")
                    + (subscription.shouldSendContentAvailable ? QStringLiteral("true") : QStringLiteral("false")));
                log(QStringLiteral("🔵 [CloudSync]   alertBody: nil"));
                log(QStringLiteral("🔵 [CloudSync]   soundName: nil"));
            }
        }
    } catch (const CloudError &error) {
        throwIfEnded(run);
        log(QStringLiteral("🔴 [CloudSync] Failed to list subscriptions: ") + error.localizedDescription());
    }
    log(QStringLiteral("🔵 [CloudSync] === END SUBSCRIPTIONS ==="));

    SyncEngineConfiguration configuration;
    configuration.delegate = this;
    if (const std::optional<QByteArray> stored = m_storedStateDropped ? std::nullopt : defaults().data(stateKey)) {
        try {
            validateSyncEngineStateSerialization(*stored);
            configuration.stateSerialization = *stored;
            log(QStringLiteral("🔵 [CloudSync] Restored sync engine state"));
        } catch (const CloudError &error) {
            log(QStringLiteral("🟡 [CloudSync] Could not restore state: ") + error.localizedDescription());
        }
    }
    m_syncEngine = container->makeSyncEngine(configuration);
    log(QStringLiteral("🟢 [CloudSync] Sync engine configured"));

    // Changes queued while no engine ran (sync just turned on, a failed start,
    // a zone reset) go to the new engine instead of waiting for a next enable.
    QList<PendingRecordZoneChange> carried;
    for (auto it = m_pendingRecordSaves.cbegin(); it != m_pendingRecordSaves.cend(); ++it)
        carried.append({ PendingRecordZoneChange::Kind::saveRecord, it.key() });
    for (const CloudRecordID &id : std::as_const(m_pendingRecordDeletes))
        carried.append({ PendingRecordZoneChange::Kind::deleteRecord, id });
    addPendingToEngine(carried);

    if (m_startFailed) {
        m_startFailed = false;
        if (m_syncStatus.kind() == SyncStatus::Kind::error)
            setSyncStatus(SyncStatus::idle());
    }
    log(QStringLiteral("🟢 [CloudSync] Sync engine started successfully"));
}

void DictionaryCloudSync::endRun()
{
    m_run.cancel();
    m_run = CancelToken();
}

void DictionaryCloudSync::stop()
{
    log(QStringLiteral("🔵 [CloudSync] Stopping sync engine"));
    endRun();
    m_syncEngine.reset();
    m_startFailed = false;
    // The next engine sends what is still pending again, and learns anew what the folder refuses.
    m_refusedChanges.clear();
    setSyncStatus(SyncStatus::idle());
}

void DictionaryCloudSync::stopWithError(const QString &message)
{
    stop();
    m_startFailed = true;
    setSyncStatus(SyncStatus::error(message));
}

void DictionaryCloudSync::resetSyncState()
{
    log(QStringLiteral("🔵 [CloudSync] Resetting sync engine state for fresh sync"));
    dropStoredState();
    m_pendingRecordSaves.clear();
    m_pendingRecordDeletes.clear();
    m_pendingServerRecords.clear();
}

// ---------------------------------------------------------------- queue and fetch

void DictionaryCloudSync::addPendingToEngine(const QList<PendingRecordZoneChange> &changes)
{
    if (m_syncEngine && !changes.isEmpty())
        m_syncEngine->state().addPendingRecordZoneChanges(changes);
}

void DictionaryCloudSync::startSendTask()
{
    QPointer<DictionaryCloudSync> self(this);
    Async::spawn(QStringLiteral("dictionary cloud send"), [self]() -> QCoro::Task<> {
        if (!self || !self->m_syncEngine)
            co_return;
        try {
            QCoro::Task<> sending = self->m_syncEngine->sendChanges(SendChangesOptions {});
            co_await std::move(sending);
        } catch (const std::exception &) {
            // Reported through the engine's events; the engine tries again on its own.
        }
    });
}

void DictionaryCloudSync::queueSave(const DictionaryEntry &entry)
{
    const CloudRecordID id = recordIDFor(entry.id);
    m_pendingRecordSaves.insert(id, entry);
    m_pendingRecordDeletes.remove(id);
    m_refusedChanges.remove(id); // the folder is asked anew
    log(QStringLiteral("🔵 [CloudSync] Queued save for entry: ") + entry.expansion);
    addPendingToEngine({ { PendingRecordZoneChange::Kind::saveRecord, id } });
    startSendTask();
}

void DictionaryCloudSync::queueDelete(const QUuid &entryID)
{
    const CloudRecordID id = recordIDFor(entryID);
    m_pendingRecordDeletes.insert(id);
    m_pendingRecordSaves.remove(id);
    m_refusedChanges.remove(id);
    m_recentlyDeletedIDs.insert(entryID, DictionaryEntry::currentDate());
    log(QStringLiteral("🔵 [CloudSync] Queued delete for entry: ") + Json::uuidString(entryID));
    addPendingToEngine({ { PendingRecordZoneChange::Kind::deleteRecord, id } });
    startSendTask();
}

void DictionaryCloudSync::uploadAll(const QList<DictionaryEntry> &entries)
{
    log(QStringLiteral("🔵 [CloudSync] Uploading all %1 entries").arg(entries.size()));
    for (const DictionaryEntry &entry : entries)
        queueSave(entry);
}

QCoro::Task<> DictionaryCloudSync::fetchChanges(QString triggeredBy)
{
    log(QStringLiteral("🔵 [CloudSync] fetchChanges(triggeredBy: ") + triggeredBy + QStringLiteral(") - starting fetch..."));
    const Clock::Duration started = Platform::clock().now();
    if (m_syncEngine) {
        FetchChangesOptions options;
        options.prioritizedZoneNames = { zoneName };
        try {
            QCoro::Task<> fetching = m_syncEngine->fetchChanges(options);
            co_await std::move(fetching);
        } catch (const std::exception &) {
            // The engine's did-fetch event carries the failure to the status.
        }
    }
    const double elapsed = Clock::toSeconds(Platform::clock().now() - started);
    log(QStringLiteral("🔵 [CloudSync] fetchChanges() - fetch completed in ") + QString::asprintf("%.2f", elapsed)
        + QStringLiteral("s"));
    log(QStringLiteral("🔵 [CloudSync] fetchChanges() - calling sendChanges()..."));
    if (m_syncEngine) {
        try {
            QCoro::Task<> sending = m_syncEngine->sendChanges(SendChangesOptions {});
            co_await std::move(sending);
        } catch (const std::exception &) {
        }
    }
    log(QStringLiteral("🔵 [CloudSync] fetchChanges() - sendChanges() completed"));
}

void DictionaryCloudSync::handleRemoteNotification()
{
    QPointer<DictionaryCloudSync> self(this);
    Async::spawn(QStringLiteral("dictionary push fetch"), [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> fetching = self->fetchChanges(QStringLiteral("PUSH_NOTIFICATION"));
        co_await std::move(fetching);
    });
}

// ---------------------------------------------------------------- forced refresh and count

QCoro::Task<> DictionaryCloudSync::forceRefreshFromCloud()
{
    log(QStringLiteral("🔵 [CloudSync] forceRefreshFromCloud() - starting full zone fetch..."));
    const Clock::Duration started = Platform::clock().now();
    RecordZoneChanges changes;
    try {
        QCoro::Task<RecordZoneChanges> reading = database().recordZoneChanges(zoneName);
        changes = co_await std::move(reading);
    } catch (const std::exception &error) {
        log(QStringLiteral("🔴 [CloudSync] forceRefreshFromCloud() failed: ") + errorText(error));
        co_return;
    }
    QList<DictionaryEntry> entries;
    for (const auto &[id, result] : std::as_const(changes.modificationResults)) {
        const auto *record = std::get_if<CloudRecord>(&result);
        if (!record || record->recordType() == zoneEpochRecordType)
            continue;
        if (const std::optional<DictionaryEntry> entry = entryFromRecord(*record)) {
            entries.append(*entry);
            log(QStringLiteral("🔵 [CloudSync] Force refresh found: ") + entry->expansion);
        }
    }
    const double elapsed = Clock::toSeconds(Platform::clock().now() - started);
    log(QStringLiteral("🟢 [CloudSync] forceRefreshFromCloud() - found %1 entries in ").arg(entries.size())
        + QString::asprintf("%.2f", elapsed) + QStringLiteral("s"));
    if (!entries.isEmpty() && onEntriesReceived && !onEntriesReceived(entries))
        notStored();
    if (m_syncEngine) {
        try {
            QCoro::Task<> sending = m_syncEngine->sendChanges(SendChangesOptions {});
            co_await std::move(sending);
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<int> DictionaryCloudSync::getCloudEntryCount()
{
    log(QStringLiteral("🔵 [CloudSync] getCloudEntryCount() - querying CloudKit..."));
    RecordZoneChanges changes;
    try {
        QCoro::Task<RecordZoneChanges> reading = database().recordZoneChanges(zoneName);
        changes = co_await std::move(reading);
    } catch (const std::exception &error) {
        log(QStringLiteral("🔴 [CloudSync] getCloudEntryCount() failed: ") + errorText(error));
        co_return 0;
    }
    int count = 0;
    for (const auto &[id, result] : std::as_const(changes.modificationResults)) {
        const auto *record = std::get_if<CloudRecord>(&result);
        if (record && record->recordType() == recordType)
            ++count;
    }
    log(QStringLiteral("🔵 [CloudSync] getCloudEntryCount() - found %1 entries in CloudKit").arg(count));
    co_return count;
}

// ---------------------------------------------------------------- deletions and zone reset

QSet<QUuid> DictionaryCloudSync::pendingDeleteIDs()
{
    QSet<QUuid> ids;
    for (const CloudRecordID &id : std::as_const(m_pendingRecordDeletes)) {
        if (const std::optional<QUuid> uuid = uuidFromRecordName(id.recordName))
            ids.insert(*uuid);
    }
    const QDateTime now = DictionaryEntry::currentDate();
    for (auto it = m_recentlyDeletedIDs.cbegin(); it != m_recentlyDeletedIDs.cend(); ++it) {
        if (it.value().msecsTo(now) < qint64(recentlyDeletedTTL * 1000))
            ids.insert(it.key());
    }
    const QDateTime later = DictionaryEntry::currentDate();
    m_recentlyDeletedIDs.removeIf([&later](const QHash<QUuid, QDateTime>::iterator &it) {
        return it.value().msecsTo(later) >= qint64(recentlyDeletedTTL * 1000);
    });
    return ids;
}

void DictionaryCloudSync::dropStoredState()
{
    // Read again only once an engine has stored a state of its own: a removal
    // the settings file refused must not start the next engine past changes
    // that were never merged here.
    m_storedStateDropped = true;
    defaults().removeValue(stateKey);
}

void DictionaryCloudSync::clearPersistedSyncState()
{
    dropStoredState();
    defaults().removeValue(zoneEpochKey);
    log(QStringLiteral("🔵 [CloudSync] Cleared persisted sync state and zone epoch"));
}

QCoro::Task<> DictionaryCloudSync::nukeAndReset()
{
    log(QStringLiteral("🔴 [CloudSync] NUCLEAR RESET: Deleting entire CloudKit zone..."));
    defaults().setBool(zoneResetPendingKey, true);
    log(QStringLiteral("🔵 [CloudSync] Stopping sync engine"));
    // A start or an earlier reset still running ends here; this reset takes over.
    endRun();
    m_syncEngine.reset();
    // A reset tried again keeps the error of the last try showing: until one
    // goes through, nothing is in step.
    if (!m_startFailed)
        setSyncStatus(SyncStatus::idle());

    const CancelToken run = m_run;
    // The records the user deleted are in the folder chosen now: the reset
    // empties that one, whatever folder is chosen while it runs.
    const std::shared_ptr<CloudDatabase> container = database().forCurrentContainer();
    try {
        std::optional<CloudError> failure;
        try {
            QCoro::Task<> deleting = container->deleteZone(zoneName);
            co_await std::move(deleting);
            throwIfEnded(run);
            log(QStringLiteral("🟢 [CloudSync] Zone deleted successfully"));
        } catch (const CloudError &error) {
            throwIfEnded(run);
            log(QStringLiteral("🔴 [CloudSync] Failed to delete zone: ") + error.localizedDescription());
            failure = error;
        }
        if (failure) {
            if (failure->code() != CloudError::zoneNotFound)
                throw *failure;
            log(QStringLiteral("🔵 [CloudSync] Zone didn't exist (already clean)"));
        }
        clearPersistedSyncState();

        QCoro::Task<> zone = createZone(*container);
        co_await std::move(zone);
        throwIfEnded(run);
        QCoro::Task<> subscribing = ensureZoneSubscription(*container);
        co_await std::move(subscribing);
        throwIfEnded(run);
        QCoro::Task<> epoch = createZoneEpochRecord(*container, run);
        co_await std::move(epoch);
    } catch (const CancellationError &) {
        // Ended by stop() or by a newer reset: the folder's state and this
        // object's are left to what comes next.
        log(QStringLiteral("🔵 [CloudSync] Zone reset stopped before it was done"));
        throw;
    } catch (const CloudError &error) {
        throwIfEnded(run);
        // The reset did not happen: it must not look like a synced dictionary.
        m_startFailed = true;
        setSyncStatus(SyncStatus::error(statusText(error)));
        throw;
    } catch (const std::exception &error) {
        throwIfEnded(run);
        m_startFailed = true;
        setSyncStatus(SyncStatus::error(errorText(error)));
        throw;
    }
    defaults().removeValue(zoneResetPendingKey);
    log(QStringLiteral("🟢 [CloudSync] Nuclear reset complete - zone is now empty and ready with new epoch"));
}

bool DictionaryCloudSync::zoneResetPending() const
{
    return defaults().boolValue(zoneResetPendingKey);
}

void DictionaryCloudSync::dropPendingZoneReset()
{
    if (!zoneResetPending())
        return;
    defaults().removeValue(zoneResetPendingKey);
    log(QStringLiteral("🔵 [CloudSync] Dropped the pending zone reset - the shared folder keeps its entries"));
}

QCoro::Task<> DictionaryCloudSync::ensureZoneSubscription(CloudDatabase &database)
{
    try {
        QCoro::Task<CloudSubscription> looking = database.subscription(subscriptionID);
        const CloudSubscription found = co_await std::move(looking);
        log(QStringLiteral("🔵 [CloudSync] Subscription already exists: dictionary-zone-subscription"));
        if (found.zoneName) {
            log(QStringLiteral("🔵 [CloudSync] Subscription zoneID: ") + *found.zoneName);
            log(QStringLiteral("🔵 [CloudSync] Subscription notificationInfo: ")
                + (found.hasNotificationInfo ? found.description() : QStringLiteral("nil")));
            if (found.hasNotificationInfo)
                log(QStringLiteral("🔵 [CloudSync] shouldSendContentAvailable: ")
                    + (found.shouldSendContentAvailable ? QStringLiteral("true") : QStringLiteral("false")));
        }
        co_return;
    } catch (const CloudError &error) {
        if (error.code() == CloudError::unknownItem)
            log(QStringLiteral("🔵 [CloudSync] Subscription not found - creating: dictionary-zone-subscription"));
        else
            log(QStringLiteral("🟡 [CloudSync] Error checking subscription: ") + error.localizedDescription()
                + QStringLiteral(" - will try to create"));
    }
    CloudSubscription subscription;
    subscription.subscriptionID = subscriptionID;
    subscription.zoneName = zoneName;
    subscription.hasNotificationInfo = true;
    subscription.shouldSendContentAvailable = true;
    try {
        QCoro::Task<> saving = database.saveSubscription(subscription);
        co_await std::move(saving);
        log(QStringLiteral("🟢 [CloudSync] Created subscription: dictionary-zone-subscription"));
        log(QStringLiteral("🟢 [CloudSync] Subscription details: ") + subscription.description());
    } catch (const CloudError &error) {
        if (error.code() == CloudError::serverRejectedRequest) {
            log(QStringLiteral("🔴 [CloudSync] Server rejected subscription - may already exist: ")
                + error.localizedDescription());
            co_return;
        }
        log(QStringLiteral("🔴 [CloudSync] Failed to create subscription: ") + error.localizedDescription());
        throw;
    }
}

QCoro::Task<> DictionaryCloudSync::createZoneEpochRecord(CloudDatabase &database, CancelToken run)
{
    const QString epoch = Json::uuidString(QUuid::createUuid());
    CloudRecord record(zoneEpochRecordType, CloudRecordID { zoneEpochRecordName, zoneName });
    record.setValue(QStringLiteral("epoch"), CloudValue(epoch));
    record.setValue(QStringLiteral("createdAt"), CloudValue(DictionaryEntry::currentDate()));
    try {
        QCoro::Task<CloudRecord> saving = database.saveRecord(record);
        co_await std::move(saving);
    } catch (const CloudError &error) {
        throwIfEnded(run);
        log(QStringLiteral("🔴 [CloudSync] Failed to create zone epoch record: ") + error.localizedDescription());
        throw;
    }
    // The epoch of a folder no longer in use would read, in the new one, as a
    // reset made elsewhere and empty this dictionary.
    throwIfEnded(run);
    defaults().setString(zoneEpochKey, epoch);
    log(QStringLiteral("🟢 [CloudSync] Created zone epoch record: ") + epoch);
}

// ---------------------------------------------------------------- outgoing batches

std::optional<RecordZoneChangeBatch> DictionaryCloudSync::nextRecordZoneChangeBatch(
    const SendChangesContext &context, SyncEngine &engine)
{
    QList<PendingRecordZoneChange> kept;
    for (const PendingRecordZoneChange &change : engine.state().pendingRecordZoneChanges()) {
        if (context.options.scope.contains(change.recordID))
            kept.append(change);
    }
    if (kept.isEmpty())
        return std::nullopt;
    RecordZoneChangeBatch batch;
    batch.atomicByZone = true;
    for (const PendingRecordZoneChange &change : std::as_const(kept)) {
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            batch.recordIDsToDelete.append(change.recordID);
            continue;
        }
        if (const auto server = m_pendingServerRecords.constFind(change.recordID);
            server != m_pendingServerRecords.cend()) {
            batch.recordsToSave.append(*server);
            m_pendingServerRecords.remove(change.recordID);
            log(QStringLiteral("🔵 [CloudSync] Using server record for ") + change.recordID.recordName);
            continue;
        }
        if (const auto pending = m_pendingRecordSaves.constFind(change.recordID);
            pending != m_pendingRecordSaves.cend()) {
            CloudRecord record(recordType, recordIDFor(pending->id));
            writeEntry(*pending, record);
            batch.recordsToSave.append(record);
        }
    }
    log(QStringLiteral("🔵 [CloudSync] Preparing batch: %1 saves, %2 deletes")
            .arg(batch.recordsToSave.size())
            .arg(batch.recordIDsToDelete.size()));
    return batch;
}

FetchChangesOptions DictionaryCloudSync::nextFetchChangesOptions(const FetchChangesContext &context, SyncEngine &engine)
{
    Q_UNUSED(engine);
    return context.options;
}

void DictionaryCloudSync::clearPendingChanges()
{
    const qsizetype saves = m_pendingRecordSaves.size();
    const qsizetype deletes = m_pendingRecordDeletes.size();
    m_pendingRecordSaves.clear();
    m_pendingRecordDeletes.clear();
    m_pendingServerRecords.clear();
    log(QStringLiteral("🔵 [CloudSync] Cleared pending changes: %1 saves, %2 deletes").arg(saves).arg(deletes));
}

// ---------------------------------------------------------------- engine events

void DictionaryCloudSync::handleEvent(const SyncEngineEvent &event, SyncEngine &engine)
{
    Q_UNUSED(engine);
    using Kind = SyncEngineEvent::Kind;
    switch (event.kind) {
    case Kind::stateUpdate:
        handleStateUpdate(event);
        return;
    case Kind::accountChange:
        handleAccountChange(event);
        return;
    case Kind::fetchedDatabaseChanges:
        handleFetchedDatabaseChanges(event);
        return;
    case Kind::fetchedRecordZoneChanges:
        handleFetchedRecordZoneChanges(event);
        return;
    case Kind::sentDatabaseChanges:
        for (const QString &zone : event.savedZones)
            log(QStringLiteral("🟢 [CloudSync] Zone saved: ") + zone);
        for (const SyncFailedZoneSave &failed : event.failedZoneSaves)
            log(QStringLiteral("🔴 [CloudSync] Zone save failed: ") + failed.zoneName + QStringLiteral(", error: ")
                + failed.error.localizedDescription());
        return;
    case Kind::sentRecordZoneChanges:
        handleSentRecordZoneChanges(event);
        return;
    case Kind::willFetchChanges:
        // What the store could not keep comes again with this fetch.
        m_notStored.reset();
        setSyncStatus(SyncStatus::syncing());
        log(QStringLiteral("🔵 [CloudSync] Will fetch changes"));
        return;
    case Kind::willFetchRecordZoneChanges:
        log(QStringLiteral("🔵 [CloudSync] Will fetch record zone changes"));
        return;
    case Kind::didFetchRecordZoneChanges:
        log(QStringLiteral("🔵 [CloudSync] Did fetch record zone changes"));
        return;
    case Kind::didFetchChanges:
    case Kind::didSendChanges: {
        const bool fetch = event.kind == Kind::didFetchChanges;
        // Changes the store could not keep: this computer is not in step,
        // whatever else went through.
        if (m_notStored) {
            setSyncStatus(SyncStatus::error(*m_notStored));
            log((fetch ? QStringLiteral("🔴 [CloudSync] Fetch changes failed: ")
                       : QStringLiteral("🔴 [CloudSync] Did send changes; fetched changes still wait to be stored: "))
                + *m_notStored);
            return;
        }
        if (event.error) {
            // A fetch or send that failed is no sync: the status says why, and
            // the last sync date stays where it was.
            setSyncStatus(SyncStatus::error(statusText(*event.error)));
            log((fetch ? QStringLiteral("🔴 [CloudSync] Fetch changes failed: ")
                       : QStringLiteral("🔴 [CloudSync] Send changes failed: "))
                + event.error->localizedDescription());
            return;
        }
        // Nor is it while a change the folder refused is still waiting.
        if (const std::optional<CloudError> refused = outstandingRefusal()) {
            setSyncStatus(SyncStatus::error(statusText(*refused)));
            log((fetch ? QStringLiteral(
                     "🟡 [CloudSync] Did fetch changes; a change the shared folder refused still waits: ")
                       : QStringLiteral("🔴 [CloudSync] Send changes failed: "))
                + refused->localizedDescription());
            return;
        }
        setSyncStatus(SyncStatus::idle());
        setLastSyncDate(DictionaryEntry::currentDate());
        log(fetch ? QStringLiteral("🟢 [CloudSync] Did fetch changes") : QStringLiteral("🟢 [CloudSync] Did send changes"));
        return;
    }
    case Kind::willSendChanges:
        setSyncStatus(SyncStatus::syncing());
        log(QStringLiteral("🔵 [CloudSync] Will send changes"));
        return;
    }
    log(QStringLiteral("🟡 [CloudSync] Unknown event: ") + event.description());
}

void DictionaryCloudSync::handleStateUpdate(const SyncEngineEvent &event)
{
    if (!defaults().setData(stateKey, event.stateSerialization)) {
        log(QStringLiteral("🔴 [CloudSync] Failed to persist state: the user defaults could not store it"));
        return;
    }
    m_storedStateDropped = false;
    log(QStringLiteral("🔵 [CloudSync] State persisted"));
}

void DictionaryCloudSync::handleAccountChange(const SyncEngineEvent &event)
{
    switch (event.accountChange) {
    case SyncAccountChangeType::signIn:
        log(QStringLiteral("🔵 [CloudSync] Account signed in"));
        return;
    case SyncAccountChangeType::signOut:
        log(QStringLiteral("🟡 [CloudSync] Account signed out"));
        setSyncStatus(SyncStatus::error(QStringLiteral("The shared folder is no longer available")));
        clearPendingChanges();
        return;
    case SyncAccountChangeType::switchAccounts:
        log(QStringLiteral("🟡 [CloudSync] Account switched - clearing all state"));
        clearPersistedSyncState();
        clearPendingChanges();
        return;
    }
    log(QStringLiteral("🟡 [CloudSync] Unknown account change"));
}

void DictionaryCloudSync::handleFetchedDatabaseChanges(const SyncEngineEvent &event)
{
    for (const SyncZoneDeletion &deletion : event.zoneDeletions) {
        QString reason;
        QString reasonLine;
        switch (deletion.reason) {
        case SyncZoneDeletionReason::deleted:
            reason = QStringLiteral("deleted");
            reasonLine = QStringLiteral("🔴 [CloudSync] Reason: Zone explicitly deleted (Delete All from another device)");
            break;
        case SyncZoneDeletionReason::purged:
            reason = QStringLiteral("purged");
            reasonLine = QStringLiteral("🔴 [CloudSync] Reason: User purged app data from iCloud settings");
            break;
        case SyncZoneDeletionReason::encryptedDataReset:
            reason = QStringLiteral("encryptedDataReset");
            reasonLine = QStringLiteral("🔴 [CloudSync] Reason: User reset encrypted data in iCloud settings");
            break;
        }
        log(QStringLiteral("🔴 [CloudSync] Zone deleted: ") + deletion.zoneName + QStringLiteral(", reason: ") + reason);
        if (deletion.zoneName != zoneName)
            continue;
        log(QStringLiteral("🔴 [CloudSync] OUR ZONE WAS DELETED by another device!"));
        log(reasonLine);
        log(QStringLiteral("🔴 [CloudSync] Notifying listener to delete all local entries..."));
        // The state goes only once the store is empty: kept, the deletion is
        // fetched again, and the zone epoch still tells a later start of the reset.
        if (onZoneNukedByRemote && !onZoneNukedByRemote()) {
            refuseFetched(deletion.zoneName);
            continue;
        }
        clearPersistedSyncState();
        // Changes queued for the deleted zone would bring back what the reset removed.
        clearPendingChanges();
    }
}

void DictionaryCloudSync::handleFetchedRecordZoneChanges(const SyncEngineEvent &event)
{
    // The zone epoch first: a reset elsewhere empties the dictionary before the
    // entries of this event arrive, so the entries that now fill the zone are
    // kept rather than dropped while the engine's token moves past them.
    for (const CloudRecord &record : event.modifications) {
        if (record.recordType() != zoneEpochRecordType)
            continue;
        log(QStringLiteral("🔵 [CloudSync] Received zone epoch record"));
        const std::optional<QString> remote = record.text(QStringLiteral("epoch"));
        if (!remote) {
            log(QStringLiteral("🟡 [CloudSync] Zone epoch record missing epoch value"));
            continue;
        }
        const std::optional<QString> local = defaults().string(zoneEpochKey);
        if (!local) {
            defaults().setString(zoneEpochKey, *remote);
            log(QStringLiteral("🔵 [CloudSync] Stored initial zone epoch: ") + *remote);
            continue;
        }
        if (*local == *remote)
            continue;
        log(QStringLiteral("🔴 [CloudSync] ZONE NUKE DETECTED! Local epoch: ") + *local
            + QStringLiteral(", Remote epoch: ") + *remote);
        log(QStringLiteral("🔴 [CloudSync] Another device deleted all data - clearing local entries"));
        // The new epoch is taken only once the store is empty: taken before, the
        // reset would not be seen again, and the zone's new entries would join
        // the old ones.
        if (onZoneNukedByRemote && !onZoneNukedByRemote()) {
            refuseFetched(record.recordID().zoneName);
            return;
        }
        defaults().setString(zoneEpochKey, *remote);
        dropStoredState();
        clearPendingChanges();
    }

    // A line per entry only for a batch the store keeps: a batch it refuses
    // comes again and again while the settings file takes no writes, and is
    // logged once per try, by the store.
    QStringList entryLines;
    QList<DictionaryEntry> received;
    for (const CloudRecord &record : event.modifications) {
        if (record.recordType() == zoneEpochRecordType)
            continue;
        if (const std::optional<DictionaryEntry> entry = entryFromRecord(record)) {
            received.append(*entry);
            entryLines.append(QStringLiteral("🔵 [CloudSync] Received entry: ") + entry->expansion);
        }
    }
    QList<QUuid> deleted;
    for (const SyncRecordDeletion &deletion : event.deletions) {
        const std::optional<QUuid> id = uuidFromRecordName(deletion.recordID.recordName);
        if (!id)
            continue;
        deleted.append(*id);
        entryLines.append(QStringLiteral("🔵 [CloudSync] Entry deleted from cloud: ") + Json::uuidString(*id));
    }
    if (received.isEmpty() && deleted.isEmpty())
        return;
    const QString instance = QStringLiteral("0x%1").arg(quintptr(this), 0, 16);
    log(QStringLiteral("🔵 [CloudSync] Instance ") + instance
        + QStringLiteral(": About to call onChangesReceived with %1 entries and %2 deletions, callback is ")
              .arg(received.size())
              .arg(deleted.size())
        + (onChangesReceived ? QStringLiteral("SET ✅") : QStringLiteral("NIL ❌")));
    // One batch, one write of the settings file.
    const bool kept = !onChangesReceived || onChangesReceived(received, deleted);
    if (kept) {
        for (const QString &line : std::as_const(entryLines))
            log(line);
    }
    log(QStringLiteral("🔵 [CloudSync] onChangesReceived callback completed"));
    if (!kept)
        refuseFetched(zoneOf(event, zoneName));
}

void DictionaryCloudSync::handleSentRecordZoneChanges(const SyncEngineEvent &event)
{
    // Server copies that win their conflict, stored together once all are known.
    QList<DictionaryEntry> taken;
    for (const CloudRecord &record : event.savedRecords) {
        const CloudRecordID id = record.recordID();
        m_conflictRetryCount.remove(id);
        m_refusedChanges.remove(id);
        log(QStringLiteral("🟢 [CloudSync] Record saved: ") + id.recordName);
        // An edit made while this version was being written is still to be
        // sent: only the version that was saved leaves the queue.
        const auto pending = m_pendingRecordSaves.constFind(id);
        if (pending == m_pendingRecordSaves.cend())
            continue;
        CloudRecord written = record;
        writeEntry(*pending, written);
        if (written.values() == record.values()) {
            m_pendingRecordSaves.remove(id);
            continue;
        }
        // Sent on the version just saved, with its change tag: a record made
        // anew would be refused as a conflict with this very version.
        m_pendingServerRecords.insert(id, written);
        addPendingToEngine({ { PendingRecordZoneChange::Kind::saveRecord, id } });
        log(QStringLiteral("🔵 [CloudSync] Re-queued save for ") + id.recordName
            + QStringLiteral(" (changed while sending)"));
    }
    for (const CloudRecordID &id : event.deletedRecordIDs) {
        m_pendingRecordDeletes.remove(id);
        m_refusedChanges.remove(id);
        log(QStringLiteral("🟢 [CloudSync] Record deleted: ") + id.recordName);
    }
    for (const SyncFailedRecordSave &failed : event.failedRecordSaves) {
        const CloudRecordID id = failed.record.recordID();
        const QString name = id.recordName;
        log(QStringLiteral("🔴 [CloudSync] Failed to save record ") + name + QStringLiteral(": ")
            + failed.error.localizedDescription());
        const auto pending = m_pendingRecordSaves.constFind(id);
        if (failed.error.code() == CloudError::serverRecordChanged) {
            if (!failed.error.serverRecord() || pending == m_pendingRecordSaves.cend())
                continue;
            const DictionaryEntry entry = *pending;
            // The newer edit wins, wherever it was made: a server copy as new as
            // the pending entry or newer is taken instead of being overwritten
            // by an older edit.
            const std::optional<DictionaryEntry> server = entryFromRecord(*failed.error.serverRecord());
            if (server && server->modifiedAt >= entry.modifiedAt) {
                m_pendingRecordSaves.remove(id);
                m_conflictRetryCount.remove(id);
                m_pendingServerRecords.remove(id);
                log(QStringLiteral("🔵 [CloudSync] Server copy of ") + name
                    + QStringLiteral(" is as new or newer - taking it instead of the pending save"));
                taken.append(*server);
                continue;
            }
            const int retries = m_conflictRetryCount.value(id, 0);
            if (retries >= maxConflictRetries) {
                log(QStringLiteral("🔴 [CloudSync] Max retries (%1) reached for ").arg(maxConflictRetries) + name
                    + QStringLiteral(" - abandoning save"));
                m_pendingRecordSaves.remove(id);
                m_conflictRetryCount.remove(id);
                continue;
            }
            m_conflictRetryCount.insert(id, retries + 1);
            log(QStringLiteral("🟡 [CloudSync] Conflict for ") + name
                + QStringLiteral(" - retry %1/%2").arg(retries + 1).arg(maxConflictRetries));
            CloudRecord merged = *failed.error.serverRecord();
            writeEntry(entry, merged);
            m_pendingServerRecords.insert(id, merged);
            addPendingToEngine({ { PendingRecordZoneChange::Kind::saveRecord, id } });
            log(QStringLiteral("🔵 [CloudSync] Re-queued save for ") + name + QStringLiteral(" with server record"));
            continue;
        }
        if (failed.error.code() == CloudError::batchRequestFailed && pending != m_pendingRecordSaves.cend()) {
            // A merged server copy that failed only with its batch is kept for the
            // next try: built anew without the server's tag it would conflict
            // again, and records of one batch would keep failing each other until
            // every retry is spent.
            if (!failed.record.changeTag().isEmpty() && !m_pendingServerRecords.contains(id)) {
                CloudRecord copy = failed.record;
                writeEntry(*pending, copy);
                m_pendingServerRecords.insert(id, copy);
            }
            addPendingToEngine({ { PendingRecordZoneChange::Kind::saveRecord, id } });
            log(QStringLiteral("🔵 [CloudSync] Re-queued save for ") + name + QStringLiteral(" (batch failure)"));
            continue;
        }
        if (failed.error.code() == CloudError::batchRequestFailed || pending == m_pendingRecordSaves.cend())
            continue;
        // Refused by the folder (it could not be written, the zone is not
        // there, it is too large): the entry is not in the folder, so it stays
        // pending and the status says so until it is.
        m_refusedChanges.insert(id, failed.error);
        if (refusedForGood(failed.error)) {
            log(QStringLiteral("🔴 [CloudSync] Holding save for ") + name
                + QStringLiteral(" - the shared folder cannot take it as it is"));
            continue;
        }
        addPendingToEngine({ { PendingRecordZoneChange::Kind::saveRecord, id } });
        log(QStringLiteral("🔵 [CloudSync] Re-queued save for ") + name + QStringLiteral(" (refused by the folder)"));
    }
    // Not kept, a taken copy is still one this computer has not fetched: the
    // next fetch brings it again.
    if (!taken.isEmpty() && onEntriesReceived && !onEntriesReceived(taken))
        notStored();
    for (const SyncFailedRecordDelete &failed : event.failedRecordDeletes) {
        const QString name = failed.recordID.recordName;
        log(QStringLiteral("🔴 [CloudSync] Failed to delete record ") + name + QStringLiteral(": ")
            + failed.error.localizedDescription());
        // A record that is already gone is deleted; any other failure is tried
        // again, so a delete is never silently lost.
        if (failed.error.code() == CloudError::unknownItem || failed.error.code() == CloudError::zoneNotFound) {
            m_pendingRecordDeletes.remove(failed.recordID);
            log(QStringLiteral("🟢 [CloudSync] Record deleted: ") + name);
            continue;
        }
        if (!m_pendingRecordDeletes.contains(failed.recordID))
            continue;
        if (failed.error.code() != CloudError::batchRequestFailed)
            m_refusedChanges.insert(failed.recordID, failed.error);
        if (refusedForGood(failed.error)) {
            log(QStringLiteral("🔴 [CloudSync] Holding delete for ") + name
                + QStringLiteral(" - the shared folder cannot take it as it is"));
            continue;
        }
        addPendingToEngine({ { PendingRecordZoneChange::Kind::deleteRecord, failed.recordID } });
        log(QStringLiteral("🔵 [CloudSync] Re-queued delete for ") + name);
    }
}

void DictionaryCloudSync::notStored()
{
    const QString why = DictionaryServiceError(DictionaryServiceError::notSaved).localizedDescription();
    m_notStored = why;
    setSyncStatus(SyncStatus::error(why));
    log(QStringLiteral("🔴 [CloudSync] Changes from the shared folder were not stored: ") + why);
}

void DictionaryCloudSync::refuseFetched(const QString &zone)
{
    notStored();
    if (m_syncEngine)
        m_syncEngine->refuseFetchedChanges(zone, CloudError(CloudError::internalError, *m_notStored));
}

std::optional<CloudError> DictionaryCloudSync::outstandingRefusal()
{
    // A refused change that is no longer pending (deleted, cleared, taken
    // over by a newer copy) holds nothing up.
    m_refusedChanges.removeIf([this](const QHash<CloudRecordID, CloudError>::iterator &it) {
        return !m_pendingRecordSaves.contains(it.key()) && !m_pendingRecordDeletes.contains(it.key());
    });
    if (m_refusedChanges.isEmpty())
        return std::nullopt;
    // The same one each time, whatever the order of the map.
    auto shown = m_refusedChanges.cbegin();
    for (auto it = m_refusedChanges.cbegin(); it != m_refusedChanges.cend(); ++it) {
        if (it.key().recordName < shown.key().recordName)
            shown = it;
    }
    return shown.value();
}
