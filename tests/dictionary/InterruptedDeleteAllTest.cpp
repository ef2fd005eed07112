// A Delete All made while sync is on, cut short inside its undo period by a
// crash: the program is started again over the same defaults and the same
// shared folder, and sync goes on once more.

#include "dictionary/DeletesAwaitingSync.h"
#include "dictionary/EntryBuilders.h"
#include "support/LogCapture.h"
#include "support/SharedFolderInstallation.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class InterruptedDeleteAllTest : public ::testing::Test
{
protected:
    // Turns sync on and waits until the installation's start has run and nothing is left to send.
    void syncOn(SharedFolderInstallation &installation)
    {
        const qsizetype started = log.count(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted"));
        installation.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
        ASSERT_TRUE(waitUntil(
            [&]() {
                return log.count(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted")) > started
                    && installation.sync.syncStatus().kind() == DictionarySyncStatus::Kind::idle
                    && installation.sync.pendingRecordSaves().isEmpty()
                    && installation.sync.pendingRecordDeletes().isEmpty();
            },
            std::chrono::seconds(30)));
    }

    // What the folder holds, as an installation that reads all of it sees it.
    QStringList textsInFolder()
    {
        SharedFolderInstallation reader(container);
        syncOn(reader);
        awaitTask(reader.store.forceRefreshFromCloud());
        return reader.texts();
    }

    LogCapture log;
    QTemporaryDir folder;
    QString container = folder.filePath(QStringLiteral("Shared/Zembra"));
    bool made = QDir().mkpath(container);
    const QStringList shared { QStringLiteral("alpha"), QStringLiteral("beta") };
};

} // namespace

TEST_F(InterruptedDeleteAllTest, TheDeletionStandsHereAndReachesTheSharedFolderWhenSyncComesBack)
{
    ASSERT_TRUE(made);
    SharedFolderInstallation desk(container);
    for (const QString &text : shared)
        desk.store.addEntry(word(text));
    syncOn(desk);
    auto laptop = std::make_unique<SharedFolderInstallation>(container);
    syncOn(*laptop);
    ASSERT_TRUE(waitUntil([&]() { return laptop->texts() == shared; }, std::chrono::seconds(30)));

    // An undone Delete All leaves nothing behind for a later start.
    laptop->pendingDeletes.deleteAll();
    EXPECT_TRUE(laptop->defaults->contains(DeletesAwaitingSync::defaultsKey));
    laptop->pendingDeletes.undo();
    EXPECT_EQ(laptop->texts(), shared);
    EXPECT_FALSE(laptop->defaults->contains(DeletesAwaitingSync::defaultsKey));

    // Delete All, and the process ends one second into its undo period: the
    // shared folder never hears of it in this run.
    laptop->pendingDeletes.deleteAll();
    ASSERT_TRUE(laptop->texts().isEmpty());
    const std::shared_ptr<UserDefaults> kept = laptop->defaults;
    laptop.reset();
    ASSERT_EQ(textsInFolder(), shared);

    // Started again: sync is off until the user turns it on.
    SharedFolderInstallation restarted(kept);
    EXPECT_TRUE(restarted.texts().isEmpty());
    syncOn(restarted);
    awaitTask(restarted.store.fetchCloudChanges(QStringLiteral("test")));
    EXPECT_TRUE(restarted.texts().isEmpty()) << restarted.texts().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(textsInFolder().isEmpty());
    awaitTask(desk.store.fetchCloudChanges(QStringLiteral("test")));
    EXPECT_TRUE(desk.texts().isEmpty()) << "the other computer learns of the deletion";
    EXPECT_FALSE(restarted.defaults->contains(DeletesAwaitingSync::defaultsKey));
}
