// The buttons the History page's rows draw, used without a pointer: by a
// screen reader through the accessibility tree, and by the keys of the list.

#include "HistoryPageFixture.h"
#include "history/TranscriptionListModel.h"
#include "pages/history/HistoryView.h"
#include "pages/home/HomeView.h"
#include "support/AccessibleTree.h"
#include "support/FakeNetworkPath.h"
#include "ui/Accessibility.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Keeps the entries SetUp stored so startAfresh can save exactly them again. The page is dropped
// before the fixture's teardown because it was built over the fixture's history, toasts,
// orchestrator and deletions.
class HistoryRowControlsTest : public HistoryPageFixture
{
protected:
    void SetUp() override
    {
        HistoryPageFixture::SetUp();
        // Newest first: the failed one on top.
        store(QStringLiteral("an older dictation"));
        store(QStringLiteral("the dictation to copy"));
        // Stored last, the failed entry is newest: row 0 is failed, row 1 is the dictation to copy
        // and row 2 is the older one.
        storeFailed(QStringLiteral("The service did not answer"), audioFile(QStringLiteral("failed.m4a")));
        // Read after the three stores so the copies carry their ids. The tests take stored.first()
        // as the failed entry.
        stored = entries();
    }

    void TearDown() override
    {
        page.reset();
        HistoryPageFixture::TearDown();
    }

    // Assigning a new page destroys the old one only after the new one exists.
    TranscriptionListView &open()
    {
        page = std::make_unique<HistoryView>(*history, toasts, orchestrator(), *deletions);
        page->resize(700, 560);
        page->show();
        // Draining lets layout and painting finish before part rects or accessibility nodes are
        // read.
        drainEvents();
        return *page->list();
    }

    // The stored entries as SetUp left them, on a new page, with nothing
    // copied, no toast and no log: the same start for every way of pressing.
    TranscriptionListView *startAfresh(bool selectionMode)
    {
        // The page goes first, so no view is open while the history is cleared and refilled.
        page.reset();
        history->deleteAll();
        for (const TranscriptionEntry &entry : std::as_const(stored))
            EXPECT_TRUE(history->save(entry));
        // Clearing the history took the failed dictation's recording with it.
        audioFile(QStringLiteral("failed.m4a"));
        // Clipboard, toast and log are cleared because rowWorld reads all three.
        pasteboard->clearContents();
        toasts.dismiss();
        log.clear();
        open();
        if (selectionMode)
            page->enterSelectionMode();
        drainEvents();
        return page->list();
    }

    TranscriptionListView &list() const { return *page->list(); }

    // The row's menu as the Menu key opens it: the desktop sends the focused
    // widget a context menu event of the keyboard's kind.
    static void pressMenuKey(TranscriptionListView &list)
    {
        // Unlike deleteFromRowMenu, the event goes to the list itself rather than its viewport.
        // Its point is the centre of the list's input-method cursor rectangle.
        const QPoint at = list.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, list.mapToGlobal(at));
        QCoreApplication::sendEvent(&list, &event);
    }
    // Flattens a menu into comparable strings: a separator reads "-" and a disabled action gets "
    // (off)", so "Retry (off)" means Retry is present but disabled.
    static QStringList actionTexts(QWidget *menu)
    {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts.append(action->isSeparator()
                    ? QStringLiteral("-")
                    : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        return texts;
    }

    QList<TranscriptionEntry> stored;
    std::unique_ptr<HistoryView> page;
};

TEST_F(HistoryRowControlsTest, EachDrawnButtonDoesForAScreenReaderAndForItsKeyWhatItsClickDoes)
{
    struct Case
    {
        const char *name;
        int row;
        Part part;
        bool selectionMode;
    };
    // Rows follow SetUp. The failed row 0 draws Delete and Retry, and row 1 draws Copy and Delete.
    // The tick exists only in selection mode, and Retry stays there for a failed row.
    const Case cases[] = {
        { "Copy", 1, Part::copyButton, false },
        { "Delete", 2, Part::deleteButton, false },
        { "Delete of a failed row", 0, Part::deleteButton, false },
        { "Retry", 0, Part::retryButton, false },
        { "the tick", 1, Part::checkbox, true },
        { "the tick of a failed row", 0, Part::checkbox, true },
        { "Retry in selection mode", 0, Part::retryButton, true },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        QString start;
        // Each of the three ways starts from startAfresh, so `start` ends up holding the
        // keyboard's start, which matches the click's.
        const auto worlds = pressInEachWay([&]() { return startAfresh(one.selectionMode); }, one.row, one.part, &start);
        ASSERT_EQ(worlds.size(), 3);
        const QString clicked = worlds.first().second;
        EXPECT_NE(clicked, start) << "a click changes something";
        // The click is compared with itself too, so the real checks are the screen reader's and
        // the keyboard's worlds.
        for (const auto &[way, world] : worlds)
            EXPECT_EQ(world.toStdString(), clicked.toStdString()) << nameOf(way);
    }
}

TEST_F(HistoryRowControlsTest, EachRowIsAListItemHoldingItsDrawnButtonsByName)
{
    open();
    QAccessibleInterface *listNode = AccessibleTree::of(&list());
    // The list is one node with one list item per stored entry, three in all.
    ASSERT_EQ(listNode->role(), QAccessible::List);
    ASSERT_EQ(listNode->childCount(), 3);
    EXPECT_EQ(listNode->child(0)->role(), QAccessible::ListItem);
    // A failed row's item is named by its message after "Failed: ", while a successful row is
    // named by its text.
    EXPECT_EQ(listNode->child(0)->text(QAccessible::Name), QStringLiteral("Failed: The service did not answer"));
    EXPECT_EQ(listNode->child(1)->text(QAccessible::Name), QStringLiteral("the dictation to copy"));
    EXPECT_EQ(listNode->indexOfChild(listNode->child(2)), 2);

    struct Row
    {
        int row;
        QStringList names;
        QStringList inSelectionMode;
    };
    // Expected control names per row, in order: selection mode swaps Copy and Delete for the tick
    // but keeps the failed row's Retry.
    const Row rows[] = {
        { 0, { QStringLiteral("Delete"), QStringLiteral("Retry transcription") },
            { QStringLiteral("Select"), QStringLiteral("Retry transcription") } },
        { 1, { QStringLiteral("Copy to clipboard"), QStringLiteral("Delete") }, { QStringLiteral("Select") } },
    };
    // `parts` maps a node's name to the drawn part whose rect the node must cover. `keys` gives
    // the single key binding each node must advertise.
    const QHash<QString, Part> parts { { QStringLiteral("Copy to clipboard"), Part::copyButton },
        { QStringLiteral("Delete"), Part::deleteButton }, { QStringLiteral("Retry transcription"), Part::retryButton },
        { QStringLiteral("Select"), Part::checkbox } };
    const QHash<QString, QString> keys { { QStringLiteral("Copy to clipboard"), QStringLiteral("Ctrl+C") },
        { QStringLiteral("Delete"), QStringLiteral("Del") },
        { QStringLiteral("Retry transcription"), QStringLiteral("Return") },
        { QStringLiteral("Select"), QStringLiteral("Space") } };
    // Selection mode is entered once and never left, so the normal names are checked first and the
    // selection ones second, on the same page.
    for (const bool selectionMode : { false, true }) {
        if (selectionMode)
            page->enterSelectionMode();
        drainEvents();
        for (const Row &row : rows) {
            SCOPED_TRACE(testing::Message() << "row " << row.row << (selectionMode ? " in selection mode" : ""));
            const QStringList expected = selectionMode ? row.inSelectionMode : row.names;
            EXPECT_EQ(rowControlNames(list(), row.row), expected);
            for (const QString &name : expected) {
                QAccessibleInterface *control = rowControl(list(), row.row, name);
                ASSERT_NE(control, nullptr) << name.toStdString();
                EXPECT_EQ(
                    control->role(), name == QStringLiteral("Select") ? QAccessible::CheckBox : QAccessible::Button);
                EXPECT_EQ(control->parent(), listNode->child(row.row));
                EXPECT_FALSE(control->state().disabled);
                const QStringList offered = AccessibleTree::actions(control);
                EXPECT_TRUE(offered.contains(QAccessibleActionInterface::pressAction())) << name.toStdString();
                // Only the first offered action's bindings are compared, and they must be exactly
                // the one key from `keys`.
                EXPECT_EQ(control->actionInterface()->keyBindingsForAction(offered.first()),
                    QStringList { keys.value(name) });
                // Where the screen reader's highlight goes and its hit test finds the button: on the drawn one.
                const QRect drawn = list().partRect(row.row, parts.value(name));
                // The drawn rect is mapped to the screen through the viewport, the widget the rows
                // are painted on.
                EXPECT_EQ(control->rect(), QRect(list().viewport()->mapToGlobal(drawn.topLeft()), drawn.size()));
                EXPECT_EQ(AccessibleTree::controlAt(list().viewport(), list().viewport()->mapToGlobal(drawn.center())),
                    control);
            }
        }
    }

    // The tick reads as the selection stands.
    QAccessibleInterface *tick = rowControl(list(), 1, QStringLiteral("Select"));
    ASSERT_NE(tick, nullptr);
    EXPECT_TRUE(tick->state().checkable);
    EXPECT_FALSE(tick->state().checked);
    // The node is fetched again after the click before its checked state is read.
    click(list(), 1, Part::checkbox);
    EXPECT_TRUE(rowControl(list(), 1, QStringLiteral("Select"))->state().checked);
}

TEST_F(HistoryRowControlsTest, WhileItsEntryRetriesRetryIsUnavailableToEveryWay)
{
    // hold keeps the only request pending, so row 0 stays retrying until the release below.
    speech->hold = true;
    open();
    click(list(), 0, Part::retryButton);
    ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == 1; }));
    ASSERT_TRUE(list().isRetrying(stored.first().id()));

    // While it retries, the button's node is named Retrying transcription..., so the usual name
    // would find nothing. The failure message lists the names that are present.
    QAccessibleInterface *retry = rowControl(list(), 0, QStringLiteral("Retrying transcription..."));
    ASSERT_NE(retry, nullptr) << rowControlNames(list(), 0).join(", ").toStdString();
    EXPECT_TRUE(retry->state().disabled);
    EXPECT_TRUE(AccessibleTree::actions(retry).isEmpty());
    screenshot(*page, QStringLiteral("a11y-history-row-retrying"));

    // All three ways are tried against the disabled Retry. A single comparison then shows none of
    // them changed anything, including the count of retries sent.
    const QString before = rowWorld(list());
    retry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    click(list(), 0, Part::retryButton);
    focusRowByKeyboard(list(), 0);
    QTest::keyClick(&list(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(rowWorld(list()).toStdString(), before.toStdString());

    // Failing call 0 ends the retry, after which the node takes back its usual name and Press as
    // its only action.
    speech->release(0, std::make_exception_ptr(std::runtime_error("still down")));
    ASSERT_TRUE(waitUntil([&]() { return !list().isRetrying(stored.first().id()); }));
    retry = rowControl(list(), 0, QStringLiteral("Retry transcription"));
    ASSERT_NE(retry, nullptr);
    EXPECT_FALSE(retry->state().disabled);
    EXPECT_EQ(AccessibleTree::actions(retry), QStringList { QAccessibleActionInterface::pressAction() });
}

// Retry, and then a deletion of the same failed row before anything of it has
// gone out: in the same turn of the event loop (a batch of key events, two
// quick clicks), or while the retry waits for the network. Whichever way the
// user deletes, the retry ends at once and sends nothing, not even once the
// network is back; the deletion goes at once, with its Undo, which gives back
// the failed dictation with its audio, to be retried again.
TEST_F(HistoryRowControlsTest, ADeletionBeforeTheRetrySendsAnythingEndsItAtOnce)
{
    enum class Deletion { row, menu, selection, clearAll };
    struct Case
    {
        const char *name;
        Way way;
        Deletion deletion;
        QString toast;
    };
    // The toast differs by route: a single row deleted, a one-entry selection deleted, or the
    // whole history cleared.
    const Case cases[] = {
        { "Return and Delete", Way::keyboard, Deletion::row, QStringLiteral("Transcription deleted") },
        { "clicks on Retry and Delete", Way::click, Deletion::row, QStringLiteral("Transcription deleted") },
        { "a screen reader's Retry and Delete", Way::screenReader, Deletion::row,
            QStringLiteral("Transcription deleted") },
        { "Retry, then the row menu's Delete", Way::click, Deletion::menu, QStringLiteral("Transcription deleted") },
        { "Retry, then Delete of the selection", Way::click, Deletion::selection,
            QStringLiteral("1 transcription deleted") },
        { "Retry, then Clear All", Way::click, Deletion::clearAll, QStringLiteral("History cleared") },
    };
    // The real speech-to-text client, on a network path the test takes down:
    // whatever the retry sends reaches the relay.
    const auto path = std::make_shared<FakeNetworkPath>();
    // The default front-door answer is a transcript, so the retry made after Undo succeeds. The
    // relay's request count is what proves nothing was sent.
    NetworkMonitor monitor(path);
    RelayTranscription client(platform.defaults(), &monitor);
    client.relay.setDefaultResponse(
        RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("words that were said")));
    // From here on the orchestrator's retries go to client.service, not the fixture's scripted
    // speech.
    orchestrator().configure(recorder, client.service, insertion, *history);
    const TranscriptionEntry failed = stored.first();
    const QString audio = *failed.audioFileURL();
    const QString id = failed.id().toString(QUuid::WithoutBraces);
    // Unlike the fixture's screenshot, this does not drain events first, so the grab shows the
    // page exactly as it stands at that step.
    const auto shoot = [this](const QString &name) {
        QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
        EXPECT_TRUE(page->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
    };

    // Every case runs twice: once with the network up, so Retry and Delete must meet in one turn,
    // and once with it down, so the retry is parked waiting when Delete comes.
    for (const bool networkWait : { false, true }) {
        for (const Case &one : cases) {
            SCOPED_TRACE(std::string(networkWait ? "while it waits for the network: " : "in one turn: ") + one.name);
            // The first field is !networkWait: the path is up for the one-turn round and down for
            // the waiting round.
            path->sendUpdate({ !networkWait, false, {} });
            TranscriptionListView &rows = *startAfresh(one.deletion == Deletion::selection);
            // Notifications and the paste-last fallback are cleared and the relay's count noted
            // after startAfresh, so the final checks see only this case.
            notifications().clear();
            insertion->fallback.reset();
            const qsizetype requests = client.relay.requests().size();
            QMessageBox *confirmation = nullptr;
            // Some steps must come before the retry: ticking row 0 for a selection delete, opening
            // the Clear All confirmation and keeping it for later, or focusing row 0 for keys.
            if (one.deletion == Deletion::selection) {
                click(rows, 0, Part::checkbox);
            } else if (one.deletion == Deletion::clearAll) {
                page->askToClearAll();
                confirmation = page->findChild<QMessageBox *>(QStringLiteral("clearAllConfirmation"));
                ASSERT_NE(confirmation, nullptr);
            } else if (one.way == Way::keyboard) {
                ASSERT_NO_FATAL_FAILURE(focusRowByKeyboard(rows, 0));
            }
            drainEvents();
            // The log is cleared after these steps, so the log checks see lines from the retry on.
            log.clear();
            if (one.way == Way::keyboard) {
                // With the network up, Return stays queued and is delivered together with the
                // Delete posted below, in one sendPostedEvents. With the network down, it is
                // delivered now so the retry can reach its wait.
                postKey(rows, Qt::Key_Return);
                if (networkWait)
                    QCoreApplication::sendPostedEvents(&rows);
            } else {
                pressBy(one.way, rows, 0, Part::retryButton);
                EXPECT_TRUE(orchestrator().isRetrying(failed.id())) << "retrying from the press on";
            }
            if (networkWait) {
                // Waits for the log line saying the first attempt waits for the network, so the
                // deletion comes while the retry is parked.
                ASSERT_TRUE(waitUntil([&]() {
                    return log.contains(
                        QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
                }));
                EXPECT_TRUE(orchestrator().isRetrying(failed.id()));
                if (one.way == Way::click && one.deletion == Deletion::row)
                    shoot(QStringLiteral("history-retry-waiting-for-the-network"));
            } else if (one.way == Way::click && one.deletion == Deletion::row) {
                shoot(QStringLiteral("history-retry-then-delete-in-one-turn-1-retry"));
            }
            // Each route deletes the same failed row 0: its Delete pressed the case's way, the row
            // menu's Delete, the selection's delete button, or the confirmation's clear button.
            switch (one.deletion) {
            case Deletion::row:
                if (one.way == Way::keyboard) {
                    // Delete is posted behind any queued Return, so one sendPostedEvents delivers
                    // both, in that order.
                    postKey(rows, Qt::Key_Delete);
                    QCoreApplication::sendPostedEvents(&rows);
                } else {
                    pressBy(one.way, rows, 0, Part::deleteButton);
                }
                break;
            case Deletion::menu:
                ASSERT_NO_FATAL_FAILURE(deleteFromRowMenu(rows, 0));
                break;
            case Deletion::selection:
                page->findChild<QToolButton *>(QStringLiteral("deleteSelectedButton"))->click();
                break;
            case Deletion::clearAll:
                confirmation->findChild<QPushButton *>(QStringLiteral("clearAllButton"))->click();
                break;
            }
            if (one.way == Way::click && one.deletion == Deletion::row)
                shoot(networkWait ? QStringLiteral("history-deleted-while-its-retry-waited-for-the-network")
                                  : QStringLiteral("history-retry-then-delete-in-one-turn-2-delete"));
            // At once: nothing waits for the retry.
            EXPECT_FALSE(orchestrator().isRetrying(failed.id()));
            EXPECT_FALSE(history->getEntry(failed.id()));
            EXPECT_FALSE(shownTexts(rows).contains(QString())) << "the failed row is gone from the list";
            EXPECT_EQ(toasts.currentToast() ? toasts.currentToast()->message : QString(), one.toast);
            // The network comes back; the retry ends without sending.
            path->sendUpdate({ true, false, {} });
            // The reload after the retry task is awaited before the log is read as finished.
            ASSERT_TRUE(waitUntil([&]() {
                return log.contains(QStringLiteral("🔵 [History] Retry task completed, reloading history..."));
            }));
            drainEvents();
            // A single deletion's line names the entry by its upper-case id; Clear All logs one
            // line for everything.
            expectRetryEndedAndEntryDeletedAtOnce(failed, client.relay.requests().size() - requests,
                one.deletion == Deletion::clearAll ? QStringLiteral("✅ Deleted all transcriptions from database")
                                                   : QStringLiteral("✅ Deleted transcription: ") + id.toUpper());
            // Undo is checked only after the row and menu deletions. After a selection delete or
            // Clear All, the recording is gone from disk.
            if (one.deletion == Deletion::row || one.deletion == Deletion::menu) {
                // Undone, the dictation is back as it was, and a retry completes it.
                ASSERT_TRUE(toasts.currentToast() && toasts.currentToast()->undoAction);
                toasts.currentToast()->undoAction();
                const std::optional<TranscriptionEntry> back = history->getEntry(failed.id());
                ASSERT_TRUE(back);
                EXPECT_EQ(back->status(), TranscriptionStatus::failed);
                EXPECT_EQ(back->audioFileURL(), audio);
                EXPECT_TRUE(QFileInfo::exists(audio));
                drainEvents();
                // With the network up and the relay answering with a transcript, a fresh click
                // retries the restored entry. It sends exactly one request and the entry becomes a
                // success.
                click(rows, 0, Part::retryButton);
                ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
                EXPECT_EQ(client.relay.requests().size(), requests + 1);
                ASSERT_TRUE(history->getEntry(failed.id()));
                EXPECT_EQ(history->getEntry(failed.id())->status(), TranscriptionStatus::success);
            } else {
                EXPECT_FALSE(QFileInfo::exists(audio));
            }
        }
    }
}

TEST_F(HistoryRowControlsTest, TheKeysActOnTheCurrentRowWhichStaysInPlaceAfterADelete)
{
    open();
    // Rows start as the failed entry, the dictation to copy, then the older dictation; this Delete
    // removes the dictation to copy at row 1.
    focusRowByKeyboard(list(), 1);
    QTest::keyClick(&list(), Qt::Key_Delete);
    EXPECT_EQ(shownTexts(list()), (QStringList { QString(), QStringLiteral("an older dictation") }));
    // The next entry took the deleted one's place and the keys go on there.
    EXPECT_EQ(list().currentIndex().row(), 1);
    // The older dictation is current at row 1 and goes too. With one row left, the current row
    // falls back to 0, the failed entry.
    QTest::keyClick(&list(), Qt::Key_Delete);
    EXPECT_EQ(shownTexts(list()), QStringList { QString() });
    EXPECT_EQ(list().currentIndex().row(), 0);

    // A failed row has nothing to copy: Ctrl+C leaves the clipboard as it was.
    toasts.dismiss();
    // The deletions' toast was dismissed just above, so the isShowing check sees only what Ctrl+C
    // did. The known clipboard value shows nothing was written.
    pasteboard->writeItems({ { { Pasteboard::plainTextType, QByteArrayLiteral("kept") } } });
    QTest::keySequence(&list(), QKeySequence::Copy);
    EXPECT_EQ(pasteboard->string(), QStringLiteral("kept"));
    EXPECT_FALSE(toasts.isShowing());
    // Space ticks only in selection mode.
    QTest::keyClick(&list(), Qt::Key_Space);
    EXPECT_TRUE(page->selectedEntries().isEmpty());
}

TEST_F(HistoryRowControlsTest, TheFocusRingShowsOnTheCurrentRowForTheKeyboardOnly)
{
    open();
    // The viewport is grabbed afresh on each call, so each read reflects the current focus.
    const auto ringAt = [&](int row) {
        // The ring runs in the gap left of the card, where nothing else is drawn.
        const QRect card = list().partRect(row, Part::card);
        const QImage image = list().viewport()->grab().toImage();
        // The grab is in device pixels, so the logical point is scaled: on a 2x screen, logical
        // (10, 50) reads pixel (20, 100).
        const QPoint at = QPoint(card.left() - 2, card.center().y()) * image.devicePixelRatio();
        const QColor seen = image.pixelColor(at);
        const QColor ring = Accessibility::focusRingColour();
        // A pixel counts as ring when its hue is within 20 of the ring colour's and its saturation
        // is above 60. A grey of either theme has saturation 0 and never matches.
        return std::abs(seen.hue() - ring.hue()) < 20 && seen.saturation() > 60;
    };
    struct Look
    {
        const char *name;
        QPalette palette;
    };
    // A dark desktop theme, as the program takes it: through the application's palette.
    const QPalette light = QApplication::palette();
    // The two-colour constructor sets the button and window colours; the other roles are set so
    // text stays light on dark.
    QPalette dark(QColor(50, 50, 54), QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    dark.setColor(QPalette::Text, QColor(235, 235, 240));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // Each theme sets the application palette and then rebuilds the page, so the page is built
    // under that palette.
    for (const Look &theme : { Look { "light", light }, Look { "dark", dark } }) {
        SCOPED_TRACE(theme.name);
        QApplication::setPalette(theme.palette);
        page.reset();
        open();
        focusRowByKeyboard(list(), 1);
        EXPECT_TRUE(list().showsKeyboardFocus());
        EXPECT_TRUE(ringAt(1));
        EXPECT_FALSE(ringAt(0));
        screenshot(*page, QStringLiteral("a11y-history-row-keyboard-focus-") + QString::fromLatin1(theme.name));
        // Up moves the current row, and the ring with it, to the failed row 0.
        QTest::keyClick(&list(), Qt::Key_Up);
        EXPECT_TRUE(ringAt(0));
        screenshot(*page, QStringLiteral("a11y-history-failed-row-keyboard-focus-") + QString::fromLatin1(theme.name));
        // Entering selection mode must keep the ring on row 0.
        page->enterSelectionMode();
        drainEvents();
        EXPECT_TRUE(ringAt(0));
        screenshot(*page, QStringLiteral("a11y-history-selection-keyboard-focus-") + QString::fromLatin1(theme.name));

        // A click moves the current row without a ring: the pointer shows where it is.
        click(list(), 2, Part::card);
        drainEvents();
        EXPECT_EQ(list().currentIndex().row(), 2);
        EXPECT_FALSE(ringAt(2));
        EXPECT_FALSE(list().showsKeyboardFocus());
    }
    // The light palette is restored so later tests run under the application's original palette.
    QApplication::setPalette(light);
}

TEST_F(HistoryRowControlsTest, TheMenuKeyAndShiftF10OpenTheRowsMenuWithRetryOnAFailedRow)
{
    open();
    focusRowByKeyboard(list(), 0);
    QStringList texts;
    // The second lambda receives the opened menu while it is still open. The returned string is
    // compared with the menu's object name.
    QString opened = AccessibleTree::popupOpenedBy([&]() { pressMenuKey(list()); },
        [&](QWidget *menu) {
            texts = actionTexts(menu);
            // The page with its menu open, as the user sees them together.
            QImage shot = page->grab().toImage();
            QPainter painter(&shot);
            // The menu is painted onto the page's grab at its screen position mapped into page
            // coordinates.
            painter.drawPixmap(page->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->grab());
            painter.end();
            QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
            shot.save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-history-row-menu-retry.png"));
        });
    EXPECT_EQ(opened, QStringLiteral("transcriptionContextMenu"));
    // On the failed row the menu opens with Retry and a separator. On row 1, reached with Down, it
    // has only Copy Text and Delete.
    EXPECT_EQ(texts,
        (QStringList { QStringLiteral("Retry"), QStringLiteral("-"), QStringLiteral("Copy Text"), QStringLiteral("-"),
            QStringLiteral("Delete") }));

    QTest::keyClick(&list(), Qt::Key_Down);
    opened = AccessibleTree::popupOpenedBy([&]() { QTest::keyClick(&list(), Qt::Key_F10, Qt::ShiftModifier); },
        [&](QWidget *menu) { texts = actionTexts(menu); });
    EXPECT_EQ(opened, QStringLiteral("transcriptionContextMenu"));
    EXPECT_EQ(texts, (QStringList { QStringLiteral("Copy Text"), QStringLiteral("-"), QStringLiteral("Delete") }));
}

TEST_F(HistoryRowControlsTest, TheMenusRetryDoesWhatTheRetryButtonDoes)
{
    QString fromButton;
    QString fromMenu;
    for (const bool menu : { false, true }) {
        // The returned list is not used; list() reads the new page's list instead.
        startAfresh(false);
        speech->hold = true;
        // Set here as pressInEachWay would, so the retries sent in rowWorld reads 1 for both
        // routes.
        requestsBefore = speech->calls.size();
        if (menu) {
            focusRowByKeyboard(list(), 0);
            // The menu's retryAction is triggered directly while the popup is open.
            AccessibleTree::popupOpenedBy([&]() { QTest::keyClick(&list(), Qt::Key_F10, Qt::ShiftModifier); },
                [](QWidget *open) { open->findChild<QAction *>(QStringLiteral("retryAction"))->trigger(); });
        } else {
            click(list(), 0, Part::retryButton);
        }
        // The world is read while the request is still held, so both routes are compared
        // mid-retry.
        ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == requestsBefore + 1; }));
        (menu ? fromMenu : fromButton) = rowWorld(list());

        // While the retry runs the menu's Retry is off, as the button is.
        QStringList texts;
        AccessibleTree::popupOpenedBy(
            [&]() { pressMenuKey(list()); }, [&](QWidget *open) { texts = actionTexts(open); });
        EXPECT_EQ(texts.value(0), QStringLiteral("Retry (off)"));
        // Failing the held request leaves the entry failed, so the second round starts from the
        // same failed row.
        speech->release(static_cast<int>(requestsBefore), std::make_exception_ptr(std::runtime_error("still down")));
        ASSERT_TRUE(waitUntil([&]() { return !list().isRetrying(stored.first().id()); }));
    }
    EXPECT_EQ(fromMenu.toStdString(), fromButton.toStdString());
}

// The window as the program shows it, its pages built as the program builds them.
TEST_F(HistoryRowControlsTest, TheSweepOfTheWindowFindsNoDrawnControlWithoutANodeOnHomeOrHistory)
{
    // A QPointer turns null if the window deletes a page, so the waits below never touch a
    // destroyed page.
    QPointer<HistoryView> historyPage;
    QPointer<HomeView> homePage;
    // Only the history and home routes get a page; every other route gets null.
    const auto window = mainWindow([&](NavigationRoute route, QWidget *parent) -> QWidget * {
        if (route == NavigationRoute::history)
            return historyPage = new HistoryView(*history, toasts, orchestrator(), *deletions, parent);
        if (route == NavigationRoute::home)
            return homePage = new HomeView(*history, toasts, orchestrator(), *deletions, parent);
        return nullptr;
    });
    window->show();
    // Home is expected to show first, before any route is chosen.
    ASSERT_TRUE(waitUntil([&]() { return homePage && homePage->isVisible(); }));
    EXPECT_EQ(AccessibleTree::problems(window.get()), "");
    window->setSelectedRoute(NavigationRoute::history);
    ASSERT_TRUE(waitUntil([&]() { return historyPage && historyPage->isVisible(); }));
    EXPECT_EQ(AccessibleTree::problems(window.get()), "");
    // Selection mode adds the ticks, so the sweep runs a third time with them drawn.
    historyPage->enterSelectionMode();
    drainEvents();
    EXPECT_EQ(AccessibleTree::problems(window.get()), "");
}

} // namespace
