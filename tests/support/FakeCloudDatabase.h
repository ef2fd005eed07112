#pragma once

#include "platform/CloudDatabase.h"
#include "platform/SyncEngine.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FakeSyncEngine;

// A cloud database that answers from scripted values, one event-loop turn
// later (never inside the call), and records what it was asked. Errors set on
// it are thrown by the next matching call.
class FakeCloudDatabase final : public CloudDatabase, public std::enable_shared_from_this<FakeCloudDatabase>
{
public:
    ~FakeCloudDatabase() override;

    QCoro::Task<CloudAccountStatus> accountStatus() override;
    QCoro::Task<> saveZone(QString zoneName) override;
    QCoro::Task<> deleteZone(QString zoneName) override;
    QCoro::Task<CloudSubscription> subscription(QString subscriptionID) override;
    QCoro::Task<> saveSubscription(CloudSubscription subscription) override;
    QCoro::Task<> deleteSubscription(QString subscriptionID) override;
    QCoro::Task<QList<CloudSubscription>> allSubscriptions() override;
    QCoro::Task<CloudRecord> saveRecord(CloudRecord record) override;
    QCoro::Task<RecordZoneChanges> recordZoneChanges(QString zoneName) override;
    std::unique_ptr<SyncEngine> makeSyncEngine(SyncEngineConfiguration configuration) override;
    // One container only: itself (made with make_shared, as every test does).
    std::shared_ptr<CloudDatabase> forCurrentContainer() override { return shared_from_this(); }

    // Control surface.
    CloudAccountStatus status = CloudAccountStatus::available;
    std::optional<CloudError> accountStatusError;
    bool zoneExists = false;
    std::optional<CloudError> zoneSaveError;   // else: 14 when the zone exists
    std::optional<CloudError> zoneDeleteError; // else: 26 when it does not
    std::optional<CloudError> subscriptionSaveError;
    std::optional<CloudError> recordSaveError;
    std::optional<CloudError> zoneReadError;
    QList<CloudSubscription> subscriptions;
    RecordZoneChanges zoneContents;
    QList<CloudRecord> savedRecords;
    QStringList calls;

    FakeSyncEngine *engine() const { return m_engine; }
    int enginesMade() const { return m_enginesMade; }
    std::optional<QByteArray> lastEngineState() const { return m_lastEngineState; }

private:
    friend class FakeSyncEngine;
    FakeSyncEngine *m_engine = nullptr;
    int m_enginesMade = 0;
    std::optional<QByteArray> m_lastEngineState;
};

// An engine that does nothing on its own: tests deliver events to its delegate
// themselves. An explicit send asks the delegate for a batch (as the real
// engine does) and keeps it in `batches`.
class FakeSyncEngine final : public SyncEngine
{
public:
    FakeSyncEngine(FakeCloudDatabase *database, SyncEngineConfiguration configuration);
    ~FakeSyncEngine() override;

    SyncEngineState &state() override { return m_state; }
    QCoro::Task<> fetchChanges(FetchChangesOptions options) override;
    QCoro::Task<> sendChanges(SendChangesOptions options) override;
    // Tests deliver the events themselves: every refusal is kept in `refusals`.
    void refuseFetchedChanges(const QString &zoneName, const CloudError &error) override;

    // Control surface.
    void deliver(const SyncEngineEvent &event);
    QList<std::pair<QString, CloudError>> refusals;
    std::optional<CloudError> fetchError;
    std::optional<CloudError> sendError;
    int fetches = 0;
    int sends = 0;
    QList<FetchChangesOptions> fetchOptions;
    QList<RecordZoneChangeBatch> batches;
    SyncEngineDelegate *delegate() const { return m_delegate; }

private:
    friend class FakeCloudDatabase;
    FakeCloudDatabase *m_database;
    SyncEngineDelegate *m_delegate;
    SyncEngineState m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
