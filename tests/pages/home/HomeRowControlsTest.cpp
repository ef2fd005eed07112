// The buttons the Home page's recent rows draw, used without a pointer: by a
// screen reader through the accessibility tree, and by the keys of the list.

#include "HistoryPageFixture.h"
#include "history/TranscriptionListModel.h"
#include "pages/home/HomeView.h"
#include "support/AccessibleTree.h"
#include "support/FakeNetworkPath.h"

#include <QAccessibleActionInterface>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class HomeRowControlsTest : public HistoryPageFixture
{
protected:
    // Three entries are stored in this order, so the list shows them newest first: row 0 is the
    // failed dictation with its recording, row 1 the one to copy, and row 2 the older one.
    void SetUp() override
    {
        HistoryPageFixture::SetUp();
        store(QStringLiteral("an older dictation"));
        store(QStringLiteral("the dictation to copy"));
        storeFailed(QStringLiteral("Network unreachable"), audioFile(QStringLiteral("home.m4a")));
        // stored keeps the entries as first saved, so startAfresh can put back the same history
        // after a press has changed it.
        stored = entries();
    }

    void TearDown() override
    {
        page.reset();
        HistoryPageFixture::TearDown();
    }

    TranscriptionListView &open()
    {
        page = std::make_unique<HomeView>(*history, toasts, orchestrator(), *deletions);
        page->resize(700, 620);
        page->show();
        drainEvents();
        return *page->list();
    }

    // Gives each way of pressing the same starting point: the old page is dropped, the history is
    // replaced by the saved entries, the recording is made again, the pasteboard, toast and log
    // are cleared, and a new page is opened and returned.
    TranscriptionListView *startAfresh()
    {
        page.reset();
        history->deleteAll();
        for (const TranscriptionEntry &entry : std::as_const(stored))
            EXPECT_TRUE(history->save(entry));
        // Clearing the history took the failed dictation's recording with it.
        audioFile(QStringLiteral("home.m4a"));
        pasteboard->clearContents();
        toasts.dismiss();
        log.clear();
        return &open();
    }

    TranscriptionListView &list() const { return *page->list(); }

    QList<TranscriptionEntry> stored;
    std::unique_ptr<HomeView> page;
};

TEST_F(HomeRowControlsTest, EachDrawnButtonDoesForAScreenReaderAndForItsKeyWhatItsClickDoes)
{
    // Each case names a drawn button and the row it sits on; Retry sits on the failed row 0 and
    // Copy on a finished row.
    struct Case
    {
        const char *name;
        int row;
        Part part;
    };
    const Case cases[] = {
        { "Copy", 1, Part::copyButton },
        { "Delete", 2, Part::deleteButton },
        { "Retry", 0, Part::retryButton },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        QString start;
        // pressInEachWay presses the part once for each way, rebuilding the page with startAfresh,
        // and returns what each way left behind; start gets what the page looked like before.
        const auto worlds = pressInEachWay([&]() { return startAfresh(); }, one.row, one.part, &start);
        ASSERT_EQ(worlds.size(), 3);
        // The first of the three results is the click's; the other ways must leave exactly the
        // same result.
        const QString clicked = worlds.first().second;
        EXPECT_NE(clicked, start) << "a click changes something";
        for (const auto &[way, world] : worlds)
            EXPECT_EQ(world.toStdString(), clicked.toStdString()) << nameOf(way);
    }
}

TEST_F(HomeRowControlsTest, TheRowsHoldTheirButtonsByNameAndRetryIsUnavailableWhileItRuns)
{
    open();
    EXPECT_EQ(
        rowControlNames(list(), 0), (QStringList { QStringLiteral("Delete"), QStringLiteral("Retry transcription") }));
    EXPECT_EQ(
        rowControlNames(list(), 1), (QStringList { QStringLiteral("Copy to clipboard"), QStringLiteral("Delete") }));

    // hold keeps the fake speech call pending, so the retry stays in progress while its row is
    // read.
    speech->hold = true;
    QAccessibleInterface *retry = rowControl(list(), 0, QStringLiteral("Retry transcription"));
    ASSERT_NE(retry, nullptr);
    retry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == 1; }));
    // While the retry runs, its control is found under a different name.
    retry = rowControl(list(), 0, QStringLiteral("Retrying transcription..."));
    ASSERT_NE(retry, nullptr) << rowControlNames(list(), 0).join(", ").toStdString();
    EXPECT_TRUE(retry->state().disabled);
    EXPECT_TRUE(AccessibleTree::actions(retry).isEmpty());
    // Return on the focused failed row must not start a second retry: the speech calls stay at
    // one.
    focusRowByKeyboard(list(), 0);
    QTest::keyClick(&list(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(speech->calls.size(), 1);
    screenshot(*page, QStringLiteral("a11y-home-row-keyboard-focus-retrying"));

    // Home has no row menu: the Menu key opens nothing.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), list().mapToGlobal(QPoint()));
    QCoreApplication::sendEvent(&list(), &menuKey);
    EXPECT_EQ(list().contextMenu(), nullptr);

    // Failing the held call ends the retry, so nothing is left running when the test ends.
    speech->release(0, std::make_exception_ptr(std::runtime_error("still down")));
    ASSERT_TRUE(waitUntil([&]() { return !list().isRetrying(stored.first().id()); }));
}

// Retry, and then Delete of the same failed row before anything of it has
// gone out: in the same turn of the event loop, or while the retry waits for
// the network. The retry ends at once and sends nothing, not even once the
// network is back; the deletion goes at once, with its Undo.
TEST_F(HomeRowControlsTest, ADeletionBeforeTheRetrySendsAnythingEndsItAtOnce)
{
    // The fake network path lets the test say when the network is up; the relay behind the
    // orchestrator's service answers with a transcript by default.
    const auto path = std::make_shared<FakeNetworkPath>();
    NetworkMonitor monitor(path);
    RelayTranscription client(platform.defaults(), &monitor);
    client.relay.setDefaultResponse(
        RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("words that were said")));
    orchestrator().configure(recorder, client.service, insertion, *history);
    const TranscriptionEntry failed = stored.first();
    const QString id = failed.id().toString(QUuid::WithoutBraces);

    // Each of the three ways is tried once with the network up, where Retry and Delete come in the
    // same turn, and once with it down, where Delete comes while the retry waits.
    for (const bool networkWait : { false, true }) {
        for (const Way way : { Way::keyboard, Way::click, Way::screenReader }) {
            SCOPED_TRACE(std::string(networkWait ? "while it waits for the network, " : "in one turn, ") + nameOf(way));
            path->sendUpdate({ !networkWait, false, {} });
            TranscriptionListView &rows = *startAfresh();
            notifications().clear();
            insertion->fallback.reset();
            // Requests sent before this run are counted, so only those it adds are checked at the
            // end.
            const qsizetype requests = client.relay.requests().size();
            if (way == Way::keyboard) {
                ASSERT_NO_FATAL_FAILURE(focusRowByKeyboard(rows, 0));
            }
            drainEvents();
            log.clear();
            if (way == Way::keyboard) {
                // postKey only queues the key. With the network up, Return and Delete are
                // delivered together by the later sendPostedEvents; with it down, Return is
                // delivered first so the retry can reach its wait.
                postKey(rows, Qt::Key_Return);
                if (networkWait)
                    QCoreApplication::sendPostedEvents(&rows);
            } else {
                pressBy(way, rows, 0, Part::retryButton);
            }
            if (networkWait) {
                ASSERT_TRUE(waitUntil([&]() {
                    return log.contains(
                        QStringLiteral("⏳ [Network] No network - attempt 1/3 waits for it (up to 120s)"));
                }));
            }
            if (way == Way::keyboard) {
                postKey(rows, Qt::Key_Delete);
                QCoreApplication::sendPostedEvents(&rows);
            } else {
                pressBy(way, rows, 0, Part::deleteButton);
            }
            // Right after the Delete, the retry is already over and the entry gone, with no wait
            // for the retry to finish.
            EXPECT_FALSE(orchestrator().isRetrying(failed.id())) << "the deletion waits for the retry";
            EXPECT_FALSE(history->getEntry(failed.id()));
            EXPECT_FALSE(shownTexts(rows).contains(QString())) << "the failed row is gone from the list";
            EXPECT_TRUE(toasts.currentToast() && toasts.currentToast()->undoAction) << "no Undo offered at once";
            EXPECT_EQ(toasts.currentToast() ? toasts.currentToast()->message : QString(),
                QStringLiteral("Transcription deleted"));
            // The network comes back; the retry ends without sending.
            path->sendUpdate({ true, false, {} });
            // The completion line shows the retry has finished once the network is back, before
            // anything is checked for sends.
            ASSERT_TRUE(waitUntil(
                [&]() { return log.contains(QStringLiteral("🔵 [Home] Retry task completed, reloading history...")); }));
            drainEvents();
            // The helper is given the number of relay requests this run made and the expected
            // deletion log line, whose id is in upper case.
            expectRetryEndedAndEntryDeletedAtOnce(failed, client.relay.requests().size() - requests,
                QStringLiteral("✅ Deleted transcription: ") + id.toUpper());
        }
    }
}

} // namespace
