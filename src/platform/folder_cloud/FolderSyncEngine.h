#pragma once

#include "platform/SyncEngine.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"

#include <memory>

// The sync engine over the container folder. Its change token is, per zone,
// the generation it follows and the change tags it has delivered (its own
// saves included, so they are not echoed back). Changes made elsewhere are
// noticed by a watcher on the zone folders (debounced) and by a poll, since
// watchers miss writes that arrive over network mounts. Operations run one at
// a time; events reach the delegate as SyncEngine.h promises.
class FolderSyncEngine final : public SyncEngine
{
public:
    static constexpr double watcherDebounceSeconds = 1.0;
    static constexpr double pollSeconds = 60.0;
    static constexpr double sendDelaySeconds = 1.0;
    // After a failed fetch or send (the folder unreachable), the next try.
    static constexpr double failureRetrySeconds = 5.0;
    // After a fetch whose changes the delegate could not keep (its own store
    // refused them): the first wait for the next try, doubled after each
    // refusal in a row up to the longest. The engine's other reasons to fetch
    // (the poll, a change in the folder) wait for it: a fetch sooner would
    // only bring the same changes to the same refusal. A fetch whose changes
    // are kept starts the count again.
    static constexpr double refusalRetrySeconds = 5.0;
    static constexpr double longestRefusalRetrySeconds = 300.0;
    // Modifications per fetched-changes event.
    static constexpr int fetchBatchSize = 200;

    FolderSyncEngine(std::shared_ptr<FolderCloudStore> store, FolderCloudDatabase::SiteProvider site,
        SyncEngineConfiguration configuration);
    ~FolderSyncEngine() override;
    FolderSyncEngine(const FolderSyncEngine &) = delete;
    FolderSyncEngine &operator=(const FolderSyncEngine &) = delete;

    SyncEngineState &state() override;
    QCoro::Task<> fetchChanges(FetchChangesOptions options) override;
    QCoro::Task<> sendChanges(SendChangesOptions options) override;
    void refuseFetchedChanges(const QString &zoneName, const CloudError &error) override;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
