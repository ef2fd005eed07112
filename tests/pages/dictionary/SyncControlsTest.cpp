/*
 * Checks the page's sync controls on top of DictionaryPageFixture, whose cloud database fields
 * (zone contents, read error, account status) each test sets before turning sync on. The helpers
 * seed cloud records, find the status group and trigger the sync toggle. The toggle helper drains
 * events so that alerts and state changes are in place before the checks. The tests cover the
 * sync-mode alert and its counts, how a failure is shown, the state during a refresh, the Delete
 * All undo window, and the folder chooser shown when no folder is stored.
 */
#include "DictionaryPageFixture.h"

#include "pages/dictionary/DictionarySyncStatusGroup.h"
#include "platform/JsonCoding.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"

#include <QDir>
#include <QFileDialog>
#include <QToolButton>

namespace {

class SyncControlsTest : public DictionaryPageFixture
{
protected:
    // `count` dictionary records in the cloud zone.
    void putInCloud(int count)
    {
        // Each record is written the way sync writes an entry, under the record ID that sync
        // derives from the entry's id. It is appended to the zone's modification results, so count
        // records named cloud0, cloud1 and so on can be found afterwards.
        for (int i = 0; i < count; ++i) {
            DictionaryEntry entry = word(QStringLiteral("cloud%1").arg(i));
            CloudRecord record(DictionaryCloudSync::recordType, sync.recordIDFor(entry.id));
            DictionaryCloudSync::writeEntry(entry, record);
            database->zoneContents.modificationResults.append({ record.recordID(), record });
        }
    }

    DictionarySyncStatusGroup *statusGroup() const
    {
        return find<DictionarySyncStatusGroup>(QStringLiteral("syncStatusGroup"));
    }

    void toggle()
    {
        action(QStringLiteral("syncToggleAction"))->trigger();
        // Draining events lets a queued alert or chooser open before the test looks for it.
        drainEvents();
    }
};

TEST_F(SyncControlsTest, AnEmptyDictionaryTurnsSyncOnAtOnceAndShowsItsState)
{
    EXPECT_EQ(action(QStringLiteral("syncToggleAction"))->text(), QStringLiteral("Turn Sync On"));
    toggle();
    EXPECT_TRUE(store.iCloudSyncEnabled());
    // An empty dictionary leaves nothing to choose, so no alert is shown.
    EXPECT_EQ(page->findChild<QMessageBox *>(QStringLiteral("syncModeAlert")), nullptr) << "nothing to choose";
    EXPECT_TRUE(statusGroup()->isVisible());
    EXPECT_EQ(action(QStringLiteral("syncToggleAction"))->text(), QStringLiteral("Turn Sync Off"));
    EXPECT_TRUE(action(QStringLiteral("forceSyncAction"))->isEnabled());
    // The status reads Synced only once the sync has started, so the test waits for that before
    // checking the text.
    waitForSyncStart();
    EXPECT_EQ(find<QLabel>(QStringLiteral("syncStatusText"))->text(), QStringLiteral("Synced"));
    EXPECT_FALSE(statusGroup()->showsFailure());

    toggle();
    EXPECT_FALSE(store.iCloudSyncEnabled());
    EXPECT_FALSE(statusGroup()->isVisible());
    EXPECT_FALSE(action(QStringLiteral("forceSyncAction"))->isEnabled());
}

TEST_F(SyncControlsTest, WithLocalEntriesTheUserChoosesAfterSeeingBothCounts)
{
    for (int i = 0; i < 5; ++i)
        add(word(QStringLiteral("local%1").arg(i)));
    putInCloud(12);

    toggle();
    const QString message = alertDetail(QStringLiteral("syncModeAlert"));
    EXPECT_EQ(message, DictionaryView::syncModeAlertMessage(5, 12));
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("\nYou have 5 entries on this device.\nThe shared folder has 12 entries.")));
    // The local count appears with spaces around it three times in the message; the match on " 5 "
    // checks that count.
    EXPECT_EQ(message.count(QStringLiteral(" 5 ")), 3);
    EXPECT_FALSE(store.iCloudSyncEnabled()) << "nothing changes until the user chooses";
    // Cancel leaves sync off and keeps all five local entries.
    answer(QStringLiteral("syncModeAlert"), QStringLiteral("syncCancelButton"));
    EXPECT_FALSE(store.iCloudSyncEnabled());
    EXPECT_EQ(store.entries().size(), 5);

    toggle();
    answer(QStringLiteral("syncModeAlert"), QStringLiteral("syncMergeButton"));
    EXPECT_TRUE(store.iCloudSyncEnabled());
    waitForSyncStart();
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Dictionary] Enabling iCloud sync with mode: merge")));
    // Sync is turned off again so that the next toggle shows the alert once more, this time for
    // the replace choice.
    toggle();

    // Clearing the log makes sure the replaceLocal line found next comes from the second enable
    // only.
    log.clear();
    toggle();
    answer(QStringLiteral("syncModeAlert"), QStringLiteral("syncReplaceButton"));
    waitForSyncStart();
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Dictionary] Enabling iCloud sync with mode: replaceLocal")));
    EXPECT_TRUE(waitUntil([&]() { return store.entries().isEmpty(); }));
}

TEST_F(SyncControlsTest, AFailedCountStillAsksWithZeroInTheCloud)
{
    for (int i = 0; i < 3; ++i)
        add(word(QStringLiteral("local%1").arg(i)));
    // Reading the zone fails as offline, yet the alert still appears, with zero as the cloud
    // count.
    database->zoneReadError = CloudError(CloudError::networkUnavailable, QStringLiteral("offline"));
    toggle();
    EXPECT_EQ(alertDetail(QStringLiteral("syncModeAlert")), DictionaryView::syncModeAlertMessage(3, 0));
}

TEST_F(SyncControlsTest, AStartThatFailsIsShownAsAFailureNotAsSynced)
{
    // Without an account, starting sync fails.
    database->status = CloudAccountStatus::noAccount;
    toggle();
    waitForSyncStart();
    ASSERT_TRUE(waitUntil([&]() { return statusGroup()->showsFailure(); }));
    EXPECT_TRUE(statusGroup()->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("syncStatusText"))->text(), QStringLiteral("Sync failed"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("syncStatus"))->toolTip().isEmpty());
    // The tooltip is exactly the store's status message.
    EXPECT_EQ(find<QWidget>(QStringLiteral("syncStatus"))->toolTip(), store.syncStatus().message());

    // A page opened later shows the same.
    makePage();
    // A page built by makePage on the same store must show the failed state straight away.
    EXPECT_EQ(find<QLabel>(QStringLiteral("syncStatusText"))->text(), QStringLiteral("Sync failed"));
}

TEST_F(SyncControlsTest, ARefreshShowsSyncingUntilItReturns)
{
    toggle();
    waitForSyncStart();
    // These records are added after sync has started, so only the refresh can bring them in.
    putInCloud(2);
    auto *refresh = find<QToolButton>(QStringLiteral("refreshButton"));
    refresh->click();
    // Right after the click, before any events run, the page already reports syncing and has
    // disabled the refresh button.
    EXPECT_TRUE(page->isSyncing());
    EXPECT_EQ(find<QLabel>(QStringLiteral("syncStatusText"))->text(), QStringLiteral("Syncing..."));
    EXPECT_FALSE(refresh->isEnabled());
    ASSERT_TRUE(waitUntil([&]() { return !page->isSyncing(); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("syncStatusText"))->text(), QStringLiteral("Synced"));
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(store.entries().size(), 2) << "the cloud's entries came in";

    // A refresh still running when the page goes away ends without it.
    action(QStringLiteral("forceSyncAction"))->trigger();
    // The page is destroyed while the forced sync may still be running. Draining events afterwards
    // lets that sync finish with no page left.
    page.reset();
    drainEvents();
}

TEST_F(SyncControlsTest, ASecondDeleteAllCommitsTheFirstBatchAtOnce)
{
    toggle();
    waitForSyncStart();
    const DictionaryEntry a = add(word(QStringLiteral("alpha")));
    const DictionaryEntry b = add(word(QStringLiteral("beta")));
    page->deleteAllEntries();
    // The first batch is still inside its undo window, so sync has nothing queued for deletion
    // yet.
    EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty()) << "nothing leaves before the undo window ends";
    const DictionaryEntry c = add(word(QStringLiteral("gamma")));
    // The second Delete All commits the first batch at once, which queues alpha and beta. gamma
    // stays in the new batch, and the undo restores it.
    page->deleteAllEntries();
    EXPECT_TRUE(sync.pendingRecordDeletes().contains(sync.recordIDFor(a.id)));
    EXPECT_TRUE(sync.pendingRecordDeletes().contains(sync.recordIDFor(b.id)));
    EXPECT_FALSE(sync.pendingRecordDeletes().contains(sync.recordIDFor(c.id)));
    EXPECT_EQ(find<QLabel>(QStringLiteral("undoToastLabel"))->text(), QStringLiteral("Deleted"));
    page->undoDeleteAll();
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first().id, c.id);

    // A batch pending when the user leaves the page is still committed after five seconds.
    page->deleteAllEntries();
    page.reset();
    log.clear();
    // The page is already gone, yet advancing the clock by the undo period must still commit the
    // batch, as the log line and the empty store show.
    platform.clock().advanceBySeconds(PendingDictionaryDeletes::undoSeconds);
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 Dictionary: Clear All - nuking CloudKit zone for clean slate")));
    EXPECT_TRUE(store.entries().isEmpty());
}

TEST_F(SyncControlsTest, WithoutAFolderTheSwitchOpensTheDesktopFolderChooserInTheHomeFolder)
{
    // With no stored container path, the toggle must ask for a folder instead of turning sync on.
    platform.defaults().removeValue(FolderCloudDatabase::containerPathKey);
    add(word(QStringLiteral("local")));
    toggle();
    auto *chooser = openDialog<QFileDialog>(QStringLiteral("folderChooser"));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    // Both sides are compared as absolute paths, so a relative form of the same directory still
    // matches.
    EXPECT_EQ(QDir(chooser->directory()).absolutePath(), QDir::homePath());
    EXPECT_FALSE(store.iCloudSyncEnabled());
    EXPECT_EQ(action(QStringLiteral("syncToggleAction"))->text(), QStringLiteral("Turn Sync On"));
    chooser->reject();
    drainEvents();
    EXPECT_FALSE(store.iCloudSyncEnabled());
    // Rejecting the chooser must write no container path to the defaults.
    EXPECT_FALSE(platform.defaults().value(FolderCloudDatabase::containerPathKey).isString()) << "nothing is stored";
    EXPECT_EQ(page->findChild<QMessageBox *>(QStringLiteral("syncModeAlert")), nullptr);

    toggle();
    chooser = openDialog<QFileDialog>(QStringLiteral("folderChooser"));
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(folder.path()); // the user opens the folder, then chooses it
    static_cast<QDialog *>(chooser)->accept(); // what the Choose button does
    drainEvents();
    // The stored folder is the absolute path of the chosen directory.
    EXPECT_EQ(store.sharedFolder(), QDir(folder.path()).absolutePath());
    // The counts are one local word against a zone with no records.
    EXPECT_EQ(alertDetail(QStringLiteral("syncModeAlert")), DictionaryView::syncModeAlertMessage(1, 0))
        << "with the folder chosen, turning on goes on as before";
}

} // namespace
