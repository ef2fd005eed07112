/*
 * Implements the History fixture's helpers, which feed a TranscriptionListView and then press its
 * rows the way a user would. SetUp must run before any store: it sets the first timestamp and
 * creates the pending deletions over the history. Entries are saved with timestamps a minute
 * apart. Rows are then driven by synthetic mouse events, key presses or accessibility actions,
 * chosen through pressBy. rowWorld turns everything a press can change into one text.
 * pressInEachWay rebuilds the same start for each way, presses, and collects that text, so tests
 * compare the click's result with the screen reader's and the keyboard's.
 */
#include "HistoryPageFixture.h"

#include "history/TranscriptionListModel.h"
#include "support/AccessibleTree.h"
#include "support/FakeNetworkPath.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <stdexcept>

// The base setup and build() come first so that history exists before PendingAudioDeletions is
// built over it.
void HistoryPageFixture::SetUp()
{
    OrchestratorFixture::SetUp();
    build();
    // Fixing the default QLocale makes any text formatted through it the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    deletions = std::make_unique<PendingAudioDeletions>(*history);
    // The first store lands at yesterday plus one minute, so the stored timestamps stay before the
    // clock's now for fewer than 1440 stores.
    m_nextStamp = platform.clock().wallNow().addDays(-1);
}

void HistoryPageFixture::TearDown()
{
    // Deletions are reset before the base teardown, the reverse of SetUp's order, because they
    // were built over *history.
    deletions.reset();
    OrchestratorFixture::TearDown();
}

TranscriptionEntry HistoryPageFixture::store(
    const QString &text, std::optional<QString> app, std::optional<double> duration, std::optional<QString> audio)
{
    // The stamp is shared with storeFailed, so both kinds of entry interleave in call order. For
    // example, store, store, storeFailed gives +1, +2 and +3 minutes, which puts the failed entry
    // newest.
    m_nextStamp = m_nextStamp.addSecs(60);
    TranscriptionEntry entry({ .timestamp = m_nextStamp,
        .text = text,
        .targetApp = std::move(app),
        .duration = duration,
        .audioFileURL = std::move(audio) });
    // A refused save only records a non-fatal failure. The entry is still returned, so the test
    // goes on with an entry that may not be stored.
    EXPECT_TRUE(history->save(entry));
    return entry;
}

TranscriptionEntry HistoryPageFixture::storeFailed(const QString &message, std::optional<QString> audio)
{
    m_nextStamp = m_nextStamp.addSecs(60);
    // A failed entry has empty text, the failed status and the given message; its app and duration
    // are fixed values.
    TranscriptionEntry entry({ .timestamp = m_nextStamp,
        .text = QString(),
        .targetApp = QStringLiteral("Mail"),
        .duration = 3.0,
        .audioFileURL = std::move(audio),
        .status = TranscriptionStatus::failed,
        .errorMessage = message });
    EXPECT_TRUE(history->save(entry));
    return entry;
}

// Reads the model in row order, so a failed entry adds an empty string; tests use that empty
// string to find the failed row.
QStringList HistoryPageFixture::shownTexts(const TranscriptionListView &list)
{
    QStringList texts;
    for (const TranscriptionEntry &entry : list.entries().entries())
        texts << entry.text();
    return texts;
}

namespace {

// The event's button is always Qt::LeftButton, while `buttons` carries the held state: LeftButton
// for a press, NoButton for a move or a release. sendEvent delivers the event synchronously, so
// the widget has handled it when this returns.
void sendMouse(QWidget *target, QEvent::Type type, QPoint position, Qt::MouseButtons buttons)
{
    QMouseEvent event(
        type, QPointF(position), target->mapToGlobal(QPointF(position)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// The part's rect is checked before scrolling. The fatal assertion returns from this void
// function, so no event is sent for a missing part.
void HistoryPageFixture::click(TranscriptionListView &list, int row, Part part)
{
    const QRect area = list.partRect(row, part);
    ASSERT_FALSE(area.isEmpty()) << "row " << row << " has no such part";
    list.scrollTo(list.entries().index(row));
    // The rect is read again after scrollTo, because scrolling can move the row inside the
    // viewport.
    const QPoint centre = list.partRect(row, part).center();
    sendMouse(list.viewport(), QEvent::MouseMove, centre, Qt::NoButton);
    sendMouse(list.viewport(), QEvent::MouseButtonPress, centre, Qt::LeftButton);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, centre, Qt::NoButton);
}

// Unlike click, this does not scroll: the pointer moves to the part as it is laid out now.
void HistoryPageFixture::hover(TranscriptionListView &list, int row, Part part)
{
    const QRect area = list.partRect(row, part);
    ASSERT_FALSE(area.isEmpty());
    sendMouse(list.viewport(), QEvent::MouseMove, area.center(), Qt::NoButton);
}

// Polls for the overlay's child named undoButton. If waitUntil gives up, undo stays null and the
// caller gets false instead of a test failure.
bool HistoryPageFixture::pressUndo(QWidget *host)
{
    QAbstractButton *undo = nullptr;
    waitUntil([&]() {
        undo = host->findChild<QAbstractButton *>(QStringLiteral("undoButton"));
        return undo != nullptr;
    });
    if (!undo)
        return false;
    undo->click();
    return true;
}

// The final empty string is reached only for a value outside the three enumerators.
const char *HistoryPageFixture::nameOf(Way way)
{
    switch (way) {
    case Way::click:
        return "click";
    case Way::screenReader:
        return "screen reader";
    case Way::keyboard:
        return "keyboard";
    }
    return "";
}

// Compares accessible names exactly. A null item ends the loop at once, so a row without a node
// gives null, just as a name with no match does.
QAccessibleInterface *HistoryPageFixture::rowControl(TranscriptionListView &list, int row, const QString &name)
{
    QAccessibleInterface *item = AccessibleTree::of(&list)->child(row);
    for (int i = 0; item && i < item->childCount(); ++i) {
        QAccessibleInterface *control = item->child(i);
        if (control && control->text(QAccessible::Name) == name)
            return control;
    }
    return nullptr;
}

// Unlike rowControl, each child is used without a null check, so every index below childCount must
// give a node.
QStringList HistoryPageFixture::rowControlNames(TranscriptionListView &list, int row)
{
    QStringList names;
    QAccessibleInterface *item = AccessibleTree::of(&list)->child(row);
    for (int i = 0; item && i < item->childCount(); ++i)
        names.append(item->child(i)->text(QAccessible::Name));
    return names;
}

// The window is activated and awaited first, since focus, and with it hasFocus, only holds in the
// active window. TabFocusReason makes the focus arrive as a Tab would.
void HistoryPageFixture::focusRowByKeyboard(TranscriptionListView &list, int row)
{
    list.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.window()));
    list.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list.hasFocus());
    // Home resets the current row to 0 before the Down presses. For row 2 that is Home, Down,
    // Down, and the final assertion confirms row 2 is current.
    QTest::keyClick(&list, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(&list, Qt::Key_Down);
    ASSERT_EQ(list.currentIndex().row(), row);
}

void HistoryPageFixture::pressBy(Way way, TranscriptionListView &list, int row, Part part)
{
    switch (way) {
    case Way::click:
        click(list, row, part);
        return;
    case Way::screenReader: {
        // The checkbox's node is named Select; every other part's node carries the part's tooltip
        // as its name, so the tooltip finds it.
        const QString name = part == Part::checkbox ? QStringLiteral("Select") : list.toolTipFor(row, part);
        QAccessibleInterface *control = rowControl(list, row, name);
        ASSERT_NE(control, nullptr) << "no \"" << name.toStdString() << "\" in row " << row;
        const QStringList offered = AccessibleTree::actions(control);
        ASSERT_FALSE(offered.isEmpty()) << name.toStdString();
        // Only the first offered action is performed.
        control->actionInterface()->doAction(offered.first());
        return;
    }
    case Way::keyboard:
        focusRowByKeyboard(list, row);
        // keyFor gives the part's key sequence, sent to the list while `row` is current.
        QTest::keySequence(&list, TranscriptionListView::keyFor(part));
        return;
    }
}

QString HistoryPageFixture::rowWorld(const TranscriptionListView &list)
{
    QStringList lines;
    // Each row line reads as row N, the status, the quoted text, then " ticked" and " retrying"
    // when they apply.
    for (int row = 0; row < list.entries().rowCount(); ++row) {
        const TranscriptionEntry &entry = list.entries().entryAt(row);
        lines.append(QStringLiteral("row %1: %2 \"%3\"%4%5")
                         .arg(row)
                         .arg(rawValue(entry.status()), entry.text(),
                             list.isSelected(entry.id()) ? QStringLiteral(" ticked") : QString(),
                             list.isRetrying(entry.id()) ? QStringLiteral(" retrying") : QString()));
    }
    // The stored lines come from up to 100 recent entries in the history itself, so a change the
    // database saw shows even if the list has not redrawn.
    for (const TranscriptionEntry &entry : history->getRecent(100))
        lines.append(QStringLiteral("stored: ") + rawValue(entry.status()) + QStringLiteral(" \"") + entry.text()
            + QLatin1Char('"'));
    lines.append(QStringLiteral("clipboard: ") + pasteboard->string().value_or(QStringLiteral("(nothing)")));
    lines.append(QStringLiteral("toast: ")
        + (toasts.isShowing() && toasts.currentToast() ? toasts.currentToast()->message : QString()));
    // Counted from requestsBefore, so the figure is what this press sent, not what earlier presses
    // sent.
    lines.append(QStringLiteral("retries sent: %1").arg(speech->calls.size() - requestsBefore));
    // Only log lines that start with either of the two marks, or that contain "elected entry" in
    // either capitalisation, are kept.
    for (const QString &line : log.lines()) {
        if (line.startsWith(QStringLiteral("📋")) || line.startsWith(QStringLiteral("🔄"))
            || line.contains(QStringLiteral("elected entry")))
            lines.append(QStringLiteral("log: ") + line);
    }
    return lines.join(QLatin1Char('\n'));
}

// hold is set once for all three ways, so each retry's request stays pending until this function
// releases it.
QList<std::pair<HistoryPageFixture::Way, QString>> HistoryPageFixture::pressInEachWay(
    const std::function<TranscriptionListView *()> &startAfresh, int row, Part part, QString *start)
{
    QList<std::pair<Way, QString>> worlds;
    speech->hold = true;
    for (const Way way : { Way::click, Way::screenReader, Way::keyboard }) {
        TranscriptionListView *list = startAfresh();
        // The loop stops at the first start that lacks the row and returns the worlds gathered so
        // far, so a caller expecting three fails there.
        if (!list || row >= list->entries().rowCount()) {
            ADD_FAILURE() << "no row " << row << " to press";
            return worlds;
        }
        // The request count is snapshotted after startAfresh, so requests made while rebuilding
        // are not counted as this press's.
        requestsBefore = speech->calls.size();
        if (start)
            *start = rowWorld(*list);
        const QUuid id = list->entries().entryAt(row).id();
        // Only an enabled Retry is expected to send. A disabled one, or any other part, just
        // drains events so queued work finishes before the read.
        const bool retries = part == Part::retryButton && list->isPartEnabled(row, part);
        pressBy(way, *list, row, part);
        // Waiting for exactly one more call checks that each way sends a single request.
        if (retries)
            EXPECT_TRUE(waitUntil([&]() { return speech->calls.size() == requestsBefore + 1; })) << nameOf(way);
        else
            drainEvents();
        worlds.append({ way, rowWorld(*list) });
        if (retries) {
            // The call at index requestsBefore, the one this press made, fails, so the entry stays
            // failed for the next way.
            speech->release(
                static_cast<int>(requestsBefore), std::make_exception_ptr(std::runtime_error("still down")));
            // The next way's startAfresh must not overlap a retry that is still winding down, so
            // both the orchestrator and the list must drop it.
            EXPECT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(id) && !list->isRetrying(id); }));
        }
    }
    return worlds;
}

// Events are drained so pending repaints land before the grab; a failed save is a non-fatal
// failure.
void HistoryPageFixture::screenshot(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    drainEvents();
    EXPECT_TRUE(widget.grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

// Onboarding is marked complete and not in progress before the window is built. The microphone,
// accessibility, voice processing, audio reset and dictionary services are stubs that report a
// permitted, idle machine and do nothing when asked.
std::unique_ptr<MainWindowView> HistoryPageFixture::mainWindow(
    std::function<QWidget *(NavigationRoute, QWidget *)> makePage)
{
    changeSettings([](AppSettings &settings) {
        settings.hasCompletedOnboarding = true;
        settings.onboardingInProgress = false;
    });
    // The fixture keeps the monitor, since services only receives its raw pointer and the window
    // must not outlive it.
    m_network = std::make_unique<NetworkMonitor>(std::make_shared<FakeNetworkPath>());
    MainWindowView::Services services;
    services.history = history.get();
    services.toasts = &toasts;
    services.network = m_network.get();
    services.microphone.status = []() { return MicrophoneAccess::authorized; };
    services.microphone.requestAccess = [](MicrophoneAccess::Answer) {};
    services.isAccessibilityTrusted = []() { return true; };
    services.isVoiceProcessingActive = []() { return false; };
    services.resetAudioSystem = [](AudioSystemReset::Completion) {};
    services.fetchDictionaryChanges = []() {};
    services.makePage = std::move(makePage);
    auto window = std::make_unique<MainWindowView>(services);
    window->resize(900, 600);
    return window;
}

// The order check compares log indexes. For example, a deletion line at 3 and a retry-ended line
// at 5 passes; the reverse order fails.
void HistoryPageFixture::expectRetryEndedAndEntryDeletedAtOnce(
    const TranscriptionEntry &failed, qsizetype sent, const QString &deletedLine)
{
    const QString id = failed.id().toString(QUuid::WithoutBraces);
    EXPECT_EQ(sent, 0) << "the deleted dictation's audio is not sent";
    EXPECT_TRUE(notifications().posted().isEmpty()) << notifications().titles().join(' ').toStdString();
    EXPECT_FALSE(insertion->fallback.has_value()) << "paste last is given nothing";
    EXPECT_FALSE(log.contains(QStringLiteral("🟡 Deletion waits for the retry of entry: ") + id))
        << "the deletion waited for the retry";
    const QStringList lines = log.lines();
    // Both lines name the entry by its id without braces, in QUuid's default case.
    const qsizetype retryEnded = lines.indexOf(QStringLiteral("🔵 Retry not sent, the entry is deleted: ") + id);
    EXPECT_NE(retryEnded, -1);
    const qsizetype deleted = lines.indexOf(deletedLine);
    EXPECT_NE(deleted, -1);
    EXPECT_GT(retryEnded, deleted) << "the retry ended before the write went through";
    EXPECT_FALSE(history->getEntry(failed.id()));
}

// The queue owns the posted events and deletes them. Nothing reaches the list until the event loop
// runs or sendPostedEvents is called.
void HistoryPageFixture::postKey(TranscriptionListView &list, Qt::Key key)
{
    QCoreApplication::postEvent(&list, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(&list, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// A mouse-kind context menu event is sent to the viewport at the centre of the row's text. The
// menu must still exist when sendEvent returns for contextMenu() to hand it back.
void HistoryPageFixture::deleteFromRowMenu(TranscriptionListView &list, int row)
{
    const QPoint inside = list.partRect(row, Part::text).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, inside, list.viewport()->mapToGlobal(inside));
    QCoreApplication::sendEvent(list.viewport(), &menuEvent);
    QMenu *menu = list.contextMenu();
    ASSERT_NE(menu, nullptr);
    // The action is triggered directly instead of clicked, then the menu is closed so it does not
    // linger into the next step.
    menu->findChild<QAction *>(QStringLiteral("deleteAction"))->trigger();
    menu->close();
}
