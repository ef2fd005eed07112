// The History page over a real history file: search, selection, deletion
// with undo, retry, clear all and the empty states.

#include "pages/history/HistoryView.h"

#include "HistoryPageFixture.h"
#include "history/EmptyHistoryState.h"
#include "history/TranscriptionListModel.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/NavigationRoute.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "support/FakeNetworkPath.h"
#include "support/HeldDatabaseLock.h"
#include "support/SettingsFileScope.h"
#include "support/StartedTask.h"
#include "support/ToastCards.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

namespace {

// Fixture for the History page. It keeps the page under test in a unique_ptr and adds helpers that
// open it, find its named children, trigger its menu actions and hold a retry at its request.
// Every helper that reads `page` dereferences it, so a test calls open() first.
class HistoryViewTest : public HistoryPageFixture
{
protected:
    void TearDown() override
    {
        // The page is destroyed before the fixture's own teardown runs, so it never outlives the
        // history, toasts, orchestrator and deletions it was built over.
        page.reset();
        HistoryPageFixture::TearDown();
    }

    // Retry pressed on row `row`, its request held by the speech service:
    // the held request's number, or -1 when none was sent.
    [[nodiscard]] int retryHeldAtRow(int row)
    {
        // Holding is switched on before the click, so the request stays out until the test
        // releases it; it is not switched off here, so callers set `speech->hold = false`
        // themselves once done.
        speech->hold = true;
        // The count before the click is the index the new request will take. With two calls
        // already made, `call` is 2, the wait is for a size of 3, and 2 is the number later passed
        // to `speech->release`.
        const int call = static_cast<int>(speech->calls.size());
        click(list(), row, Part::retryButton);
        // A retry that sends nothing, such as a second press on a row already retrying, never
        // reaches `call + 1`; the wait then times out and -1 tells the caller so.
        return waitUntil([&]() { return speech->calls.size() == call + 1; }) ? call : -1;
    }

    // "other words" and, newer, a failed entry over "retried.m4a", on a page
    // opened anew, the failed entry's retry held at its request.
    struct FailedUnderRetry
    {
        TranscriptionEntry other;
        QString audio;
        TranscriptionEntry failed;
        int call = -1; // the held request; -1 when the retry sent nothing
    };
    // Fields are filled in declaration order (other, audio, failed, call), which the structured
    // bindings in the tests rely on. `other` is stored first, so the failed entry is the newer one
    // and sits at row 0, where the retry is pressed.
    FailedUnderRetry openWithAFailedEntryUnderRetry()
    {
        const TranscriptionEntry other = store(QStringLiteral("other words"));
        const QString audio = audioFile(QStringLiteral("retried.m4a"));
        const TranscriptionEntry failed = storeFailed(QStringLiteral("The server is busy"), audio);
        open();
        return { other, audio, failed, retryHeldAtRow(0) };
    }

    // A second call replaces the page: the new one is built over the same history, toasts,
    // orchestrator and deletions, which is how tests check what a page made anew (as after a route
    // change) shows. The fixed size and the drained events mean the page is laid out and visible
    // before any row is clicked.
    HistoryView &open()
    {
        page = std::make_unique<HistoryView>(*history, toasts, orchestrator(), *deletions);
        page->resize(700, 560);
        page->show();
        drainEvents();
        return *page;
    }

    // A missing child is reported with its name through a non-fatal EXPECT and comes back as
    // nullptr. Callers that dereference the result at once rely on the child existing; those that
    // must not go on without it ASSERT on the pointer.
    template<typename T>
    T *find(const QString &name) const
    {
        T *child = page->findChild<T *>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    QLineEdit *searchField() const { return find<QLineEdit>(QStringLiteral("searchField.text")); }
    TranscriptionListView &list() const { return *page->list(); }
    // Both halves are checked: the empty state showing and the list hidden. A page that showed
    // both, or neither, does not count as empty.
    bool showsEmptyState() const { return page->emptyState()->isVisible() && !page->list()->isVisible(); }
    // The action is looked up among the named menu's children by object name. ASSERT_NE in a void
    // helper ends only the helper, so callers that must stop on a missing action wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void triggerMenu(const QString &action) const
    {
        QAction *item = find<QMenu>(QStringLiteral("historyActions"))->findChild<QAction *>(action);
        ASSERT_NE(item, nullptr);
        item->trigger();
    }
    // With no toast the result is an empty QString, so comparing it with an expected message fails
    // the check instead of dereferencing an empty optional.
    QString toastMessage() const { return toasts.currentToast() ? toasts.currentToast()->message : QString(); }
    // Clear All from the menu, confirmed in its alert.
    void clearAllConfirmed() const
    {
        triggerMenu(QStringLiteral("clearAllHistoryAction"));
        auto *box = find<QMessageBox>(QStringLiteral("clearAllConfirmation"));
        ASSERT_NE(box, nullptr);
        box->findChild<QPushButton *>(QStringLiteral("clearAllButton"))->click();
        // Events are drained after the click so the confirmed deletion and its toast are in place
        // before the caller checks them.
        drainEvents();
    }

    // The History page inside the real main window, which draws the toasts.
    std::unique_ptr<MainWindowView> openInWindow()
    {
        // Every route but History gets a label bearing its name; the History route builds a real
        // page parented to the window's container, so the window owns it and can destroy it on a
        // route change.
        auto window = mainWindow([this](NavigationRoute route, QWidget *parent) -> QWidget * {
            if (route != NavigationRoute::history)
                return new QLabel(NavigationRoutes::name(route), parent);
            return new HistoryView(*history, toasts, orchestrator(), *deletions, parent);
        });
        window->show();
        window->setSelectedRoute(NavigationRoute::history);
        // Only EXPECT is used, so the window is returned even if the page never shows; tests that
        // go on to dereference shownPage() ASSERT on it first.
        EXPECT_TRUE(waitUntil([&]() { return shownPage(*window) && shownPage(*window)->isVisible(); }));
        return window;
    }
    // The first HistoryView under the window, or nullptr while the History route is not built.
    static HistoryView *shownPage(const MainWindowView &window) { return window.findChild<HistoryView *>(); }

    std::unique_ptr<HistoryView> page;
};

TEST_F(HistoryViewTest, SearchRefiltersOnEveryKeystroke)
{
    // The entries are stored oldest first and the list shows them newest first, which gives the
    // reversed order checked just below.
    store(QStringLiteral("Hello world"), QStringLiteral("Editor"));
    store(QStringLiteral("goodbye moon"), QStringLiteral("Hello Mail"));
    store(QStringLiteral("say hello again"), QStringLiteral("Terminal"));
    store(QStringLiteral("100% sure"), QStringLiteral("Editor"));
    open();
    EXPECT_EQ(page->windowTitle(), QStringLiteral("History"));
    EXPECT_EQ(shownTexts(list()),
        (QStringList { QStringLiteral("100% sure"), QStringLiteral("say hello again"), QStringLiteral("goodbye moon"),
            QStringLiteral("Hello world") }));
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("clearSearchButton"))->isVisible());

    // Each typed key refilters. "he" matches "say hello again" and "Hello world" without regard to
    // case, and "goodbye moon" stays out even though its application name contains "Hello".
    QTest::keyClicks(searchField(), QStringLiteral("he"));
    EXPECT_EQ(page->searchText(), QStringLiteral("he"));
    // The store matches the text only: the application named "Hello Mail" does not bring its entry.
    EXPECT_EQ(shownTexts(list()), (QStringList { QStringLiteral("say hello again"), QStringLiteral("Hello world") }));
    // Appending makes the search "hello w", which only "Hello world" contains; a non-empty search
    // also brings the clear button into view.
    QTest::keyClicks(searchField(), QStringLiteral("llo w"));
    EXPECT_EQ(shownTexts(list()), QStringList { QStringLiteral("Hello world") });
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("clearSearchButton"))->isVisible());

    // "%" is a wildcard to the store; the page keeps only a literal match.
    page->setSearchText(QStringLiteral("%"));
    EXPECT_EQ(shownTexts(list()), QStringList { QStringLiteral("100% sure") });

    // A search with no match switches to the search flavour of the empty state, with its own
    // title, description and icon.
    page->setSearchText(QStringLiteral("zebra"));
    EXPECT_TRUE(showsEmptyState());
    EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No results found"));
    EXPECT_EQ(page->emptyState()->description(), QStringLiteral("Try a different search term"));
    EXPECT_EQ(page->emptyState()->iconName(), QStringLiteral("magnifyingglass"));

    // The clear button empties the search text, and all four rows come back.
    find<QToolButton>(QStringLiteral("clearSearchButton"))->click();
    EXPECT_EQ(page->searchText(), QString());
    EXPECT_EQ(list().entries().rowCount(), 4);
    EXPECT_FALSE(showsEmptyState());
}

TEST_F(HistoryViewTest, EmptyStateNamesTheDictationHotkeyAndFollowsItsChange)
{
    open();
    EXPECT_TRUE(showsEmptyState());
    EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No transcriptions yet"));
    EXPECT_EQ(page->emptyState()->iconName(), QStringLiteral("clock"));
    // The empty state's copy embeds the display string of the current dictation hotkey, read here
    // from the same settings the page loads.
    const QString before = AppSettings::load().shortcutDisplayString();
    EXPECT_TRUE(before.contains(QLatin1Char('\\')));
    EXPECT_EQ(
        page->emptyState()->description(), QStringLiteral("Press ") + before + QStringLiteral(" to start dictating"));
    screenshot(*page, QStringLiteral("history_empty"));

    // The new hotkey is written to the settings only; the page has not been told yet, so its copy
    // still names the old one.
    changeSettings([](AppSettings &settings) {
        settings.dictationHotkeys
            = { HotkeyBinding::withNewId(2, HotkeyBinding::controlMask | HotkeyBinding::shiftMask) };
    });
    EXPECT_EQ(
        page->emptyState()->description(), QStringLiteral("Press ") + before + QStringLiteral(" to start dictating"))
        << "the page's copy changes only on the notification";
    // Posting the notification by hand makes the page read the settings again, and only then does
    // the description name the new shortcut.
    NotificationCenter::defaultCenter().post(QStringLiteral("HotkeySettingsChanged"));
    const QString after = AppSettings::load().shortcutDisplayString();
    EXPECT_NE(after, before);
    EXPECT_EQ(
        page->emptyState()->description(), QStringLiteral("Press ") + after + QStringLiteral(" to start dictating"));

    // A search that finds nothing says so even over an empty store.
    page->setSearchText(QStringLiteral("   "));
    EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No results found"));
}

TEST_F(HistoryViewTest, SelectionModeDeletesTheSelectedEntriesWithTheirAudio)
{
    const QString firstAudio = audioFile(QStringLiteral("first.m4a"));
    const QString thirdAudio = audioFile(QStringLiteral("third.m4a"));
    const TranscriptionEntry first = store(QStringLiteral("first"), QStringLiteral("Editor"), 1.0, firstAudio);
    store(QStringLiteral("second"));
    const TranscriptionEntry third = store(QStringLiteral("third note"), QStringLiteral("Editor"), 1.0, thirdAudio);
    open();
    // "t" keeps "third note" and "first" and drops "second", which has no "t"; the deletion below
    // must leave this search in place.
    page->setSearchText(QStringLiteral("t"));
    ASSERT_EQ(shownTexts(list()), (QStringList { QStringLiteral("third note"), QStringLiteral("first") }));

    // Selection mode swaps the search field for the selection count, and with nothing selected the
    // delete button stays disabled.
    triggerMenu(QStringLiteral("selectTranscriptionsAction"));
    EXPECT_TRUE(page->isSelectionMode());
    EXPECT_TRUE(find<QLabel>(QStringLiteral("selectionCount"))->isVisible());
    EXPECT_FALSE(searchField()->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("selectionCount"))->text(), QStringLiteral("0 selected"));
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("deleteSelectedButton"))->isEnabled());
    EXPECT_TRUE(list().partRect(0, Part::copyButton).isEmpty() || list().isSelectionMode());

    click(list(), 0, Part::checkbox);
    // Row 0 is "third note" and row 1 is "first"; in selection mode a click on a row's text
    // toggles its selection, so the copy it would make outside this mode never happens.
    click(list(), 1, Part::text); // the text toggles instead of copying
    EXPECT_EQ(page->selectedEntries(), (QSet<QUuid> { first.id(), third.id() }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("selectionCount"))->text(), QStringLiteral("2 selected"));
    EXPECT_FALSE(pasteboard->string().has_value()) << "no copy in selection mode";
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔵 [History] Selected entry ") + third.id().toString(QUuid::WithoutBraces).toUpper()));
    click(list(), 0, Part::checkbox);
    // Toggling row 0 off and on again leaves it selected, so the count is still 2.
    click(list(), 0, Part::checkbox);
    EXPECT_EQ(page->selectedEntries().size(), 2);
    screenshot(*page, QStringLiteral("history_selection_mode"));

    // Unlike a row's delete button, the bulk delete removes the entries and their audio at once
    // and leaves selection mode. "second" is still stored, but the "t" search hides it, so the
    // page shows its empty state.
    find<QToolButton>(QStringLiteral("deleteSelectedButton"))->click();
    EXPECT_EQ(toastMessage(), QStringLiteral("2 transcriptions deleted"));
    EXPECT_FALSE(page->isSelectionMode());
    EXPECT_TRUE(page->selectedEntries().isEmpty());
    EXPECT_EQ(page->searchText(), QStringLiteral("t"));
    EXPECT_FALSE(QFileInfo::exists(firstAudio));
    EXPECT_FALSE(QFileInfo::exists(thirdAudio));
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(showsEmptyState());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [History] Deleted 2 entries successfully")));
}

TEST_F(HistoryViewTest, BulkDeleteCountsOnlyTheEntriesReallyDeleted)
{
    store(QStringLiteral("one"));
    store(QStringLiteral("two"));
    open();
    triggerMenu(QStringLiteral("selectTranscriptionsAction"));
    click(list(), 0, Part::checkbox);
    click(list(), 1, Part::checkbox);
    // The context menu's Delete works in selection mode and keeps the id selected.
    page->deleteEntry(list().entries().entryAt(0));
    EXPECT_EQ(page->selectedEntries().size(), 2);
    EXPECT_EQ(find<QLabel>(QStringLiteral("selectionCount"))->text(), QStringLiteral("2 selected"));

    find<QToolButton>(QStringLiteral("deleteSelectedButton"))->click();
    // The bulk delete finds only "one" still stored, and the toast counts just that one, in the
    // singular.
    EXPECT_EQ(toastMessage(), QStringLiteral("1 transcription deleted"));
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(HistoryViewTest, DeleteAndUndoBringBackTheRowItsAudioAndTheSameTotals)
{
    const QString audio = audioFile(QStringLiteral("kept.m4a"));
    store(QStringLiteral("older words"));
    const TranscriptionEntry entry = store(QStringLiteral("three spoken words"), QStringLiteral("Editor"), 4.0, audio);
    // The totals are taken before the deletion so the undo can be checked to give back exactly the
    // same word count, duration and count of transcriptions.
    const TranscriptionStats before = history->getStats();
    open();
    hover(list(), 0, Part::card);
    screenshot(*page, QStringLiteral("history_with_entries_hovered"));

    // The row goes at once, but its audio stays for the undo period; the log gives that period as
    // 4 seconds, longer than the 3.5-second toast that carries the undo.
    click(list(), 0, Part::deleteButton);
    EXPECT_EQ(shownTexts(list()), QStringList { QStringLiteral("older words") });
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Transcription deleted"));
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("trash.fill"));
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 3.5);
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [History] Scheduling audio cleanup in 4 seconds")));
    EXPECT_TRUE(QFileInfo::exists(audio));

    // One second in, the toast and its undo action are still there.
    advance(1.0);
    ASSERT_TRUE(toasts.currentToast() && toasts.currentToast()->undoAction);
    toasts.currentToast()->undoAction();
    EXPECT_EQ(
        shownTexts(list()), (QStringList { QStringLiteral("three spoken words"), QStringLiteral("older words") }));
    const std::optional<TranscriptionEntry> restored = history->getEntry(entry.id());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->timestamp(), entry.timestamp());
    EXPECT_EQ(restored->audioFileURL(), audio);
    const TranscriptionStats after = history->getStats();
    EXPECT_EQ(after.totalWords, before.totalWords);
    EXPECT_DOUBLE_EQ(after.totalDuration, before.totalDuration);
    EXPECT_EQ(after.transcriptionCount, before.transcriptionCount);
    EXPECT_TRUE(log.contains(QStringLiteral("♻️ [History] Undo: Restored deleted transcription")));

    // Ten seconds is well past the 4-second cleanup that the undo cancelled, so the file still
    // existing shows no cleanup was left behind.
    advance(10.0);
    EXPECT_TRUE(QFileInfo::exists(audio)) << "the undone deletion never removes the file";
}

TEST_F(HistoryViewTest, EachDeletedEntrysAudioGoesAtItsOwnTime)
{
    const QString firstAudio = audioFile(QStringLiteral("a.m4a"));
    const QString secondAudio = audioFile(QStringLiteral("b.m4a"));
    store(QStringLiteral("a"), QStringLiteral("Editor"), 1.0, firstAudio);
    store(QStringLiteral("b"), QStringLiteral("Editor"), 1.0, secondAudio);
    store(QStringLiteral("c"), std::nullopt, std::nullopt);
    open();

    // The list is newest first, c, b, a, so "a" is at row 2. With "a" gone, "b" is at row 1 when
    // it is deleted two seconds later.
    click(list(), 2, Part::deleteButton); // a
    advance(2.0);
    click(list(), 1, Part::deleteButton); // b: a's deletion stays pending
    EXPECT_EQ(deletions->pendingCount(), 2);
    // At 3.9 seconds "a" is not yet due; at 4.1 its file is gone. "b", deleted at 2.0, is due at
    // 6.0, so it still exists at 4.1 and is gone at 6.1.
    advance(1.9);
    EXPECT_TRUE(QFileInfo::exists(firstAudio));
    advance(0.2);
    EXPECT_FALSE(QFileInfo::exists(firstAudio)) << "4 seconds after its own deletion";
    EXPECT_TRUE(log.contains(QStringLiteral("🗑️ [History] Deleting audio file after timeout: ") + firstAudio));
    EXPECT_TRUE(QFileInfo::exists(secondAudio));
    advance(2.0);
    EXPECT_FALSE(QFileInfo::exists(secondAudio));

    // An entry with no audio still takes up a pending deletion; once it runs out it logs that
    // there was nothing to delete, and nothing is left pending.
    click(list(), 0, Part::deleteButton); // c has no audio
    advance(4.0);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [History] No audio path to delete")));
    EXPECT_EQ(deletions->pendingCount(), 0);
}

TEST_F(HistoryViewTest, PendingDeletionsRunAtQuit)
{
    const QString audio = audioFile(QStringLiteral("quit.m4a"));
    store(QStringLiteral("bye"), QStringLiteral("Editor"), 1.0, audio);
    open();
    click(list(), 0, Part::deleteButton);
    // The page is destroyed before the cleanup comes due; the pending deletion outlives it, and
    // runAll removes the audio at once instead of waiting out the 4 seconds.
    page.reset();
    deletions->runAll();
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_EQ(deletions->pendingCount(), 0);
}

TEST_F(HistoryViewTest, AnUndoTheHistoryCannotStoreSaysSoAndTheDeletionStands)
{
    const QString audio = audioFile(QStringLiteral("lost.m4a"));
    const TranscriptionEntry entry = store(QStringLiteral("deleted for good"), QStringLiteral("Editor"), 2.0, audio);
    // The page is opened in the main window so the toasts are drawn as cards that can be checked
    // and captured.
    const auto window = openInWindow();
    click(*shownPage(*window)->list(), 0, Part::deleteButton);
    {
        // Another program holds the history's write lock past the undo's wait.
        HeldDatabaseLock lock(history->dbPath(), HeldDatabaseLock::Kind::writers);
        ASSERT_TRUE(lock.isHeld());
        // The undo is pressed while the lock is held; leaving the block lets the lock go before
        // the failure toast is checked.
        ASSERT_TRUE(pressUndo(window.get()));
    }
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, PendingAudioDeletions::notRestoredText());
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_TRUE(toasts.isShowing()) << "the undo's own toast closes, the failure's stays";
    ASSERT_TRUE(toastCardAtRest(*window, toastMessage()));
    screenshot(*window, QStringLiteral("history_undo_not_restored"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [History] Undo: Couldn't restore deleted transcription")));
    EXPECT_FALSE(log.contains(QStringLiteral("♻️ [History] Undo: Restored deleted transcription")));
    // The entry stays deleted and the list stays empty: a failed undo leaves the deletion as it
    // was.
    EXPECT_FALSE(history->getEntry(entry.id()).has_value());
    EXPECT_TRUE(shownTexts(*shownPage(*window)->list()).isEmpty());

    // The deletion goes on as if no undo had been pressed: no file is left that no entry holds.
    advance(4.0);
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_EQ(deletions->pendingCount(), 0);
}

TEST_F(HistoryViewTest, AnUndoPeriodCutShortByACrashStillRemovesTheAudioAtTheNextStart)
{
    const QString deletedAudio = audioFile(QStringLiteral("deleted.m4a"));
    const QString undoneAudio = audioFile(QStringLiteral("undone.m4a"));
    const QString expiredAudio = audioFile(QStringLiteral("expired.m4a"));
    // The list is newest first: "deleted" at row 0, "undone" at row 1, "expired" at row 2.
    store(QStringLiteral("expired"), QStringLiteral("Editor"), 1.0, expiredAudio);
    const TranscriptionEntry undone = store(QStringLiteral("undone"), QStringLiteral("Editor"), 1.0, undoneAudio);
    store(QStringLiteral("deleted"), QStringLiteral("Editor"), 1.0, deletedAudio);
    open();

    click(list(), 2, Part::deleteButton); // expired: its time comes before the crash
    advance(4.0);
    ASSERT_FALSE(QFileInfo::exists(expiredAudio));
    // With "expired" gone, "undone" is now at row 1; its deletion is undone at once through the
    // toast.
    click(list(), 1, Part::deleteButton); // undone
    ASSERT_TRUE(toasts.currentToast() && toasts.currentToast()->undoAction);
    toasts.currentToast()->undoAction();
    click(list(), 0, Part::deleteButton); // deleted: the crash comes within its 4 seconds
    // One second into the 4 seconds of "deleted", the process is made to end.
    advance(1.0);

    // The process ends here: its timers never fire. Started again over the same files.
    page.reset();
    // Destroying the pending deletions does not remove the audio, as the check below confirms;
    // only the note kept in the settings carries the deletion over to the next start.
    deletions.reset();
    ASSERT_TRUE(QFileInfo::exists(deletedAudio));
    // At the next start the noted deletions run before a new PendingAudioDeletions is made over
    // the history, which removes the audio of "deleted" and leaves that of "undone", whose entry
    // was given back.
    PendingAudioDeletions::runNoted(*history);
    deletions = std::make_unique<PendingAudioDeletions>(*history);

    EXPECT_FALSE(QFileInfo::exists(deletedAudio)) << "the deleted entry's audio goes at the next start";
    EXPECT_TRUE(QFileInfo::exists(undoneAudio)) << "an undone deletion keeps its entry's audio";
    ASSERT_TRUE(history->getEntry(undone.id()).has_value());
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().text(), QStringLiteral("undone"));
    // Running the noted deletions also removes their key from the settings.
    EXPECT_FALSE(platform.defaults().contains(PendingAudioDeletions::defaultsKey())) << "nothing is left noted";
}

TEST_F(HistoryViewTest, UndoAfterSwitchingPagesRestoresTheEntry)
{
    const QString audio = audioFile(QStringLiteral("switch.m4a"));
    const TranscriptionEntry entry = store(QStringLiteral("keep me"), QStringLiteral("Editor"), 2.0, audio);
    // A QPointer, because the window destroys the page on a route change and the test must see
    // when that has happened.
    QPointer<HistoryView> historyPage;
    const auto window = mainWindow([&](NavigationRoute route, QWidget *parent) -> QWidget * {
        if (route != NavigationRoute::history)
            return new QLabel(NavigationRoutes::name(route), parent);
        historyPage = new HistoryView(*history, toasts, orchestrator(), *deletions, parent);
        return historyPage;
    });
    window->show();
    window->setSelectedRoute(NavigationRoute::history);
    ASSERT_TRUE(waitUntil([&]() { return historyPage && historyPage->isVisible(); }));
    screenshot(*window, QStringLiteral("history_in_main_window"));

    click(*historyPage->list(), 0, Part::deleteButton);
    window->setSelectedRoute(NavigationRoute::settings);
    ASSERT_TRUE(waitUntil([&]() {
        // The page goes through a deferred delete, so deferred deletes are flushed inside the wait
        // until the pointer reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return historyPage.isNull();
    }));

    // The undo is pressed on the window's toast with no History page alive, and the entry is still
    // given back.
    ASSERT_TRUE(pressUndo(window.get()));
    ASSERT_TRUE(history->getEntry(entry.id()).has_value());
    // Five seconds is past the 4-second cleanup, so the audio existing shows the undo cancelled it
    // even with the page gone.
    advance(5.0);
    EXPECT_TRUE(QFileInfo::exists(audio));

    // Coming back to History builds a new page, and it lists the restored entry.
    window->setSelectedRoute(NavigationRoute::history);
    ASSERT_TRUE(waitUntil([&]() { return historyPage && historyPage->isVisible(); }));
    EXPECT_EQ(shownTexts(*historyPage->list()), QStringList { QStringLiteral("keep me") });
}

TEST_F(HistoryViewTest, RetrySucceedsOrFailsAndTheListFollows)
{
    const QString audio = audioFile(QStringLiteral("failed.m4a"));
    const TranscriptionEntry failed = storeFailed(QStringLiteral("The server is busy"), audio);
    open();
    // Rendering a failed row logs its id in upper case together with its error message.
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [TranscriptionRow] FAILED entry rendered: ")
        + failed.id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(" — The server is busy")));
    EXPECT_TRUE(list().partRect(0, Part::copyButton).isEmpty()) << "a failed entry offers no copy";
    EXPECT_EQ(list().toolTipFor(0, Part::retryButton), QStringLiteral("Retry transcription"));
    screenshot(*page, QStringLiteral("history_failed_entry"));

    // The first retry is made to fail: the entry stays failed with a new error message, its audio
    // is kept for another try, and the row no longer counts as retrying.
    speech->error = std::make_exception_ptr(std::runtime_error("still down"));
    click(list(), 0, Part::retryButton);
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 [History] Retry button clicked for entry: ")
        + failed.id().toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [History] Audio file path: ") + audio));
    ASSERT_TRUE(waitUntil(
        [&]() { return log.contains(QStringLiteral("🔵 [History] Retry task completed, reloading history...")); }));
    ASSERT_EQ(list().entries().rowCount(), 1);
    EXPECT_EQ(list().entries().entryAt(0).status(), TranscriptionStatus::failed);
    EXPECT_NE(list().entries().entryAt(0).errorMessage(), failed.errorMessage());
    EXPECT_TRUE(QFileInfo::exists(audio));
    EXPECT_FALSE(list().isRetrying(failed.id()));

    // The second retry succeeds. The row now shows the new text, the audio is removed once the
    // entry holds a transcript, and the service has had exactly two calls.
    speech->error = nullptr;
    speech->text = QStringLiteral("it worked this time");
    click(list(), 0, Part::retryButton);
    ASSERT_TRUE(waitUntil([&]() {
        return list().entries().rowCount() == 1 && list().entries().entryAt(0).status() == TranscriptionStatus::success;
    }));
    EXPECT_EQ(shownTexts(list()), QStringList { QStringLiteral("it worked this time") });
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_EQ(speech->calls.size(), 2);
}

TEST_F(HistoryViewTest, PressingRetryTwiceMakesOneRequest)
{
    const QString audio = audioFile(QStringLiteral("twice.m4a"));
    const TranscriptionEntry failed = storeFailed(QStringLiteral("timeout"), audio);
    open();
    // The request is held, so the second click lands while the first retry is still out and must
    // not send another.
    speech->hold = true;
    click(list(), 0, Part::retryButton);
    click(list(), 0, Part::retryButton);
    ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == 1; }));
    EXPECT_TRUE(list().isRetrying(failed.id()));
    EXPECT_EQ(list().toolTipFor(0, Part::retryButton), QStringLiteral("Retrying transcription..."));
    // Also a page made anew (after a route change) knows the retry runs.
    page.reset();
    open();
    EXPECT_TRUE(list().isRetrying(failed.id()));
    click(list(), 0, Part::retryButton);
    screenshot(*page, QStringLiteral("history_retrying"));
    drainEvents();
    EXPECT_EQ(speech->calls.size(), 1);

    speech->text = QStringLiteral("done once");
    // Request 0 is the only one sent. Releasing it ends the retry, and the list picks up the
    // stored text without a second call.
    speech->release(0);
    ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
    ASSERT_TRUE(waitUntil([&]() { return shownTexts(list()) == QStringList { QStringLiteral("done once") }; }));
    EXPECT_EQ(speech->calls.size(), 1);
    EXPECT_EQ(history->getEntry(failed.id())->status(), TranscriptionStatus::success);
}

TEST_F(HistoryViewTest, AnEntryUnderRetryIsDeletedOnlyOnceTheRetryHasStoredItsOutcome)
{
    // The same retry race is run for each of the three ways to delete.
    enum class Way { rowButton, selection, clearAll };
    struct Case
    {
        const char *name;
        Way way;
    };
    for (const Case &one : { Case { "row button", Way::rowButton }, Case { "selection", Way::selection },
             Case { "clear all", Way::clearAll } }) {
        SCOPED_TRACE(one.name);
        // Each case starts from an empty history with no notifications, so nothing from the
        // previous case counts.
        history->deleteAll();
        notifications().clear();
        const QString audio = audioFile(QStringLiteral("retried.m4a"));
        const TranscriptionEntry failed = storeFailed(QStringLiteral("The server is busy"), audio);
        const TranscriptionEntry other = store(QStringLiteral("other words"));
        open();
        // The newer "other words" is at row 0; the failed entry has no text, so it shows as an
        // empty string at row 1.
        ASSERT_EQ(shownTexts(list()), (QStringList { QStringLiteral("other words"), QString() }));

        const int call = retryHeldAtRow(1);
        ASSERT_NE(call, -1) << "the retry sent nothing";
        switch (one.way) {
        case Way::rowButton:
            click(list(), 1, Part::deleteButton);
            // A row delete under retry writes nothing yet; it waits for the retry, so there is no
            // toast and nothing to undo.
            EXPECT_FALSE(toasts.currentToast().has_value()) << "nothing deleted yet, nothing to undo";
            break;
        case Way::selection:
            triggerMenu(QStringLiteral("selectTranscriptionsAction"));
            click(list(), 0, Part::checkbox);
            click(list(), 1, Part::checkbox);
            find<QToolButton>(QStringLiteral("deleteSelectedButton"))->click();
            EXPECT_EQ(toastMessage(), QStringLiteral("2 transcriptions deleted"));
            break;
        case Way::clearAll:
            ASSERT_NO_FATAL_FAILURE(clearAllConfirmed());
            break;
        }
        // Gone for the user at once, but the row stays for the retry to write into.
        EXPECT_EQ(shownTexts(list()),
            one.way == Way::rowButton ? QStringList { QStringLiteral("other words") } : QStringList());
        EXPECT_TRUE(history->getEntry(failed.id()).has_value());
        // "other" is deleted at once by the selection and by Clear All; only the entry under retry
        // stays stored, for the retry to write into.
        EXPECT_EQ(history->getEntry(other.id()).has_value(), one.way == Way::rowButton);
        page.reset();
        open();
        EXPECT_EQ(shownTexts(list()).contains(QString()), false) << "a page made anew does not show it either";

        speech->text = QStringLiteral("late words");
        // When the held request is released with a transcript, the waiting deletion then removes
        // the entry and its audio, and no notification is posted about the retry.
        speech->release(call);
        ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
        EXPECT_TRUE(notifications().titles().isEmpty()) << "nothing said of an entry the user deleted";
        EXPECT_FALSE(history->getEntry(failed.id()).has_value());
        EXPECT_FALSE(QFileInfo::exists(audio));
        EXPECT_FALSE(shownTexts(list()).contains(QStringLiteral("late words")));
        if (one.way == Way::rowButton) {
            // The undo gives back the entry as the retry left it.
            ASSERT_TRUE(toasts.currentToast() && toasts.currentToast()->undoAction);
            EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Transcription deleted"));
            toasts.currentToast()->undoAction();
            const std::optional<TranscriptionEntry> restored = history->getEntry(failed.id());
            ASSERT_TRUE(restored.has_value());
            EXPECT_EQ(restored->status(), TranscriptionStatus::success);
            EXPECT_EQ(restored->text(), QStringLiteral("late words"));
        }
        // Holding is turned off and the page destroyed, so the next case starts with requests
        // going straight through.
        speech->hold = false;
        page.reset();
    }
}

// However the user deleted it, an entry whose retry had not ended when the
// program quit is gone, with its audio, when the history is opened again.
TEST_F(HistoryViewTest, AnEntryDeletedUnderRetryIsGoneAfterTheQuit)
{
    enum class Way { rowButton, selection, clearAll };
    struct Case
    {
        const char *name;
        Way way;
        // An empty toast means the case checks no toast; the row button's deletion waits for the
        // retry and shows none at once.
        QString toast; // what the user was told at once
    };
    for (const Case &one : { Case { "row button", Way::rowButton, QString() },
             Case { "selection", Way::selection, QStringLiteral("1 transcription deleted") },
             Case { "clear all", Way::clearAll, QStringLiteral("History cleared") } }) {
        SCOPED_TRACE(one.name);
        history->deleteAll();
        notifications().clear();
        const QString audio = audioFile(QStringLiteral("retried.m4a"));
        const TranscriptionEntry failed = storeFailed(QStringLiteral("The server is busy"), audio);
        open();

        const int call = retryHeldAtRow(0);
        ASSERT_NE(call, -1) << "the retry sent nothing";
        switch (one.way) {
        case Way::rowButton:
            click(list(), 0, Part::deleteButton);
            break;
        case Way::selection:
            triggerMenu(QStringLiteral("selectTranscriptionsAction"));
            click(list(), 0, Part::checkbox);
            find<QToolButton>(QStringLiteral("deleteSelectedButton"))->click();
            break;
        case Way::clearAll:
            ASSERT_NO_FATAL_FAILURE(clearAllConfirmed());
            break;
        }
        if (!one.toast.isEmpty()) {
            EXPECT_EQ(toastMessage(), one.toast);
        }
        EXPECT_TRUE(shownTexts(list()).isEmpty());
        page.reset();

        // The quit, with the retry still waiting for its answer.
        orchestrator().runDeletionsAfterRetry();
        deletions->runAll();
        // The optional's presence is what is tested: the entry is already gone at the quit.
        EXPECT_FALSE(history->getEntry(failed.id()));
        EXPECT_FALSE(QFileInfo::exists(audio));

        speech->text = QStringLiteral("late words");
        // The answer that arrives after the quit finds no entry to write into, and it posts no
        // notification.
        speech->release(call);
        ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
        speech->hold = false;
        EXPECT_FALSE(history->getEntry(failed.id())) << "the late answer brings nothing back";
        EXPECT_TRUE(notifications().posted().isEmpty());
        open();
        EXPECT_TRUE(shownTexts(list()).isEmpty());
        page.reset();
    }
}

// The settings file refuses the note that keeps a deletion waiting for its
// retry across a crash: nothing is deleted and nothing is called deleted.
TEST_F(HistoryViewTest, ADeletionUnderRetryThatCannotBeNotedDeletesNothingAndSaysSo)
{
    enum class Way { rowButton, selection, clearAll };
    // The settings file is set up from the defaults as they stand, so its writes can be refused on
    // demand.
    SettingsFileScope settingsFile(platform.defaults().snapshot());
    for (const auto &[name, way] : { std::pair { "row button", Way::rowButton },
             std::pair { "selection", Way::selection }, std::pair { "clear all", Way::clearAll } }) {
        SCOPED_TRACE(name);
        history->deleteAll();
        // Each case opens a fresh page over "other words" and a failed entry under a held retry;
        // the bindings follow that struct's field order.
        const auto [other, audio, failed, call] = openWithAFailedEntryUnderRetry();
        ASSERT_NE(call, -1) << "the retry sent nothing";

        // Writes are refused only now, after the retry has started, so the only write that fails
        // is the note for the deletion.
        ASSERT_TRUE(settingsFile.refuseWrites(true));
        switch (way) {
        case Way::rowButton:
            click(list(), 0, Part::deleteButton);
            break;
        case Way::selection:
            triggerMenu(QStringLiteral("selectTranscriptionsAction"));
            click(list(), 0, Part::checkbox);
            click(list(), 1, Part::checkbox);
            find<QToolButton>(QStringLiteral("deleteSelectedButton"))->click();
            break;
        case Way::clearAll:
            ASSERT_NO_FATAL_FAILURE(clearAllConfirmed());
            break;
        }
        EXPECT_EQ(toastMessage(), QStringLiteral("Couldn't delete — the settings file could not be written"));
        // Both rows stay, even "other", which needs no note: the deletion goes whole or not at
        // all.
        EXPECT_EQ(list().entries().rowCount(), 2);
        EXPECT_TRUE(history->getEntry(failed.id()));
        EXPECT_TRUE(history->getEntry(other.id()));
        EXPECT_TRUE(QFileInfo::exists(audio));
        // Nothing is left waiting for the retry, so its end will not delete anything.
        EXPECT_FALSE(orchestrator().isDeletionWaiting(failed.id()));

        // Nor is anything lost: the retry stores its outcome as it would have.
        ASSERT_TRUE(settingsFile.refuseWrites(false));
        speech->text = QStringLiteral("late words");
        speech->release(call);
        ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
        speech->hold = false;
        ASSERT_TRUE(history->getEntry(failed.id()));
        EXPECT_EQ(history->getEntry(failed.id())->text(), QStringLiteral("late words"));
        page.reset();
    }
}

// One deletion of several entries under retry is noted in one write: when the
// settings file refuses it, none of them is noted, hidden or deleted, and the
// toast that says so is true; once the file takes it, all of them go.
TEST_F(HistoryViewTest, ADeletionOfSeveralEntriesUnderRetryIsNotedWholeOrNotAtAll)
{
    enum class Way { selection, clearAll };
    SettingsFileScope settingsFile(platform.defaults().snapshot());
    for (const auto &[name, way] :
        { std::pair { "selection", Way::selection }, std::pair { "clear all", Way::clearAll } }) {
        SCOPED_TRACE(name);
        history->deleteAll();
        const TranscriptionEntry other = store(QStringLiteral("other words"));
        const QString firstAudio = audioFile(QStringLiteral("first.m4a"));
        const QString secondAudio = audioFile(QStringLiteral("second.m4a"));
        const TranscriptionEntry first = storeFailed(QStringLiteral("The server is busy"), firstAudio);
        const TranscriptionEntry second = storeFailed(QStringLiteral("The server is busy"), secondAudio);
        // The list is newest first: "second" at row 0, "first" at row 1 and "other" at row 2; the
        // two failed rows are retried.
        open();
        speech->hold = true;
        // The two held requests take indexes `call` and `call + 1`, in the order the rows were
        // pressed.
        const int call = static_cast<int>(speech->calls.size());
        click(list(), 0, Part::retryButton);
        click(list(), 1, Part::retryButton);
        ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == call + 2; }));

        // The disk fills up as soon as a write would note two entries.
        settingsFile.refuseWritesWhen([](const QString &key, const QJsonValue &value) {
            return key == RecordingOrchestrator::deletionsAfterRetryKey() && value.toArray().size() > 1;
        });
        // ASSERT_NO_FATAL_FAILURE inside the lambda only returns from it, so every call is wrapped
        // again. A refused deletion leaves selection mode on with all three rows selected, and the
        // mode check keeps a second call from clicking the checkboxes again and clearing them.
        const auto deleteAll = [&]() {
            if (way == Way::clearAll) {
                ASSERT_NO_FATAL_FAILURE(clearAllConfirmed());
                return;
            }
            if (!page->isSelectionMode()) {
                triggerMenu(QStringLiteral("selectTranscriptionsAction"));
                for (int row = 0; row < 3; ++row)
                    click(list(), row, Part::checkbox);
            }
            find<QToolButton>(QStringLiteral("deleteSelectedButton"))->click();
        };
        ASSERT_NO_FATAL_FAILURE(deleteAll());
        EXPECT_EQ(toastMessage(), QStringLiteral("Couldn't delete — the settings file could not be written"));
        EXPECT_EQ(list().entries().rowCount(), 3) << "nothing hidden";
        for (const TranscriptionEntry &entry : { other, first, second }) {
            EXPECT_TRUE(history->getEntry(entry.id())) << entry.errorMessage().value_or(entry.text()).toStdString();
            EXPECT_FALSE(orchestrator().isDeletionWaiting(entry.id()));
        }
        // The refused write leaves no key behind at all, not even a partial note.
        EXPECT_FALSE(Platform::userDefaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
        screenshot(*page, QStringLiteral("history_deletion_not_noted_") + QString::fromLatin1(name).replace(' ', '_'));

        // The file takes the write again: the same deletion now goes whole.
        settingsFile.refuseWritesWhen({});
        ASSERT_NO_FATAL_FAILURE(deleteAll());
        EXPECT_EQ(toastMessage(),
            way == Way::selection ? QStringLiteral("3 transcriptions deleted") : QStringLiteral("History cleared"));
        EXPECT_TRUE(shownTexts(list()).isEmpty());
        EXPECT_TRUE(orchestrator().isDeletionWaiting(first.id()));
        EXPECT_TRUE(orchestrator().isDeletionWaiting(second.id()));

        // Each held request is released with an error and awaited until it counts as finished
        // before the next is released, so they end in order.
        for (const int held : { call, call + 1 }) {
            speech->release(held, std::make_exception_ptr(std::runtime_error("still down")));
            ASSERT_TRUE(waitUntil([&]() { return speech->finished == held + 1; }));
        }
        ASSERT_TRUE(waitUntil(
            [&]() { return !orchestrator().isRetrying(first.id()) && !orchestrator().isRetrying(second.id()); }));
        speech->hold = false;
        // Once both retries have ended, every entry and both audio files are gone, and the note's
        // key has been removed from the settings.
        for (const TranscriptionEntry &entry : { other, first, second })
            EXPECT_FALSE(history->getEntry(entry.id()));
        EXPECT_FALSE(QFileInfo::exists(firstAudio));
        EXPECT_FALSE(QFileInfo::exists(secondAudio));
        EXPECT_FALSE(Platform::userDefaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
        page.reset();
    }
}

// An entry deleted from its menu while its retry's request is out, and still
// selected: its deletion waits already, and the deletion of the selection
// neither deletes nor counts it again.
TEST_F(HistoryViewTest, TheSelectionsToastCountsNoEntryWhoseDeletionWaitsAlready)
{
    // The failed entry is the newer one, at row 0, and its retry is held at its request.
    const auto [other, audio, failed, call] = openWithAFailedEntryUnderRetry();
    ASSERT_NE(call, -1) << "the retry sent nothing";
    triggerMenu(QStringLiteral("selectTranscriptionsAction"));
    click(list(), 0, Part::checkbox);
    click(list(), 1, Part::checkbox);
    // The failed row is deleted from its context menu while still selected; its deletion waits for
    // the retry.
    ASSERT_NO_FATAL_FAILURE(deleteFromRowMenu(list(), 0));
    ASSERT_TRUE(orchestrator().isDeletionWaiting(failed.id()));
    ASSERT_TRUE(page->selectedEntries().contains(failed.id()));

    find<QToolButton>(QStringLiteral("deleteSelectedButton"))->click();
    // Only "other" is deleted and counted by the bulk delete; the failed entry, whose deletion
    // already waits, is left to that deletion.
    EXPECT_EQ(toastMessage(), QStringLiteral("1 transcription deleted"));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [History] Deleted 1 entries successfully")));
    EXPECT_FALSE(history->getEntry(other.id()));

    // The retry ends in failure, and the deletion that waited for it then removes the entry.
    speech->release(call, std::make_exception_ptr(std::runtime_error("still down")));
    ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
    speech->hold = false;
    EXPECT_FALSE(history->getEntry(failed.id())) << "its own deletion went after the retry";
}

// The settings file refuses, when the retry ends, to take off the note of the
// deletion that waited for it. Whatever the user then gets back with Undo is
// never deleted later, neither at the quit nor at the next start, and what
// was not given back is gone with its audio.
TEST_F(HistoryViewTest, AnEntryRestoredAfterItsRetryStaysWhateverTheSettingsFileRefused)
{
    // The same sequence is run once ending in a quit and once ending in a crash; each pass gets
    // its own settings file.
    for (const bool crash : { false, true }) {
        SCOPED_TRACE(crash ? "crash" : "quit");
        SettingsFileScope settingsFile(platform.defaults().snapshot());
        history->deleteAll();
        const QString audio = audioFile(QStringLiteral("retried.m4a"));
        const TranscriptionEntry failed = storeFailed(QStringLiteral("The server is busy"), audio);
        open();
        const int call = retryHeldAtRow(0);
        ASSERT_NE(call, -1) << "the retry sent nothing";
        click(list(), 0, Part::deleteButton);
        ASSERT_TRUE(orchestrator().isDeletionWaiting(failed.id()));

        // Writes are refused before the retry ends, so taking the note off fails; the log says the
        // entry was deleted without an undo.
        ASSERT_TRUE(settingsFile.refuseWrites(true));
        speech->release(call, std::make_exception_ptr(std::runtime_error("still down")));
        ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
        speech->hold = false;
        EXPECT_TRUE(log.contains(QStringLiteral("🔴 [History] Couldn't take off the note of the deletion of entry ")
            + failed.id().toString(QUuid::WithoutBraces) + QStringLiteral(" after its retry; deleted without undo")));
        // The user takes the entry back wherever that is offered.
        if (toasts.currentToast() && toasts.currentToast()->undoAction)
            toasts.currentToast()->undoAction();
        const bool restored = history->getEntry(failed.id()).has_value();
        page.reset();

        // Only the quit runs the waiting deletions and the pending audio deletions; the crash
        // skips both.
        if (!crash) {
            orchestrator().runDeletionsAfterRetry();
            deletions->runAll();
        }
        // The next start, over the same files, with the disk freed.
        ASSERT_TRUE(settingsFile.refuseWrites(false));
        // The next start reads the same settings file through a new defaults object, over a new
        // history service on the same database.
        Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(settingsFile.filePath()));
        {
            HistoryService reopened(history->dbPath());
            RecordingOrchestrator::Dependencies next = dependencies;
            next.historyService = &reopened;
            // The orchestrator copies the fixture's dependencies with only the history service
            // swapped; it runs the deletions noted for after a retry and is destroyed at the end
            // of the block.
            RecordingOrchestrator started(next);
            started.runDeletionsAfterRetry();
        }
        EXPECT_EQ(history->getEntry(failed.id()).has_value(), restored);
        EXPECT_EQ(QFileInfo::exists(audio), restored) << "the audio goes with the entry, and only with it";
    }
}

TEST_F(HistoryViewTest, ClearAllAsksFirstAndKeepsTheTotals)
{
    const QString audio = audioFile(QStringLiteral("clear.m4a"));
    store(QStringLiteral("one"), QStringLiteral("Editor"), 1.0, audio);
    store(QStringLiteral("two"));
    const TranscriptionStats before = history->getStats();
    open();

    triggerMenu(QStringLiteral("clearAllHistoryAction"));
    auto *box = find<QMessageBox>(QStringLiteral("clearAllConfirmation"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Clear All History?"));
    EXPECT_EQ(box->informativeText(),
        QStringLiteral("This will permanently delete all transcriptions. This action cannot be undone."));
    // Cancelling the alert deletes nothing.
    box->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    drainEvents();
    EXPECT_EQ(entries().size(), 2);

    triggerMenu(QStringLiteral("clearAllHistoryAction"));
    box = find<QMessageBox>(QStringLiteral("clearAllConfirmation"));
    ASSERT_NE(box, nullptr);
    // A confirmed Clear All deletes every entry and its audio at once, with no undo, yet leaves
    // the word total as it was.
    box->findChild<QPushButton *>(QStringLiteral("clearAllButton"))->click();
    drainEvents();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_TRUE(showsEmptyState());
    EXPECT_EQ(toastMessage(), QStringLiteral("History cleared"));
    EXPECT_EQ(history->getStats().totalWords, before.totalWords);
}

// Another program holds the history file when a deletion is confirmed (of
// one row, of a selection, Clear All): the toast says so, and nothing
// changes. Every entry stays with its audio; a retry under way goes on as if
// nothing had been asked, whether it waited for the network (it sends once
// the network is back) or had its request on the wire (what comes back is
// stored); nothing is noted for later, and the quit deletes nothing. (One row
// whose retry has its request on the wire is not written at once: its
// deletion waits for the retry.)
TEST_F(HistoryViewTest, ADeletionTheHistoryRefusesChangesNothing)
{
    enum class Way { row, selection, clearAll };
    enum class Retry { none, waitingForTheNetwork, onTheWire };
    struct Case
    {
        const char *name;
        Way way;
        Retry retry;
        QString toast;
        QString screenshot;
    };
    const QString notDeleted = QStringLiteral("Couldn't delete — the history file could not be written");
    const QString notCleared = QStringLiteral("Couldn't clear the history — the history file could not be written");
    // The real speech-to-text client, on a network path the test takes down.
    const auto path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor(path);
    RelayTranscription client(platform.defaults(), &monitor);
    orchestrator().configure(recorder, client.service, insertion, *history);
    // The update sent as the network being up; the cases take the path down with `{ false, false,
    // {} }`.
    const NetworkPath::Update online { true, false, {} };
    for (const Case &one : { Case { "one row, nothing under retry", Way::row, Retry::none, notDeleted,
                                 QStringLiteral("history_delete_row_refused") },
             Case { "one row, its retry waiting for the network", Way::row, Retry::waitingForTheNetwork, notDeleted,
                 QStringLiteral("history_delete_row_refused_retry_waiting_for_the_network") },
             Case { "a selection, nothing under retry", Way::selection, Retry::none, notDeleted,
                 QStringLiteral("history_delete_selection_refused") },
             Case { "a selection, a retry waiting for the network", Way::selection, Retry::waitingForTheNetwork,
                 notDeleted, QStringLiteral("history_delete_selection_refused_retry_waiting_for_the_network") },
             Case { "a selection, a retry on the wire", Way::selection, Retry::onTheWire, notDeleted,
                 QStringLiteral("history_delete_selection_refused_retry_on_the_wire") },
             Case { "clear all, nothing under retry", Way::clearAll, Retry::none, notCleared,
                 QStringLiteral("history_clear_all_refused") },
             Case { "clear all, a retry waiting for the network", Way::clearAll, Retry::waitingForTheNetwork,
                 notCleared, QStringLiteral("history_clear_all_refused_retry_waiting_for_the_network") },
             Case { "clear all, a retry on the wire", Way::clearAll, Retry::onTheWire, notCleared,
                 QStringLiteral("history_clear_all_refused_retry_on_the_wire") } }) {
        SCOPED_TRACE(one.name);
        // Each case starts over: empty history, no notifications, no toast, network up.
        history->deleteAll();
        notifications().clear();
        toasts.dismiss();
        path->sendUpdate(online);
        RelayStandIn::Response answer = RelayStandIn::Response::transcript(QStringLiteral("words that were said"));
        // Only the on-the-wire case holds the relay's answer, so its request stays out until
        // released.
        answer.held = one.retry == Retry::onTheWire;
        client.relay.setDefaultResponse(RelayStandIn::Route::frontDoor, answer);
        const QString audio = audioFile(QStringLiteral("kept.m4a"));
        store(QStringLiteral("one"), QStringLiteral("Editor"), 1.0, audio);
        store(QStringLiteral("two"));
        const QString retriedAudio = audioFile(QStringLiteral("retried.m4a"));
        // The failed entry is the newest, so it is at row 0, above "two" and "one".
        const TranscriptionEntry failed = storeFailed(QStringLiteral("The server is busy"), retriedAudio);
        const auto window = openInWindow();
        HistoryView *shown = shownPage(*window);
        ASSERT_NE(shown, nullptr);
        // The count of requests before the retry, so the checks below can see that exactly one
        // more was sent.
        const qsizetype requests = client.relay.requests().size();
        // With the network down, the retry waits for it instead of sending; the log line shows it
        // has reached that wait.
        if (one.retry == Retry::waitingForTheNetwork) {
            path->sendUpdate({ false, false, {} });
            click(*shown->list(), 0, Part::retryButton);
            ASSERT_TRUE(waitUntil([&]() {
                return log.contains(QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
            }));
        } else if (one.retry == Retry::onTheWire) {
            click(*shown->list(), 0, Part::retryButton);
            ASSERT_TRUE(client.relay.waitForRequests(requests + 1));
        }
        const auto action = [&](const QString &name) {
            return shown->findChild<QMenu *>(QStringLiteral("historyActions"))->findChild<QAction *>(name);
        };
        // The selection is made before the lock, so only the deletion itself meets the locked
        // history.
        if (one.way == Way::selection) {
            action(QStringLiteral("selectTranscriptionsAction"))->trigger();
            for (int row = 0; row < 3; ++row)
                click(*shown->list(), row, Part::checkbox);
        }
        {
            HeldDatabaseLock lock(history->dbPath(), HeldDatabaseLock::Kind::writers);
            ASSERT_TRUE(lock.isHeld());
            switch (one.way) {
            case Way::row:
                click(*shown->list(), 0, Part::deleteButton);
                break;
            case Way::selection:
                shown->findChild<QToolButton *>(QStringLiteral("deleteSelectedButton"))->click();
                break;
            case Way::clearAll: {
                action(QStringLiteral("clearAllHistoryAction"))->trigger();
                auto *box = shown->findChild<QMessageBox *>(QStringLiteral("clearAllConfirmation"));
                ASSERT_NE(box, nullptr);
                box->findChild<QPushButton *>(QStringLiteral("clearAllButton"))->click();
                break;
            }
            }
            // Events are drained inside the block, so the deletion runs while the lock is still
            // held.
            drainEvents();
        }
        EXPECT_EQ(toastMessage(), one.toast);
        // Each way goes on to what stays, said or not.
        if (toasts.currentToast()) {
            EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("exclamationmark.circle.fill"));
            EXPECT_TRUE(toastCardAtRest(*window, toastMessage()));
            screenshot(*window, one.screenshot);
        }
        EXPECT_EQ(entries().size(), 3);
        EXPECT_TRUE(QFileInfo::exists(audio));
        EXPECT_TRUE(QFileInfo::exists(retriedAudio));
        EXPECT_EQ(
            shownTexts(*shown->list()), (QStringList { QString(), QStringLiteral("two"), QStringLiteral("one") }));
        EXPECT_EQ(orchestrator().isRetrying(failed.id()), one.retry != Retry::none) << "the retry goes on";
        EXPECT_FALSE(orchestrator().isDeletionWaiting(failed.id()));
        EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()))
            << "nothing noted for later";
        if (one.way == Way::selection) {
            EXPECT_EQ(shown->selectedEntries().size(), 3) << "the selection stays, to be deleted again";
        }
        // Cases with no retry stop here; the rest check that the retry ends as if no deletion had
        // been asked for.
        if (one.retry == Retry::none)
            continue;

        if (one.retry == Retry::waitingForTheNetwork)
            path->sendUpdate(online);
        else
            client.relay.releaseHeld();
        ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
        // Whichever way the retry was held, exactly one request was sent in all, and its success
        // is announced.
        EXPECT_EQ(client.relay.requests().size(), requests + 1);
        EXPECT_EQ(notifications().titles(), QStringList { QStringLiteral("Retry Successful") });
        // The quit comes, and deletes nothing.
        orchestrator().runDeletionsAfterRetry();
        deletions->runAll();
        ASSERT_TRUE(history->getEntry(failed.id()));
        EXPECT_EQ(history->getEntry(failed.id())->status(), TranscriptionStatus::success);
        EXPECT_EQ(history->getEntry(failed.id())->text(), QStringLiteral("Words that were said. "));
        EXPECT_EQ(entries().size(), 3);
        EXPECT_TRUE(QFileInfo::exists(audio));
    }
}

TEST_F(HistoryViewTest, CopyingFromTheRowAndFromItsMenu)
{
    // The text runs past fifty characters, so the log shows only its first fifty followed by
    // "...".
    const QString text = QStringLiteral("A sentence that is longer than fifty characters, with 100% certainty.");
    store(text);
    open();
    click(list(), 0, Part::copyButton);
    EXPECT_EQ(pasteboard->string(), text);
    EXPECT_EQ(toastMessage(), QStringLiteral("Copied to clipboard"));
    EXPECT_TRUE(log.contains(QStringLiteral("📋 Copied to clipboard: \"") + text.left(50) + QStringLiteral("...\"")));

    // The copy's toast is dismissed and a second passes, so the checks below are not fooled by a
    // toast left over from the first copy.
    toasts.dismiss();
    advance(1.0);
    ASSERT_FALSE(toasts.currentToast().has_value());
    pasteboard->clearContents();
    // The context menu is opened by sending the event straight to the viewport at the centre of
    // row 0's text.
    const QPoint inside = list().partRect(0, Part::text).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, inside, list().viewport()->mapToGlobal(inside));
    QCoreApplication::sendEvent(list().viewport(), &menuEvent);
    QMenu *menu = list().contextMenu();
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction *>(QStringLiteral("copyTextAction"))->trigger();
    EXPECT_EQ(pasteboard->string(), text);
    EXPECT_FALSE(toasts.currentToast().has_value()) << "the menu's copy shows no toast";
    menu->close();

    // The same event opens the menu again; its Delete removes the entry from the history at once
    // and shows the deletion toast.
    QCoreApplication::sendEvent(list().viewport(), &menuEvent);
    ASSERT_NE(list().contextMenu(), nullptr);
    list().contextMenu()->findChild<QAction *>(QStringLiteral("deleteAction"))->trigger();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(toastMessage(), QStringLiteral("Transcription deleted"));
}

TEST_F(HistoryViewTest, TextsStayPlainText)
{
    store(QStringLiteral("<b>not bold</b> & <i>plain</i>"), QStringLiteral("<font color=red>App</font>"));
    storeFailed(QStringLiteral("<a href='x'>link</a> failure"), audioFile(QStringLiteral("p.m4a")));
    open();
    screenshot(*page, QStringLiteral("history_plain_text"));
    // "<b>" is matched as plain text in the transcript only; the failed entry's message and the
    // stored application name do not bring their entries.
    page->setSearchText(QStringLiteral("<b>"));
    EXPECT_EQ(shownTexts(list()), QStringList { QStringLiteral("<b>not bold</b> & <i>plain</i>") });
}

} // namespace
