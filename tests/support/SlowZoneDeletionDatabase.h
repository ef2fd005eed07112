#pragma once

#include "platform/CloudDatabase.h"
#include "support/TestGate.h"

#include <memory>

// A cloud database as a slow share makes it: every call goes to the database
// it wraps, and a zone deletion, while deletions are held, answers only when
// the test opens the gate. The deletion itself is asked for at once, in the
// container in use at the call, as the real one does it; only its answer is late.
class SlowZoneDeletionDatabase final : public CloudDatabase
{
public:
    struct Control
    {
        bool holdZoneDeletions = false;
        int waiting = 0; // zone deletions whose answer is held now
        TestGate gate;   // open() lets every held answer through
    };

    explicit SlowZoneDeletionDatabase(
        std::shared_ptr<CloudDatabase> inner, std::shared_ptr<Control> control = std::make_shared<Control>());

    Control &control() { return *m_control; }

    QCoro::Task<CloudAccountStatus> accountStatus() override { return m_inner->accountStatus(); }
    QCoro::Task<> saveZone(QString zoneName) override { return m_inner->saveZone(zoneName); }
    QCoro::Task<> deleteZone(QString zoneName) override;
    QCoro::Task<CloudSubscription> subscription(QString subscriptionID) override
    {
        return m_inner->subscription(subscriptionID);
    }
    QCoro::Task<> saveSubscription(CloudSubscription subscription) override
    {
        return m_inner->saveSubscription(subscription);
    }
    QCoro::Task<> deleteSubscription(QString subscriptionID) override
    {
        return m_inner->deleteSubscription(subscriptionID);
    }
    QCoro::Task<QList<CloudSubscription>> allSubscriptions() override { return m_inner->allSubscriptions(); }
    QCoro::Task<CloudRecord> saveRecord(CloudRecord record) override { return m_inner->saveRecord(record); }
    QCoro::Task<RecordZoneChanges> recordZoneChanges(QString zoneName) override
    {
        return m_inner->recordZoneChanges(zoneName);
    }
    std::unique_ptr<SyncEngine> makeSyncEngine(SyncEngineConfiguration configuration) override
    {
        return m_inner->makeSyncEngine(std::move(configuration));
    }
    // The wrapped database's, equally slow (one control for both).
    std::shared_ptr<CloudDatabase> forCurrentContainer() override
    {
        return std::make_shared<SlowZoneDeletionDatabase>(m_inner->forCurrentContainer(), m_control);
    }

private:
    std::shared_ptr<CloudDatabase> m_inner;
    std::shared_ptr<Control> m_control;
};
