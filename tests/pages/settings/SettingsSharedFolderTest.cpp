// The Settings page's sync section over real shared folders: with no folder
// chosen the switch asks for one with the folder chooser, "Change…" moves a
// running sync to another folder, and a Delete All the folder could not take
// does not outlive the sync it was made under.

#include "core/RecordingStateManager.h"
#include "pages/settings/SettingsView.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "support/LogCapture.h"
#include "support/ScriptedFolderChooser.h"
#include "support/SharedFolderInstallation.h"
#include "support/SlowZoneDeletionDatabase.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"
#include "ui/OneLineLabel.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the Settings page's sync controls against installations that share real directories under
// a temporary folder, checking both what each installation reads back and what lands on disk. The
// share() helper fills an installation's store, turns sync on in merge mode and waits until it has
// settled, so each test starts from a folder that already holds those words. pageFor() builds a
// shown SettingsView over one installation's store, and a ScriptedFolderChooser records each
// folder request the page makes, which the test then answers with a path or with an empty string
// to cancel. folderHolds() and folderEpoch() read the folder itself rather than any installation,
// so they can prove what a sync wrote there or left alone. Because sync finishes after the
// triggering call returns, every outcome is polled with waitUntil and a timeout.
DictionaryEntry word(const QString &text)
{
    DictionaryEntry entry;
    entry.expansion = text;
    return entry;
}

class SettingsSharedFolderTest : public ::testing::Test
{
protected:
    // Turns sync on for `installation` in the store and waits until its words are in its folder.
    void share(SharedFolderInstallation &installation, const QStringList &words)
    {
        for (const QString &text : words)
            installation.store.addEntry(word(text));
        // Two installations in one test share this capture, so the restart line counted below must
        // come from this enable and not from an earlier share() call.
        log.clear();
        installation.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
        // All three conditions must hold at the same poll: the status is idle, no record saves are
        // queued, and the restart line has been logged, for up to 30 seconds.
        ASSERT_TRUE(waitUntil(
            [&]() {
                return installation.sync.syncStatus().kind() == DictionarySyncStatus::Kind::idle
                    && installation.sync.pendingRecordSaves().isEmpty()
                    && log.count(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted")) > 0;
            },
            std::chrono::seconds(30)));
    }

    // The third constructor argument is a callback that always returns false. The page is resized
    // and shown so that its widgets, dialogs and visibility checks behave as they do in an open
    // window.
    std::unique_ptr<SettingsView> pageFor(SharedFolderInstallation &installation)
    {
        auto page = std::make_unique<SettingsView>(installation.store, recordingState, []() { return false; });
        page->resize(700, 800);
        page->show();
        return page;
    }

    // Expects the page to have a label named syncFolderValue, because the result of findChild is
    // dereferenced without a check.
    static QString folderShown(const SettingsView &page)
    {
        return page.findChild<OneLineLabel *>(QStringLiteral("syncFolderValue"))->text();
    }

    // Whether any file under `root` holds `text`.
    static bool folderHolds(const QString &root, const QString &text)
    {
        // Walks every regular and hidden file in all subdirectories, and skips any file that
        // cannot be opened. A match is a plain byte search for the UTF-8 text, so "Marlo" anywhere
        // inside any file under root counts.
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
                return true;
        }
        return false;
    }

    // Empties the dictionary with Delete All, past its time for undo.
    static void deleteAll(SharedFolderInstallation &installation)
    {
        installation.pendingDeletes.deleteAll();
        installation.pendingDeletes.commit();
    }

    // The epoch the zone of the folder at `root` holds, read from the folder itself.
    static QString folderEpoch(const QString &root)
    {
        // A separate database opened straight on root, so the epoch is read from the folder's own
        // contents and not through any installation's state.
        FolderCloudDatabase reader([root]() {
            return FolderCloudSite { root, true, QStringLiteral("0123456789abcdef") };
        });
        // Each modification result is either a record or something else, and get_if skips the
        // rest. An empty string comes back when the zone has no epoch record or that record has no
        // epoch field.
        const RecordZoneChanges zone = awaitTask(reader.recordZoneChanges(DictionaryCloudSync::zoneName));
        for (const auto &[id, result] : zone.modificationResults) {
            const auto *record = std::get_if<CloudRecord>(&result);
            if (record && record->recordType() == DictionaryCloudSync::zoneEpochRecordType)
                return record->text(QStringLiteral("epoch")).value_or(QString());
        }
        return {};
    }

    // One capture shared by share() and by the tests that look for sync log lines.
    LogCapture log;
    RecordingStateManager recordingState;
    // Both sync folders live inside this directory, which is removed with everything in it when
    // the fixture is destroyed.
    QTemporaryDir folder;
    // Initialised from folder, so folder must stay declared above these two members; members are
    // built in declaration order. The second path has a space in a directory name.
    QString first = folder.filePath(QStringLiteral("Sync/Zembra"));
    QString second = folder.filePath(QStringLiteral("Office share/Zembra"));
    // Both directories are made while the fixture is constructed, and every test asserts this
    // before it does anything else.
    bool made = QDir().mkpath(first) && QDir().mkpath(second);
};

TEST_F(SettingsSharedFolderTest, TheSwitchAsksForTheFolderAndSyncsWithTheOtherComputerThere)
{
    ASSERT_TRUE(made);
    // The desk shares two words into the first folder before the newcomer's page exists.
    SharedFolderInstallation desk(first);
    share(desk, { QStringLiteral("Kubernetes"), QStringLiteral("Zembra") });

    ScriptedFolderChooser chooser;
    // Built without a folder, so the page shows "None chosen" and the toggle has to ask for a
    // folder.
    SharedFolderInstallation newcomer;
    auto page = pageFor(newcomer);
    auto *toggle = page->findChild<QCheckBox *>(QStringLiteral("syncToggle"));
    auto *change = page->findChild<QPushButton *>(QStringLiteral("changeSyncFolderButton"));
    EXPECT_EQ(toggle->text(), QStringLiteral("Sync Dictionary via a Shared Folder"));
    EXPECT_EQ(folderShown(*page), QStringLiteral("None chosen"));
    EXPECT_EQ(change->text(), QStringLiteral("Choose…"));

    // Cancelled: off, and nothing stored.
    toggle->click();
    // The click opens exactly one request, starting at the home directory, and the toggle stays
    // unchecked while that request is open.
    ASSERT_EQ(chooser.asked(), 1);
    EXPECT_EQ(chooser.last().startFolder, QDir::homePath());
    EXPECT_FALSE(toggle->isChecked()) << "nothing is on while the user chooses";
    // An empty answer counts as a cancel: sync stays off, and no container path is stored at all,
    // since isString is false when the key is absent.
    chooser.answer(QString());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(newcomer.store.iCloudSyncEnabled());
    EXPECT_FALSE(newcomer.defaults->value(FolderCloudDatabase::containerPathKey).isString());
    EXPECT_EQ(folderShown(*page), QStringLiteral("None chosen"));

    toggle->click();
    // A second click asks again, which raises the request count to two.
    ASSERT_EQ(chooser.asked(), 2);
    // Picking the desk's folder turns sync on, shows the path, and changes the button text from
    // "Choose…" to "Change…".
    chooser.answer(first);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(folderShown(*page), first);
    EXPECT_EQ(change->text(), QStringLiteral("Change…"));
    // The newcomer started empty, so equal lists mean it pulled both of the desk's words from the
    // shared folder.
    EXPECT_TRUE(waitUntil([&]() { return newcomer.texts() == desk.texts(); }, std::chrono::seconds(30)))
        << newcomer.texts().join(QLatin1Char(',')).toStdString();
}

TEST_F(SettingsSharedFolderTest, ChangingTheFolderWhileSyncIsOnSyncsWithTheNewFolderOnly)
{
    ASSERT_TRUE(made);
    SharedFolderInstallation desk(first);
    share(desk, { QStringLiteral("Kubernetes") });
    // The office uses its own folder with a different word, so the laptop can tell which folder it
    // is reading.
    SharedFolderInstallation office(second);
    share(office, { QStringLiteral("PostgreSQL") });

    ScriptedFolderChooser chooser;
    // The laptop starts with the first folder already set, so the toggle turns sync on without
    // asking (asked stays 0).
    SharedFolderInstallation laptop(first);
    auto page = pageFor(laptop);
    page->findChild<QCheckBox *>(QStringLiteral("syncToggle"))->click();
    EXPECT_EQ(chooser.asked(), 0) << "a folder is chosen already";
    ASSERT_TRUE(waitUntil(
        [&]() { return laptop.texts() == QStringList { QStringLiteral("Kubernetes") }; }, std::chrono::seconds(30)));

    page->findChild<QPushButton *>(QStringLiteral("changeSyncFolderButton"))->click();
    ASSERT_EQ(chooser.asked(), 1);
    EXPECT_EQ(chooser.last().startFolder, first) << "the chooser opens at the folder in use";
    // The folder changes while sync stays on: the stored path, the label and the enabled flag all
    // show the second folder, and the toggle never turns off in between.
    chooser.answer(second);
    EXPECT_EQ(folderShown(*page), second);
    EXPECT_EQ(laptop.defaults->string(FolderCloudDatabase::containerPathKey), second);
    EXPECT_TRUE(laptop.store.iCloudSyncEnabled());
    EXPECT_TRUE(page->findChild<QCheckBox *>(QStringLiteral("syncToggle"))->isChecked());
    // Reaching the office's word proves that the laptop now reads the second folder.
    EXPECT_TRUE(
        waitUntil([&]() { return laptop.texts().contains(QStringLiteral("PostgreSQL")); }, std::chrono::seconds(30)))
        << laptop.texts().join(QLatin1Char(',')).toStdString();

    // A word added now reaches the new folder's computer, and the old folder never sees it.
    laptop.store.addEntry(word(QStringLiteral("Marlo")));
    // Wait until the office has the laptop's new word, so that by then the laptop has written it
    // into the second folder.
    EXPECT_TRUE(waitUntil([&]() { return office.texts().contains(QStringLiteral("Marlo")); }, std::chrono::seconds(30)))
        << office.texts().join(QLatin1Char(',')).toStdString();
    // Checked on disk after the office has the word, so the first folder has had its chance to
    // receive it and has not.
    EXPECT_FALSE(folderHolds(first, QStringLiteral("Marlo")));
    EXPECT_FALSE(folderHolds(first, QStringLiteral("PostgreSQL"))) << "no records are copied between folders";
}

TEST_F(SettingsSharedFolderTest, ADeleteAllLeftWaitingWhenTheProgramQuitIsNotRunByTheNextStart)
{
    ASSERT_TRUE(made);
    SharedFolderInstallation desk(first);
    share(desk, { QStringLiteral("alpha"), QStringLiteral("beta") });
    const QStringList shared { QStringLiteral("alpha"), QStringLiteral("beta") };

    // The laptop reaches the folder through a mount that can go away.
    const QString mount = folder.filePath(QStringLiteral("laptop-mount"));
    // A symbolic link stands in for the mount. The laptop is given the link's path, so removing
    // the link cuts it off while the desk keeps using the real folder.
    ASSERT_TRUE(QFile::link(first, mount));
    auto laptop = std::make_unique<SharedFolderInstallation>(mount);
    laptop->store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    ASSERT_TRUE(waitUntil([&]() { return laptop->texts() == shared; }, std::chrono::seconds(30)));

    // Unmounted, Delete All is refused and kept waiting; the program quits so.
    ASSERT_TRUE(QFile::remove(mount));
    // Delete All runs while the link is gone, so the folder refuses it and the store reports an
    // error status within 10 seconds.
    deleteAll(*laptop);
    ASSERT_TRUE(waitUntil([&]() { return laptop->store.syncStatus().kind() == DictionarySyncStatus::Kind::error; },
        std::chrono::seconds(10)));
    // Keep the stored defaults after the laptop is destroyed, so the restarted installation sees
    // the same saved state, including what was left pending.
    const std::shared_ptr<UserDefaults> kept = laptop->defaults;
    // Destroying the installation stands in for quitting the program.
    laptop.reset();

    // The next start: sync is off, the share is back, a word is added, and sync
    // goes on from the Settings page, discarding what this computer holds.
    SharedFolderInstallation restarted(kept);
    ASSERT_TRUE(QFile::link(first, mount));
    // The added word makes the local dictionary non-empty, so the toggle asks how to treat local
    // entries instead of turning on at once.
    restarted.store.addEntry(word(QStringLiteral("gamma")));
    auto page = pageFor(restarted);
    page->findChild<QCheckBox *>(QStringLiteral("syncToggle"))->click();
    QMessageBox *dialog = nullptr;
    // The mode dialog may appear after the click returns, so it is polled until it is visible.
    ASSERT_TRUE(waitUntil([&]() {
        dialog = page->findChild<QMessageBox *>(QStringLiteral("syncModeDialog"));
        return dialog && dialog->isVisible();
    }));
    auto *discard = dialog->findChild<QAbstractButton *>(QStringLiteral("discardLocalButton"));
    EXPECT_EQ(discard->text(), QStringLiteral("Discard Local, Use Shared Folder"));
    discard->click();

    // The restarted installation ends with exactly the folder's words: gamma is discarded, and the
    // old Delete All has not emptied the folder.
    EXPECT_TRUE(waitUntil([&]() { return restarted.texts() == shared; }, std::chrono::seconds(30)))
        << restarted.texts().join(QLatin1Char(',')).toStdString();
    // The other computer keeps its words, also once it has read the folder again.
    awaitTask(desk.store.fetchCloudChanges(QStringLiteral("test")));
    EXPECT_EQ(desk.texts(), shared);
    EXPECT_TRUE(folderHolds(first, QStringLiteral("alpha")));
}

TEST_F(SettingsSharedFolderTest, ChangingTheFolderDuringASlowDeleteAllLeavesTheNewFolderAlone)
{
    ASSERT_TRUE(made);
    SharedFolderInstallation desk(first);
    share(desk, { QStringLiteral("Kubernetes") });
    SharedFolderInstallation office(second);
    share(office, { QStringLiteral("PostgreSQL") });
    // The office's folder holds no epoch record yet; the final checks require that this is still
    // true.
    ASSERT_EQ(folderEpoch(second), QString()) << "never emptied with Delete All";

    ScriptedFolderChooser chooser;
    // Shared between the test and the wrapping database: the test sets holdZoneDeletions, reads
    // waiting, and opens gate.
    auto control = std::make_shared<SlowZoneDeletionDatabase::Control>();
    // The laptop's folder database is wrapped in SlowZoneDeletionDatabase, so zone deletions can
    // be held back until the test releases them.
    SharedFolderInstallation laptop(first, [control](std::shared_ptr<CloudDatabase> folder) {
        return std::make_shared<SlowZoneDeletionDatabase>(std::move(folder), control);
    });
    auto page = pageFor(laptop);
    page->findChild<QCheckBox *>(QStringLiteral("syncToggle"))->click();
    ASSERT_TRUE(waitUntil(
        [&]() { return laptop.texts() == QStringList { QStringLiteral("Kubernetes") }; }, std::chrono::seconds(30)));

    // Delete All on a slow share: the zone reset waits for the folder's answer...
    control->holdZoneDeletions = true;
    deleteAll(laptop);
    // Exactly one zone deletion is being held, so the reset is partway through when the folder is
    // changed.
    ASSERT_TRUE(waitUntil([&]() { return control->waiting == 1; }, std::chrono::seconds(10)));

    // ...while the user moves sync to the office's folder.
    page->findChild<QPushButton *>(QStringLiteral("changeSyncFolderButton"))->click();
    ASSERT_EQ(chooser.asked(), 1);
    chooser.answer(second);
    // The store has already moved to the second folder before the held deletion is let go.
    ASSERT_EQ(laptop.store.sharedFolder(), second);
    // Stop holding any later deletions first, then open the gate for the one that is waiting.
    control->holdZoneDeletions = false;
    control->gate.open();
    // Either ending of the reset is accepted, completed or stopped; what matters is that it has
    // ended before the checks below run.
    ASSERT_TRUE(waitUntil(
        [&]() {
            return log.contains(QStringLiteral(
                       "🟢 [CloudSync] Nuclear reset complete - zone is now empty and ready with new epoch"))
                || log.contains(QStringLiteral("🔵 [CloudSync] Zone reset stopped before it was done"));
        },
        std::chrono::seconds(10)));

    // The laptop ends with only the office's word, so the Delete All made under the first folder
    // did not carry over to the second.
    EXPECT_TRUE(waitUntil(
        [&]() { return laptop.texts() == QStringList { QStringLiteral("PostgreSQL") }; }, std::chrono::seconds(30)))
        << laptop.texts().join(QLatin1Char(',')).toStdString();
    // No epoch record appeared in the office's folder, so the reset did not reach it.
    EXPECT_EQ(folderEpoch(second).toStdString(), "") << "the office's folder was not reset";
    // The laptop stores no zone epoch either, which matches the second folder never having been
    // reset.
    EXPECT_EQ(laptop.defaults->string(DictionaryCloudSync::zoneEpochKey), std::nullopt);
    // After a fresh read of its folder, the office still has its own word.
    awaitTask(office.store.fetchCloudChanges(QStringLiteral("test")));
    EXPECT_EQ(office.texts(), QStringList { QStringLiteral("PostgreSQL") });
}

} // namespace
