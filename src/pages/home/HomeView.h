#pragma once

#include "core/AppSettings.h"
#include "history/TranscriptionEntry.h"

#include <QList>
#include <QWidget>

class EmptyHistoryState;
class HistoryService;
class HotkeyCard;
class PendingAudioDeletions;
class QStackedWidget;
class RecordingOrchestrator;
class StatsView;
class ToastManager;
class TranscriptionListView;

// The Home page: the statistics strip, the cards naming the record and
// paste-last key combinations, and the five latest dictations, which can be
// copied, deleted with undo and retried. Like the History page it keeps
// nothing that must outlive it: the undo, the waiting audio deletions and
// the retries belong to the shared services.
class HomeView final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString navigationTitle = QStringLiteral("Home");
    static constexpr int recentLimit = 5;
    static constexpr double undoToastSeconds = 5.0;
    static constexpr double audioDeletionDelaySeconds = 5.5;

    explicit HomeView(QWidget *parent = nullptr);
    HomeView(HistoryService &history, ToastManager &toasts, RecordingOrchestrator &orchestrator,
        PendingAudioDeletions &deletions, QWidget *parent = nullptr);
    ~HomeView() override;

    const QList<TranscriptionEntry> &recentEntries() const { return m_recentEntries; }
    StatsView *statsView() const { return m_stats; }
    HotkeyCard *recordCard() const { return m_recordCard; }
    HotkeyCard *pasteLastCard() const { return m_pasteLastCard; }
    TranscriptionListView *list() const { return m_list; }
    EmptyHistoryState *emptyState() const { return m_emptyState; }

    void loadRecentEntries();
    void loadStats();
    // By value: the store change reloads the list the caller may have taken it from.
    void deleteEntry(TranscriptionEntry entry);
    void retryTranscription(TranscriptionEntry entry);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applySettings();

    HistoryService &m_history;
    ToastManager &m_toasts;
    RecordingOrchestrator &m_orchestrator;
    PendingAudioDeletions &m_deletions;
    AppSettings m_settings;
    QList<TranscriptionEntry> m_recentEntries;

    StatsView *m_stats = nullptr;
    HotkeyCard *m_recordCard = nullptr;
    HotkeyCard *m_pasteLastCard = nullptr;
    QStackedWidget *m_listArea = nullptr;
    TranscriptionListView *m_list = nullptr;
    EmptyHistoryState *m_emptyState = nullptr;
};
