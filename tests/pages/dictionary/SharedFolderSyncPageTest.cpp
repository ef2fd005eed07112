/*
 * Runs the dictionary page end to end against a real shared folder. Several Installation objects
 * point at one container directory inside a temporary folder, and shareFrom lets one of them share
 * its words first. The test then drives a DictionaryView for another installation: it triggers the
 * view's actions, types into its fields and clicks buttons in its message boxes, all found by
 * object name. Syncing runs asynchronously, so every result is polled with waitUntil, both on the
 * page's rows and on the other installation's texts(). Members are built in declaration order, so
 * the container directory exists before desk and laptop are made on it.
 */
#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/DictionarySyncStatusGroup.h"
#include "pages/dictionary/DictionaryView.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "support/LogCapture.h"
#include "support/ScriptedFolderChooser.h"
#include "support/SharedFolderInstallation.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Installation = SharedFolderInstallation;

// Builds an entry that sets only its expansion text; every other field keeps the defaults of
// DictionaryEntry.
DictionaryEntry word(const QString &text)
{
    DictionaryEntry entry;
    entry.expansion = text;
    return entry;
}

class SharedFolderSyncPageTest : public ::testing::Test
{
protected:
    // Turns sync on for `installation` in the store and waits until its words are in the folder.
    void shareFrom(Installation &installation)
    {
        // Merge mode is used so that words already on the installation are kept. The wait needs
        // three signs at once: an idle status, no record saves left, and the restart line in the
        // captured log. Only then are the shared words in the folder for the next installation to
        // read.
        installation.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
        ASSERT_TRUE(waitUntil(
            [&]() {
                return installation.sync.syncStatus().kind() == DictionarySyncStatus::Kind::idle
                    && installation.sync.pendingRecordSaves().isEmpty()
                    && log.count(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted")) > 0;
            },
            std::chrono::seconds(30)));
    }

    // The page is built on this installation's store, pending deletes and toasts, so anything done
    // on it acts on that installation only. It is resized and shown so that visibility checks and
    // the screenshot see a laid-out widget.
    std::unique_ptr<DictionaryView> pageFor(Installation &installation)
    {
        auto page = std::make_unique<DictionaryView>(installation.store, installation.pendingDeletes, installation.toasts);
        page->resize(760, 600);
        page->show();
        return page;
    }

    // Reads each row's expansion in the order the page lists the rows, so comparing with a literal
    // list also checks the order.
    static QStringList shown(const DictionaryView &page)
    {
        QStringList texts;
        for (DictionaryEntryRow *row : page.rows())
            texts.append(row->entry().expansion);
        return texts;
    }

    // Looks the label up by object name on every call and dereferences the result, so the page
    // must have a label named syncStatusText.
    static QString statusText(const DictionaryView &page)
    {
        return page.findChild<QLabel *>(QStringLiteral("syncStatusText"))->text();
    }

    // Clicks `button` of the page's open message box `name`.
    static void answer(DictionaryView &page, const QString &name, const QString &button)
    {
        QMessageBox *box = nullptr;
        // The box may open from a queued event, so it is polled until it exists and is visible. A
        // failed ASSERT here returns only from this helper, before anything is clicked.
        ASSERT_TRUE(waitUntil([&]() {
            box = page.findChild<QMessageBox *>(name);
            return box && box->isVisible();
        })) << name.toStdString();
        box->findChild<QAbstractButton *>(button)->click();
        // Lets the click's handlers run before the caller checks what they did.
        drainEvents();
    }

    // Collects the log lines written during the test; shareFrom counts the restart line in it.
    LogCapture log;
    // Removed together with the fixture, so every container, mount link and moved-aside zone lasts
    // for a single test.
    QTemporaryDir folder;
    QString container = folder.filePath(QStringLiteral("Shared"));
    // made exists only so that mkpath runs during member initialization, before desk and laptop
    // are constructed on the container; its value is not read in these tests.
    bool made = QDir().mkpath(container);
    // desk and laptop are two installations on the same container, so words saved by one are read
    // by the other.
    Installation desk { container };
    Installation laptop { container };
};

TEST_F(SharedFolderSyncPageTest, SwitchingSyncOnFromThePageBringsTheOtherInstallationsWords)
{
    for (const char *text : { "Kubernetes", "PostgreSQL", "Zembra" })
        desk.store.addEntry(word(QString::fromLatin1(text)));
    shareFrom(desk);

    auto page = pageFor(laptop);
    // The laptop's dictionary is empty, so triggering the toggle turns sync on at once, with no
    // sync-mode alert.
    page->findChild<QAction *>(QStringLiteral("syncToggleAction"))->trigger();
    EXPECT_TRUE(laptop.store.iCloudSyncEnabled()) << "an empty dictionary starts syncing without a question";
    ASSERT_TRUE(waitUntil([&]() { return shown(*page).size() == 3; }, std::chrono::seconds(30)))
        << shown(*page).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(shown(*page), (QStringList { QStringLiteral("Kubernetes"), QStringLiteral("PostgreSQL"), QStringLiteral("Zembra") }));
    EXPECT_TRUE(page->findChild<DictionarySyncStatusGroup *>(QStringLiteral("syncStatusGroup"))->isVisible());
    // The status can pass through other states first, so it is polled until it reads Synced.
    ASSERT_TRUE(waitUntil([&]() { return statusText(*page) == QStringLiteral("Synced"); }, std::chrono::seconds(10)));

    // A word added on this page reaches the other installation.
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("newWordField")), QStringLiteral("Marlo"));
    page->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    EXPECT_TRUE(waitUntil([&]() { return desk.texts().contains(QStringLiteral("Marlo")); }, std::chrono::seconds(30)))
        << desk.texts().join(QLatin1Char(',')).toStdString();
}

TEST_F(SharedFolderSyncPageTest, MergingKeepsTheLocalWordsAndAddsTheSharedOnes)
{
    for (const char *text : { "alpha", "beta", "gamma" })
        desk.store.addEntry(word(QString::fromLatin1(text)));
    shareFrom(desk);
    // These two words are added after desk has shared, so when sync is turned on they exist on the
    // laptop only.
    for (const char *text : { "delta", "epsilon" })
        laptop.store.addEntry(word(QString::fromLatin1(text)));

    auto page = pageFor(laptop);
    page->findChild<QAction *>(QStringLiteral("syncToggleAction"))->trigger();
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitUntil([&]() {
        alert = page->findChild<QMessageBox *>(QStringLiteral("syncModeAlert"));
        return alert && alert->isVisible();
    }));
    // The first argument is the local count and the second the folder's, so the alert here must
    // read (2, 3).
    EXPECT_EQ(alert->informativeText(), DictionaryView::syncModeAlertMessage(2, 3));
    alert->findChild<QAbstractButton *>(QStringLiteral("syncMergeButton"))->click();
    // Merging keeps all five words, and the page lists them alphabetically. Desk is then polled
    // for the same list, which shows that the laptop's own words reached the folder as well.
    const QStringList all { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("delta"), QStringLiteral("epsilon"),
        QStringLiteral("gamma") };
    EXPECT_TRUE(waitUntil([&]() { return shown(*page) == all; }, std::chrono::seconds(30)))
        << shown(*page).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(waitUntil([&]() { return desk.texts() == all; }, std::chrono::seconds(30)))
        << desk.texts().join(QLatin1Char(',')).toStdString();
}

TEST_F(SharedFolderSyncPageTest, AMissingFolderIsShownAsAFailedSync)
{
    // This path lies under the temporary folder but is never created, so turning sync on finds no
    // folder at the configured path.
    const QString unmounted = folder.filePath(QStringLiteral("Unmounted share"));
    laptop.store.setSharedFolder(unmounted);
    auto page = pageFor(laptop);
    page->findChild<QAction *>(QStringLiteral("syncToggleAction"))->trigger();
    ASSERT_TRUE(waitUntil([&]() { return statusText(*page) == QStringLiteral("Sync failed"); }, std::chrono::seconds(10)));
    // The failure detail is carried in the syncStatus widget's tooltip; this test checks only that
    // it is there.
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("syncStatus"))->toolTip().isEmpty());
    EXPECT_FALSE(QDir(unmounted).exists()) << "a configured folder that is missing is never created";
}

TEST_F(SharedFolderSyncPageTest, AWordTheSharedFolderRefusesIsShownAsAFailedSyncUntilItIsThere)
{
    desk.store.addEntry(word(QStringLiteral("Kubernetes")));
    shareFrom(desk);
    auto page = pageFor(laptop);
    page->findChild<QAction *>(QStringLiteral("syncToggleAction"))->trigger();
    // Both conditions together make sure the first sync has finished before the folder is
    // disturbed.
    ASSERT_TRUE(waitUntil([&]() { return shown(*page).size() == 1 && statusText(*page) == QStringLiteral("Synced"); },
        std::chrono::seconds(30)));

    // The zone's folder is gone for a while (a sync tool took it away).
    const QDir zone(container + QStringLiteral("/zones/Dictionary"));
    // The zone directory must hold exactly one generation-* subdirectory. Renaming it out of the
    // container makes the zone disappear without deleting its data.
    const QStringList generations = zone.entryList({ QStringLiteral("generation-*") }, QDir::Dirs);
    ASSERT_EQ(generations.size(), 1);
    const QString aside = folder.filePath(QStringLiteral("aside"));
    ASSERT_TRUE(QDir().rename(zone.filePath(generations.first()), aside));
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("newWordField")), QStringLiteral("Marlo"));
    page->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    // Marlo is added while the zone is away, so saving it fails and the page must show the
    // failure.
    ASSERT_TRUE(
        waitUntil([&]() { return statusText(*page) == QStringLiteral("Sync failed"); }, std::chrono::seconds(30)));
    // The tooltip is compared with the exact error text that the shared folder's refusal produces.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("syncStatus"))->toolTip(),
        QStringLiteral("Zone not found: Dictionary (code 26)"));
    // The target directory comes from a build-time macro; mkpath creates it if needed before the
    // grab is saved.
    const QString screenshots = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(screenshots);
    EXPECT_TRUE(page->grab().save(screenshots + QStringLiteral("/dictionary-sync-refused.png")));

    // Back again, a refresh sends the word.
    ASSERT_TRUE(QDir().rename(aside, zone.filePath(generations.first())));
    // With the same generation directory back in place, the refresh retries the save of Marlo. The
    // status returns to Synced only after desk has the word.
    page->findChild<QAbstractButton *>(QStringLiteral("refreshButton"))->click();
    EXPECT_TRUE(waitUntil([&]() { return desk.texts().contains(QStringLiteral("Marlo")); }, std::chrono::seconds(30)))
        << desk.texts().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(waitUntil([&]() { return statusText(*page) == QStringLiteral("Synced"); }, std::chrono::seconds(30)));
}

TEST_F(SharedFolderSyncPageTest, WithNoFolderTurningSyncOnAsksForTheSharedFolderAndBringsItsWords)
{
    for (const char *text : { "Kubernetes", "PostgreSQL", "Zembra" })
        desk.store.addEntry(word(QString::fromLatin1(text)));
    shareFrom(desk);

    // Records each folder request the page makes: asked() counts them, and last() holds the start
    // folder and the parent passed with the latest one.
    ScriptedFolderChooser chooser;
    // Built without a container, so its store has no shared folder configured.
    Installation newcomer;
    auto page = pageFor(newcomer);
    QAction *toggle = page->findChild<QAction *>(QStringLiteral("syncToggleAction"));
    toggle->trigger();
    ASSERT_EQ(chooser.asked(), 1);
    EXPECT_EQ(chooser.last().startFolder, QDir::homePath());
    EXPECT_EQ(chooser.last().parent, page.get());
    EXPECT_FALSE(newcomer.store.iCloudSyncEnabled()) << "nothing is on while the user chooses";
    // A second trigger while the first request is unanswered must not ask again.
    toggle->trigger();
    EXPECT_EQ(chooser.asked(), 1) << "one chooser at a time";

    // Answering with the container both stores it as the shared folder and turns sync on. The
    // newcomer has no words, so no mode alert comes first.
    chooser.answer(container);
    EXPECT_EQ(newcomer.store.sharedFolder(), container);
    EXPECT_TRUE(newcomer.store.iCloudSyncEnabled());
    EXPECT_EQ(toggle->text(), QStringLiteral("Turn Sync Off"));
    ASSERT_TRUE(waitUntil([&]() { return shown(*page).size() == 3; }, std::chrono::seconds(30)))
        << shown(*page).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(shown(*page),
        (QStringList { QStringLiteral("Kubernetes"), QStringLiteral("PostgreSQL"), QStringLiteral("Zembra") }));

    // Off and on again: the folder is known now, only how to start is asked.
    toggle->trigger();
    // The newcomer now holds three words, so turning sync on again shows the sync-mode alert. The
    // chooser count staying at one shows that the stored folder is reused.
    toggle->trigger();
    EXPECT_TRUE(waitUntil([&]() {
        auto *alert = page->findChild<QMessageBox *>(QStringLiteral("syncModeAlert"));
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(chooser.asked(), 1);
}

TEST_F(SharedFolderSyncPageTest, CancellingTheChooserLeavesSyncOffAndTheNextChoiceCountsThatFolder)
{
    for (const char *text : { "alpha", "beta", "gamma" })
        desk.store.addEntry(word(QString::fromLatin1(text)));
    shareFrom(desk);

    ScriptedFolderChooser chooser;
    Installation newcomer;
    for (const char *text : { "delta", "epsilon" })
        newcomer.store.addEntry(word(QString::fromLatin1(text)));
    auto page = pageFor(newcomer);
    QAction *toggle = page->findChild<QAction *>(QStringLiteral("syncToggleAction"));
    toggle->trigger();
    ASSERT_EQ(chooser.asked(), 1);
    // An empty path answers the request as a cancel.
    chooser.answer(QString());
    drainEvents();
    EXPECT_FALSE(newcomer.store.iCloudSyncEnabled());
    EXPECT_EQ(toggle->text(), QStringLiteral("Turn Sync On"));
    // A cancel must leave the container path absent from the installation's defaults.
    EXPECT_FALSE(newcomer.defaults->value(FolderCloudDatabase::containerPathKey).isString()) << "nothing is stored";
    // No folder was chosen, so there is nothing to count and no mode alert is shown.
    EXPECT_EQ(page->findChild<QMessageBox *>(QStringLiteral("syncModeAlert")), nullptr);

    toggle->trigger();
    ASSERT_EQ(chooser.asked(), 2);
    chooser.answer(container);
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitUntil([&]() {
        alert = page->findChild<QMessageBox *>(QStringLiteral("syncModeAlert"));
        return alert && alert->isVisible();
    }));
    // After the second choice, the alert counts the two local words against the three that desk
    // shared into the chosen folder.
    EXPECT_EQ(alert->informativeText(), DictionaryView::syncModeAlertMessage(2, 3)) << "the chosen folder's count";
    EXPECT_FALSE(newcomer.store.iCloudSyncEnabled()) << "still off until the user chooses how";
}

// How the user turns sync on again after the refused Delete All.
struct ReturnCase
{
    // Also used as the suffix of each generated test name, so it may contain only letters, digits
    // and underscores.
    const char *name;
    const char *button;   // in the "Enable Shared Folder Sync" alert
    QStringList expected; // everywhere at the end
};

// Lets gtest print a parameter by its name in failure messages instead of as raw bytes.
void PrintTo(const ReturnCase &choice, std::ostream *out)
{
    *out << choice.name;
}

// Keeps the shared-folder fixture, so desk and the container are set up as in the tests above, and
// adds one ReturnCase per instance.
class RefusedDeleteAllTest : public SharedFolderSyncPageTest, public ::testing::WithParamInterface<ReturnCase>
{
};

TEST_P(RefusedDeleteAllTest, ADeleteAllTheFolderRefusedStaysOnThisComputerOnceSyncIsTurnedOff)
{
    const ReturnCase &choice = GetParam();
    for (const char *text : { "alpha", "beta" })
        desk.store.addEntry(word(QString::fromLatin1(text)));
    shareFrom(desk);

    // The laptop reaches the folder through a mount that can go away.
    const QString mount = folder.filePath(QStringLiteral("laptop-mount"));
    // The traveller reaches the container through a link, so removing the link later makes the
    // folder unreachable while leaving its contents intact.
    ASSERT_TRUE(QFile::link(container, mount));
    Installation traveller { mount };
    auto page = pageFor(traveller);
    QAction *toggle = page->findChild<QAction *>(QStringLiteral("syncToggleAction"));
    toggle->trigger();
    const QStringList shared { QStringLiteral("alpha"), QStringLiteral("beta") };
    ASSERT_TRUE(waitUntil(
        [&]() {
            // Waits until the traveller has settled with nothing left to save, so that the later
            // Delete All is its only pending change.
            return shown(*page) == shared && traveller.sync.syncStatus() == DictionarySyncStatus::idle()
                && traveller.sync.pendingRecordSaves().isEmpty();
        },
        std::chrono::seconds(30)))
        << shown(*page).join(QLatin1Char(',')).toStdString();

    // The mount goes away; Delete All is refused by the folder and kept for later.
    ASSERT_TRUE(QFile::remove(mount));
    // The link is gone when Delete All runs. The page empties at once, while the deletion waits in
    // pendingDeletes.
    page->findChild<QAction *>(QStringLiteral("deleteAllAction"))->trigger();
    answer(*page, QStringLiteral("deleteAllAlert"), QStringLiteral("confirmDeleteAllButton"));
    ASSERT_TRUE(shown(*page).isEmpty());
    traveller.pendingDeletes.commit(); // the time for undo is over
    // Committing sends the deletion to a folder that cannot be reached, and the status reports the
    // failure.
    ASSERT_TRUE(
        waitUntil([&]() { return statusText(*page) == QStringLiteral("Sync failed"); }, std::chrono::seconds(10)));

    // Sync off: from now on the Delete All is this computer's own.
    toggle->trigger();
    // Sync is turned off while the deletion is still refused. The link is then restored so that
    // turning sync on again can reach the folder.
    ASSERT_FALSE(traveller.store.iCloudSyncEnabled());
    ASSERT_TRUE(QFile::link(container, mount));
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("newWordField")), QStringLiteral("gamma"));
    page->findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    // gamma is added while sync is off, so only the laptop has it.
    ASSERT_EQ(shown(*page), QStringList { QStringLiteral("gamma") });

    toggle->trigger();
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitUntil([&]() {
        alert = page->findChild<QMessageBox *>(QStringLiteral("syncModeAlert"));
        return alert && alert->isVisible();
    }));
    // At this point the laptop holds one word (gamma) and the folder still two (alpha and beta),
    // because the refused Delete All never reached it.
    EXPECT_EQ(alert->informativeText(), DictionaryView::syncModeAlertMessage(1, 2));
    answer(*page, QStringLiteral("syncModeAlert"), QString::fromLatin1(choice.button));

    // Takes its argument by value, so sorting leaves the caller's list untouched. Only the
    // laptop's set of words is compared, not its order.
    auto sorted = [](QStringList texts) {
        texts.sort();
        return texts;
    };
    // Merge must end with all three words everywhere, while replacing the local words must end
    // with the folder's two, dropping gamma. In both cases alpha and beta are still on desk, so
    // the old Delete All never reached the folder.
    EXPECT_TRUE(waitUntil(
        [&]() {
            return sorted(shown(*page)) == choice.expected && traveller.sync.pendingRecordSaves().isEmpty()
                && desk.texts() == choice.expected;
        },
        std::chrono::seconds(30)))
        << "laptop: " << shown(*page).join(QLatin1Char(',')).toStdString()
        << " desk: " << desk.texts().join(QLatin1Char(',')).toStdString();
    // The folder itself holds that: a computer new to it reads it from its beginning.
    Installation newcomer { container };
    // A fresh installation merging from the container must read the same words, so the result is
    // held in the folder's contents, not only in desk's view of them.
    newcomer.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    EXPECT_TRUE(waitUntil([&]() { return newcomer.texts() == choice.expected; }, std::chrono::seconds(30)))
        << newcomer.texts().join(QLatin1Char(',')).toStdString();
}

// The name generator gives each instance its ReturnCase::name, so the two runs are told apart as
// Merge and DeleteLocal.
INSTANTIATE_TEST_SUITE_P(Choices, RefusedDeleteAllTest,
    ::testing::Values(ReturnCase { "Merge", "syncMergeButton",
                          { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") } },
        ReturnCase { "DeleteLocal", "syncReplaceButton", { QStringLiteral("alpha"), QStringLiteral("beta") } }),
    [](const ::testing::TestParamInfo<ReturnCase> &info) { return std::string(info.param.name); });

} // namespace
