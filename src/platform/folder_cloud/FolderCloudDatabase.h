#pragma once

#include "platform/CloudDatabase.h"
#include "platform/folder_cloud/FolderCloudStore.h"

#include <functional>
#include <memory>

class UserDefaults;

// The private cloud database as a container folder that a file-sync tool may
// carry between machines (see FolderCloudStore for the rules that make that
// safe). Main thread; the file work runs on worker threads.
class FolderCloudDatabase final : public CloudDatabase
{
public:
    using SiteProvider = std::function<FolderCloudSite()>;

    static inline const QString containerPathKey = QStringLiteral("cloudContainerPath");
    static inline const QString installationIDKey = QStringLiteral("cloudInstallationID");
    static inline const QString installationMachineKey = QStringLiteral("cloudInstallationMachineID");

    // The folder named under "cloudContainerPath" in the user defaults, else the
    // default folder in the application data; this installation's id from the
    // defaults, made again when the machine id changes. Read at every operation.
    FolderCloudDatabase();
    explicit FolderCloudDatabase(SiteProvider site);
    // Over `store`, shared with other databases of this installation: one lock
    // and one clock of change tags for all of them.
    FolderCloudDatabase(SiteProvider site, std::shared_ptr<FolderCloudStore> store);

    static FolderCloudSite defaultSite();
    // The same from `defaults` instead of the platform's.
    static FolderCloudSite siteFrom(UserDefaults &defaults);
    static QString defaultContainerPath();
    FolderCloudSite site() const { return m_site(); }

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
    // The folder chosen now, read once.
    std::shared_ptr<CloudDatabase> forCurrentContainer() override;

private:
    SiteProvider m_site;
    std::shared_ptr<FolderCloudStore> m_store;
};
