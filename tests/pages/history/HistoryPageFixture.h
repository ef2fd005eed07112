#pragma once

#include "core/NetworkMonitor.h"
#include "history/PendingAudioDeletions.h"
#include "history/TranscriptionListView.h"
#include "mainwindow/MainWindowView.h"
#include "pipeline/OrchestratorFixture.h"
#include "support/FakePasteboard.h"
#include "ui/ToastManager.h"

#include <QAccessible>
#include <QDir>

// The History and Home pages' world: a real history database in a temporary
// folder, the real orchestrator over a scripted speech-to-text service, the
// fake clock, a toast service and pending audio deletions of the test's own,
// and an in-memory clipboard.
class HistoryPageFixture : public OrchestratorFixture
{
protected:
    using Part = TranscriptionListView::Part;

    void SetUp() override;
    void TearDown() override;

    // Stores an entry a minute after the previous one, so the newest-first order is known.
    TranscriptionEntry store(const QString &text, std::optional<QString> app = QStringLiteral("Editor"),
        std::optional<double> duration = 2.5, std::optional<QString> audio = std::nullopt);
    TranscriptionEntry storeFailed(const QString &message, std::optional<QString> audio);

    // The entries' texts as the list shows them, top to bottom.
    static QStringList shownTexts(const TranscriptionListView &list);
    // Left-clicks `part` of `row` as the pointer would (press and release over it).
    static void click(TranscriptionListView &list, int row, Part part);
    static void hover(TranscriptionListView &list, int row, Part part);
    // Posts the press and the release of `key` to `list`: they are handled
    // with the other events posted, as a batch of key events is.
    static void postKey(TranscriptionListView &list, Qt::Key key);
    // "Delete" from the menu of `row`, opened as a right-click on its text opens it.
    static void deleteFromRowMenu(TranscriptionListView &list, int row);
    // The card of the toast on screen in `host`'s overlay, pressing its Undo.
    static bool pressUndo(QWidget *host);

    // The ways a user presses a button a row draws.
    enum class Way { click, screenReader, keyboard };
    static const char *nameOf(Way way);
    // The screen reader's node of the control called `name` in the list item
    // of `row`, or null.
    static QAccessibleInterface *rowControl(TranscriptionListView &list, int row, const QString &name);
    // The names of the controls in the list item of `row`, in their order.
    static QStringList rowControlNames(TranscriptionListView &list, int row);
    // Tabs into the list and goes down to `row` with the arrow keys.
    static void focusRowByKeyboard(TranscriptionListView &list, int row);
    // Presses `part` of `row` in `way`: a click on it, the Press (or Toggle)
    // of its node, or its key on the row made current from the keyboard.
    static void pressBy(Way way, TranscriptionListView &list, int row, Part part);
    // What pressing a row's buttons changes, as text: the rows (status, text,
    // tick, retrying), the stored entries, the clipboard, the toast shown, the
    // requests sent for a retry and the log lines of copies, retries and the
    // selection. Two ways of pressing did the same when they leave the same text.
    QString rowWorld(const TranscriptionListView &list);
    // Requests the speech service had before the press rowWorld counts from.
    qsizetype requestsBefore = 0;
    // Presses `part` of `row` in each way, each time from the start
    // `startAfresh` makes (it returns the page's list), and returns what each
    // way left, as rowWorld reads it, click first; `start` receives the world
    // before the press. A retry is held until read, then fails.
    QList<std::pair<Way, QString>> pressInEachWay(
        const std::function<TranscriptionListView *()> &startAfresh, int row, Part part, QString *start = nullptr);

    // A Delete came before the retry pressed for `failed` had sent anything:
    // the retry ended at once, right after the write that deleted the entry
    // went through (`deletedLine` is the store's line for it), so that a
    // write the history refuses leaves it running; nothing of it was sent
    // (`sent` requests since the press) and nothing was said of it.
    void expectRetryEndedAndEntryDeletedAtOnce(
        const TranscriptionEntry &failed, qsizetype sent, const QString &deletedLine);

    void screenshot(QWidget &widget, const QString &name);

    // The real root view at its default size, building the pages through `makePage`.
    std::unique_ptr<MainWindowView> mainWindow(std::function<QWidget *(NavigationRoute, QWidget *)> makePage);

    ToastManager toasts;
    std::unique_ptr<PendingAudioDeletions> deletions;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    ScopedService<Pasteboard> installedPasteboard { pasteboard };

private:
    QDateTime m_nextStamp;
    std::unique_ptr<NetworkMonitor> m_network;
};
