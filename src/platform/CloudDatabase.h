#pragma once

#include "platform/CloudError.h"
#include "platform/CloudRecord.h"
#include "platform/SyncEngine.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

enum class CloudAccountStatus {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// Asks for a push when a zone changes.
struct CloudSubscription
{
    QString subscriptionID;
    std::optional<QString> zoneName; // a record-zone subscription when set
    bool hasNotificationInfo = false;
    bool shouldSendContentAvailable = false;

    QString description() const;
};

// The zone read from its beginning: for every record either its current version
// or the error that kept it from being read.
struct RecordZoneChanges
{
    QList<std::pair<CloudRecordID, std::variant<CloudRecord, CloudError>>> modificationResults;
};

// The user's private cloud database: zones, records, subscriptions and the sync
// engine that keeps a zone in step. Main thread; every operation throws
// CloudError when it fails.
class CloudDatabase
{
public:
    virtual ~CloudDatabase() = default;

    virtual QCoro::Task<CloudAccountStatus> accountStatus() = 0;

    // serverRecordChanged when the zone already exists.
    virtual QCoro::Task<> saveZone(QString zoneName) = 0;
    // zoneNotFound when there is none.
    virtual QCoro::Task<> deleteZone(QString zoneName) = 0;

    // unknownItem when there is none.
    virtual QCoro::Task<CloudSubscription> subscription(QString subscriptionID) = 0;
    virtual QCoro::Task<> saveSubscription(CloudSubscription subscription) = 0;
    // unknownItem when there is none.
    virtual QCoro::Task<> deleteSubscription(QString subscriptionID) = 0;
    virtual QCoro::Task<QList<CloudSubscription>> allSubscriptions() = 0;

    // A plain save: serverRecordChanged (with the stored version) when the record
    // exists and `record` was not read from its current version.
    virtual QCoro::Task<CloudRecord> saveRecord(CloudRecord record) = 0;
    // zoneNotFound when the zone does not exist.
    virtual QCoro::Task<RecordZoneChanges> recordZoneChanges(QString zoneName) = 0;

    virtual std::unique_ptr<SyncEngine> makeSyncEngine(SyncEngineConfiguration configuration) = 0;

    // The database of the container in use now. It stays there when another
    // container is chosen later, so work that takes several steps (a zone
    // reset, a start and the engine it makes) ends where it began.
    virtual std::shared_ptr<CloudDatabase> forCurrentContainer() = 0;
};
