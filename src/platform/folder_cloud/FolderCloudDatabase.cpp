/*
 * Puts the asynchronous CloudDatabase interface over a FolderCloudStore. Each operation asks the
 * site provider for the container folder and installation ID, copies the site and the shared store
 * into a lambda, and awaits that lambda through runInBackground, so the file work stays off the
 * main thread. siteFrom picks the folder and keeps an installation ID tied to this machine in the
 * user defaults; engines and snapshot databases share the same store.
 */
#include "platform/folder_cloud/FolderCloudDatabase.h"

#include "platform/AppPaths.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/folder_cloud/FolderSyncEngine.h"
#include "platform/BackgroundCall.h"

#include <QRandomGenerator>
#include <QSysInfo>

// The default provider is called at every operation, so a change of the folder setting takes
// effect without a new database.
FolderCloudDatabase::FolderCloudDatabase()
    : FolderCloudDatabase(&FolderCloudDatabase::defaultSite)
{
}

FolderCloudDatabase::FolderCloudDatabase(SiteProvider site)
    : FolderCloudDatabase(std::move(site), std::make_shared<FolderCloudStore>())
{
}

FolderCloudDatabase::FolderCloudDatabase(SiteProvider site, std::shared_ptr<FolderCloudStore> store)
    : m_site(std::move(site))
    , m_store(std::move(store))
{
}

QString FolderCloudDatabase::defaultContainerPath()
{
    return AppPaths::applicationSupport() + QStringLiteral("/CloudContainer");
}

FolderCloudSite FolderCloudDatabase::defaultSite()
{
    return siteFrom(Platform::userDefaults());
}

FolderCloudSite FolderCloudDatabase::siteFrom(UserDefaults &defaults)
{
    FolderCloudSite site;
    const QString configured = defaults.string(containerPathKey).value_or(QString());
    // An empty setting counts as none, and only the unconfigured default folder is later created
    // by the store's accountStatus when it is missing.
    site.configured = !configured.isEmpty();
    site.containerPath = site.configured ? configured : defaultContainerPath();

    // Not the keychain's device id: two installations on one desktop share the
    // keychain, and they must never write the same file.
    const QString machine = QString::fromLatin1(QSysInfo::machineUniqueId().toHex());
    const std::optional<QString> stored = defaults.string(installationIDKey);
    // A stored ID is reused only when it is well formed and was saved on this machine; defaults
    // carried to another machine therefore get a fresh ID there.
    if (stored && FolderCloudStore::isValidInstallationID(*stored)
        && defaults.string(installationMachineKey).value_or(QString()) == machine) {
        site.installationID = *stored;
        return site;
    }
    const quint64 random = QRandomGenerator::system()->generate64();
    // The 64 random bits become 16 lowercase hex digits, zero padded: 0x2a gives 000000000000002a,
    // the form isValidInstallationID accepts.
    site.installationID = QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0'));
    // The write results are not checked; if either is not stored, the next call finds no matching
    // pair and draws another ID.
    defaults.setString(installationIDKey, site.installationID);
    defaults.setString(installationMachineKey, machine);
    return site;
}

QCoro::Task<CloudAccountStatus> FolderCloudDatabase::accountStatus()
{
    // The store pointer and the site are copied before the first suspension, so the worker's
    // lambda owns its own copies of both.
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<CloudAccountStatus> work = runInBackground([store, site]() { return store->accountStatus(site); });
    co_return co_await std::move(work);
}

QCoro::Task<> FolderCloudDatabase::saveZone(QString zoneName)
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<> work = runInBackground([store, site, zoneName]() { store->saveZone(site, zoneName); });
    co_await std::move(work);
}

QCoro::Task<> FolderCloudDatabase::deleteZone(QString zoneName)
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<> work = runInBackground([store, site, zoneName]() { store->deleteZone(site, zoneName); });
    co_await std::move(work);
}

QCoro::Task<CloudSubscription> FolderCloudDatabase::subscription(QString subscriptionID)
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<CloudSubscription> work
        = runInBackground([store, site, subscriptionID]() { return store->subscription(site, subscriptionID); });
    co_return co_await std::move(work);
}

QCoro::Task<> FolderCloudDatabase::saveSubscription(CloudSubscription subscription)
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<> work
        = runInBackground([store, site, subscription]() { store->saveSubscription(site, subscription); });
    co_await std::move(work);
}

QCoro::Task<> FolderCloudDatabase::deleteSubscription(QString subscriptionID)
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<> work
        = runInBackground([store, site, subscriptionID]() { store->deleteSubscription(site, subscriptionID); });
    co_await std::move(work);
}

QCoro::Task<QList<CloudSubscription>> FolderCloudDatabase::allSubscriptions()
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<QList<CloudSubscription>> work
        = runInBackground([store, site]() { return store->allSubscriptions(site); });
    co_return co_await std::move(work);
}

QCoro::Task<CloudRecord> FolderCloudDatabase::saveRecord(CloudRecord record)
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<CloudRecord> work = runInBackground([store, site, record]() { return store->saveRecord(site, record); });
    co_return co_await std::move(work);
}

QCoro::Task<RecordZoneChanges> FolderCloudDatabase::recordZoneChanges(QString zoneName)
{
    auto store = m_store;
    const FolderCloudSite site = m_site();
    QCoro::Task<RecordZoneChanges> work
        = runInBackground([store, site, zoneName]() { return store->readZone(site, zoneName); });
    co_return co_await std::move(work);
}

std::unique_ptr<SyncEngine> FolderCloudDatabase::makeSyncEngine(SyncEngineConfiguration configuration)
{
    // The engine receives the provider itself, not one site, so it follows the same setting as
    // this database.
    return std::make_unique<FolderSyncEngine>(m_store, m_site, std::move(configuration));
}

std::shared_ptr<CloudDatabase> FolderCloudDatabase::forCurrentContainer()
{
    // The site is read once here and returned by a constant provider, while the store stays
    // shared, keeping one lock and one tag clock across both databases.
    const FolderCloudSite site = m_site();
    return std::make_shared<FolderCloudDatabase>([site]() { return site; }, m_store);
}
