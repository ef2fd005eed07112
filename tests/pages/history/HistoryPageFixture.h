#pragma once

#include "core/NetworkMonitor.h"
#include "history/PendingAudioDeletions.h"
#include "mainwindow/MainWindowView.h"
#include "history/TranscriptionListView.h"
#include "pipeline/OrchestratorFixture.h"
#include "support/FakePasteboard.h"
#include "ui/ToastManager.h"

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
    // A file standing in for a kept recording.
    QString audioFile(const QString &name);

    // The entries' texts as the list shows them, top to bottom.
    static QStringList shownTexts(const TranscriptionListView &list);
    // Left-clicks `part` of `row` as the pointer would (press and release over it).
    static void click(TranscriptionListView &list, int row, Part part);
    static void hover(TranscriptionListView &list, int row, Part part);
    // The card of the toast on screen in `host`'s overlay, pressing its Undo.
    static bool pressUndo(QWidget *host);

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
