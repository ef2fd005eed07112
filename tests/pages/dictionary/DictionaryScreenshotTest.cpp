/*
 * Drives the Dictionary page through its visible states and saves each one as a picture, using the
 * fixture's save, which also fails the test on a nearly blank grab. The tests fill the store
 * through the fixture, edit, delete, post the banner test notifications, open the import sheet and
 * switch sync on and off, taking a picture after each step. Two tests tear down the fixture's page
 * and host a DictionaryView over the same store, pending deletes and toasts inside a
 * MainWindowView built from a MainWindowTestKit. In that window, deleting a row and its undo go
 * through the window's toast card.
 */
#include "DictionaryPageFixture.h"
#include "MainWindowTestKit.h"
#include "core/NotificationNames.h"
#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/ImportSheet.h"
#include "platform/NotificationCenter.h"
#include "support/ToastCards.h"
#include "ui/ToastNotification.h"

#include <QFile>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

class DictionaryScreenshotTest : public DictionaryPageFixture
{
protected:
    // Eight entries covering each look a row can have: plain words, a word for all languages, one
    // for German, a disabled word, two replacements and a text with angle brackets in it.
    void fill()
    {
        add(word(QStringLiteral("Kubernetes")));
        add(word(QStringLiteral("PostgreSQL")));
        add(word(QStringLiteral("Marlo"), QStringLiteral("all")));
        DictionaryEntry off = word(QStringLiteral("iPhone"));
        add(off);
        // Toggled after it was added, so the disabled state is on an entry the store holds.
        store.toggleEntry(off);
        add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
        add(replacement(QStringLiteral("omw"), QStringLiteral("on my way")));
        add(word(QStringLiteral("Straße"), QStringLiteral("de")));
        add(word(QStringLiteral("<b>not bold</b>")));
    }
};

TEST_F(DictionaryScreenshotTest, EveryStateOfThePage)
{
    // Taken before any entry exists, so this picture shows the empty layout.
    save(page.get(), QStringLiteral("empty"));

    fill();
    save(page.get(), QStringLiteral("filled"));

    QLineEdit *field = nullptr;
    for (DictionaryEntryRow *row : page->rows()) {
        if (row->entry().expansion == QStringLiteral("be right back"))
            field = row->findChild<QLineEdit *>(QStringLiteral("expansionField"));
    }
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Moves the cursor to the end without selecting, so " soon" is appended rather than replacing
    // the text.
    field->end(false);
    QTest::keyClicks(field, QStringLiteral(" soon"));
    // Local, scene and global positions are all (5, 5); the row gets an enter event as if the
    // pointer were over it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(field->parentWidget(), &enter);
    // Typing "o" narrows the list as well, so the picture shows editing, hover and search
    // together.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("o"));
    save(page.get(), QStringLiteral("editing"));

    // The picture is taken while the undo offer is up; undoing right after brings the entries back
    // for the later states.
    page->deleteAllEntries();
    save(page.get(), QStringLiteral("undo_toast"));
    page->undoDeleteAll();

    // The test notifications set the banner to fixed sizes, whatever the store holds.
    NotificationCenter::defaultCenter().post(NotificationName::testDictionaryWarning);
    save(page.get(), QStringLiteral("banner_warning"));
    NotificationCenter::defaultCenter().post(NotificationName::testDictionaryCritical);
    save(page.get(), QStringLiteral("banner_critical"));

    action(QStringLiteral("importAction"))->trigger();
    auto *sheet = openDialog<ImportSheet>(QStringLiteral("importSheet"));
    ASSERT_NE(sheet, nullptr);
    save(sheet, QStringLiteral("import_sheet"));
    // A web address rather than a local file; the picture taken next is the sheet's error state.
    sheet->loadFile(QUrl(QStringLiteral("https://example.com/words.json")));
    save(sheet, QStringLiteral("import_sheet_error"));
    const QString path = folder.filePath(QStringLiteral("export.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The store's own export is written to the temporary folder and loaded back, which leaves the
    // sheet waiting for confirmation.
    file.write(store.exportToJSON()->toUtf8());
    file.close();
    sheet->loadFile(QUrl::fromLocalFile(path));
    save(sheet, QStringLiteral("import_sheet_confirm"));
    sheet->reject();
    drainEvents();

    // Cleared so the sync pictures show the whole list.
    find<QLineEdit>(QStringLiteral("searchField"))->clear();
    store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    waitForSyncStart();
    save(page.get(), QStringLiteral("sync_on"));
    store.disableICloudSync();
    // Without clearing, the restart line from the first start would end the next wait at once,
    // before the failing start had run.
    log.clear();
    // With no account, the next start writes the failure line instead of the restart line.
    database->status = CloudAccountStatus::noAccount;
    store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    waitForSyncStart();
    save(page.get(), QStringLiteral("sync_failed"));
}

TEST_F(DictionaryScreenshotTest, TheSyncControls)
{
    add(word(QStringLiteral("Kubernetes")));
    add(word(QStringLiteral("PostgreSQL")));
    // The store already holds entries, so turning sync on asks how to treat them, and the merge
    // answer starts sync.
    action(QStringLiteral("syncToggleAction"))->trigger();
    auto *alert = openDialog<QMessageBox>(QStringLiteral("syncModeAlert"));
    ASSERT_NE(alert, nullptr);
    save(alert, QStringLiteral("sync_mode_alert"));
    answer(QStringLiteral("syncModeAlert"), QStringLiteral("syncMergeButton"));
    waitForSyncStart();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("syncStatusGroup"))->isVisible());
    save(page.get(), QStringLiteral("sync_on_with_entries"));
}

// Rows after an import changed an entry's kind and after the user left a
// field whose emptying was refused.
TEST_F(DictionaryScreenshotTest, RowsAfterAKindChangeAndARefusedEdit)
{
    fill();
    // The first entry is "Kubernetes", the first one fill() added.
    DictionaryEntry changed = store.entries().first(); // "Kubernetes", a word
    DictionaryEntry asReplacement = replacement(QStringLiteral("k8s"), QStringLiteral("Kubernetes"));
    // Same id, new kind: the import replaces the word with a replacement under the row kept for
    // that id.
    asReplacement.id = changed.id;
    QList<DictionaryEntry> imported = store.entries();
    imported.first() = asReplacement;
    imported.append(imported.at(1)); // a repeated id: shown once
    // Replace mode with the changed first entry and a repeat of the second.
    store.importFromJSON(
        QString::fromUtf8(DictionaryEntry::listToJson(imported)), DictionaryService::ImportMode::replace);
    save(page.get(), QStringLiteral("kind_changed"));

    QLineEdit *field = nullptr;
    for (DictionaryEntryRow *row : page->rows()) {
        if (row->entry().expansion == QStringLiteral("Marlo"))
            field = row->findChild<QLineEdit *>(QStringLiteral("wordField"));
    }
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // setFocus on a shown window can need events to be processed, so the test waits before
    // selecting.
    ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
    field->selectAll();
    // Deleting the whole selection empties the field, which is the edit the page refuses.
    QTest::keyClick(field, Qt::Key_Delete);
    save(page.get(), QStringLiteral("refused_edit_while_typing"));
    // Moving the focus away is what the "left" picture is about: the row as it stands once the
    // field is no longer being edited.
    find<QLineEdit>(QStringLiteral("searchField"))->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return !field->hasFocus(); }));
    save(page.get(), QStringLiteral("refused_edit_left"));
}

// The settings file refuses every write (a full disk): an add, the undo of a
// row's deletion and an import each say so and change nothing.
TEST_F(DictionaryScreenshotTest, WhatTheSettingsFileRefusesIsExplainedAndChangesNothing)
{
    // The exact text every refused write is expected to show, in the alert, the import sheet and
    // the toast alike.
    const QString notSaved
        = QStringLiteral("The dictionary could not be saved — the settings file could not be written");
    // Added while writes still succeed, so there is something in the store to keep unchanged.
    add(word(QStringLiteral("Kubernetes")));
    const QString path = folder.filePath(QStringLiteral("export.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A one-word list for the import half of the test.
    file.write(DictionaryEntry::listToJson({ word(QStringLiteral("Imported")) }));
    file.close();
    const QList<DictionaryEntry> before = store.entries();

    // From here every write to the test defaults fails.
    platform.defaults().setFailWrites(true);
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("newWordField")), QStringLiteral("PostgreSQL"));
    click(QStringLiteral("addButton"));
    // The failed add is reported in the alert named for duplicates, titled "Entry Not Added".
    auto *alert = openDialog<QMessageBox>(QStringLiteral("duplicateAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Entry Not Added"));
    EXPECT_EQ(alert->informativeText(), notSaved);
    // Room for the whole title beside a title bar's icon and three buttons.
    QFont titleFont = alert->font();
    titleFont.setBold(true);
    // The alert must be at least as wide as the bold title plus 120 pixels.
    EXPECT_GE(alert->width(), QFontMetrics(titleFont).horizontalAdvance(alert->windowTitle()) + 120);
    save(alert, QStringLiteral("add_not_saved"));
    answer(QStringLiteral("duplicateAlert"), QStringLiteral("duplicateAlertOK"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("newWordField"))->text(), QStringLiteral("PostgreSQL"))
        << "the typed word stays for another try";
    EXPECT_EQ(store.entries(), before);
    EXPECT_EQ(shownExpansions(), QStringList { QStringLiteral("Kubernetes") });

    action(QStringLiteral("importAction"))->trigger();
    auto *sheet = openDialog<ImportSheet>(QStringLiteral("importSheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->loadFile(QUrl::fromLocalFile(path));
    // The list must have loaded before Replace All is pressed, so the failure comes from the write
    // and not from reading the file.
    ASSERT_TRUE(sheet->pendingEntries().has_value());
    sheet->findChild<QPushButton *>(QStringLiteral("replaceAllButton"))->click();
    drainEvents();
    EXPECT_EQ(sheet->errorMessage(), QStringLiteral("Import failed: ") + notSaved);
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays, with its list, for another try";
    save(sheet, QStringLiteral("import_sheet_not_saved"));
    sheet->reject();
    drainEvents();
    EXPECT_EQ(store.entries(), before);

    // A row deleted (while the disk took writes) and its undo refused, in the main window.
    platform.defaults().setFailWrites(false);
    // Without the fixture's page, only the window's page shows the store.
    page.reset();
    MainWindowTestKit kit;
    MainWindowView::Services services = kit.services();
    // Pages for other routes are null; the Dictionary route gets a page over the fixture's store,
    // pending deletes and toasts.
    services.makePage = [this](NavigationRoute route, QWidget *parent) -> QWidget * {
        return route == NavigationRoute::dictionary ? new DictionaryView(store, pendingDeletes, toasts, parent)
                                                    : nullptr;
    };
    // Sharing the fixture's toast manager lets the test read toasts.currentToast() for what the
    // window's card shows.
    services.toasts = &toasts;
    MainWindowView view(services);
    view.resize(900, 600);
    view.show();
    view.setSelectedRoute(NavigationRoute::dictionary);
    auto *shown = qobject_cast<DictionaryView *>(view.currentPage());
    ASSERT_NE(shown, nullptr);
    DictionaryEntryRow *row = shown->rows().first();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent so the row acts as hovered before its Delete button is clicked.
    QCoreApplication::sendEvent(row, &enter);
    row->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
    // The store is empty right after the click.
    ASSERT_TRUE(store.entries().isEmpty());
    // The window's kit stands in the settings file from its making on.
    kit.platform.defaults().setFailWrites(true);
    QAbstractButton *undo = nullptr;
    // Waits for the window's toast card and its undo button to exist before pressing undo.
    ASSERT_TRUE(waitUntil([&]() {
        auto *card = view.findChild<ToastNotification *>();
        undo = card ? card->findChild<QAbstractButton *>(QStringLiteral("undoButton")) : nullptr;
        return undo != nullptr;
    }));
    undo->click();
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, notSaved);
    EXPECT_TRUE(toasts.isShowing()) << "the failure stays on screen";
    // The refused undo leaves the entry deleted.
    EXPECT_TRUE(store.entries().isEmpty());
    // The picture is taken only once the failure's card has stopped moving.
    ASSERT_TRUE(toastCardAtRest(view, notSaved));
    save(&view, QStringLiteral("main_window_undo_not_saved"));
    // Turned back off so that later writes in teardown succeed.
    kit.platform.defaults().setFailWrites(false);
}

// The page as the main window shows it, at the window's first size.
TEST_F(DictionaryScreenshotTest, InsideTheMainWindow)
{
    // Reset before fill, so only the window's page is there to show the entries.
    page.reset();
    fill();
    MainWindowTestKit kit;
    MainWindowView::Services services = kit.services();
    services.makePage = [this](NavigationRoute route, QWidget *parent) -> QWidget * {
        if (route != NavigationRoute::dictionary)
            return nullptr;
        return new DictionaryView(store, pendingDeletes, toasts, parent);
    };
    services.toasts = &toasts;
    MainWindowView view(services);
    view.resize(900, 600);
    view.show();
    view.setSelectedRoute(NavigationRoute::dictionary);
    ASSERT_NE(qobject_cast<DictionaryView *>(view.currentPage()), nullptr);
    // The page at the window's first size, 900×600.
    save(&view, QStringLiteral("main_window"));

    // A row deleted here shows the window's toast with its undo.
    auto *shown = qobject_cast<DictionaryView *>(view.currentPage());
    DictionaryEntryRow *row = shown->rows().first();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    row->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
    // The card slides in; the picture is taken once it has arrived.
    ASSERT_TRUE(waitUntil([&]() {
        auto *card = view.findChild<ToastNotification *>();
        // The card fades in through a QGraphicsOpacityEffect; full opacity marks the end of the
        // slide.
        auto *fade = card ? qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect()) : nullptr;
        return fade && fade->opacity() >= 1.0;
    }));
    save(&view, QStringLiteral("main_window_row_deleted"));
    // Leaving the page while the toast is up: its undo still restores the entry.
    view.setSelectedRoute(NavigationRoute::home);
    drainEvents();
    // Counted after leaving the page, so the +1 below comes from the undo alone.
    const qsizetype before = store.entries().size();
    ASSERT_TRUE(toasts.currentToast().has_value());
    // The undo is run straight from the toast rather than through a card button, with the
    // Dictionary page no longer selected.
    toasts.currentToast()->undoAction();
    EXPECT_EQ(store.entries().size(), before + 1);
}

} // namespace
