#pragma once

#include "core/AppSettings.h"
#include "history/TranscriptionEntry.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class EmptyHistoryState;
class HistoryService;
class PendingAudioDeletions;
class QLabel;
class QLineEdit;
class QMessageBox;
class QStackedWidget;
class QToolButton;
class RecordingOrchestrator;
class ToastManager;
class TranscriptionListView;

// The History page: the stored dictations newest first (at most 1000), a
// search over them, a selection mode that deletes several at once, a single
// delete with undo, Retry of failed dictations and clearing the whole
// history after a confirmation. Everything that must outlive the page — the
// store, the retries, the audio files waiting for their deletion and the undo
// in the toast — lives in the shared services; the page only shows them.
//
// The clear-all confirmation is a window-modal child named
// "clearAllConfirmation"; tests answer it like a user would.
class HistoryView final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString navigationTitle = QStringLiteral("History");
    static constexpr int entryLimit = 1000;
    static constexpr double undoToastSeconds = 3.5;
    static constexpr double audioDeletionDelaySeconds = 4.0;

    // The page over the program's shared services.
    explicit HistoryView(QWidget *parent = nullptr);
    HistoryView(HistoryService &history, ToastManager &toasts, RecordingOrchestrator &orchestrator,
        PendingAudioDeletions &deletions, QWidget *parent = nullptr);
    ~HistoryView() override;

    const QList<TranscriptionEntry> &allEntries() const { return m_allEntries; }
    // The entries shown: those loaded whose text or application contains the search text.
    QList<TranscriptionEntry> filteredEntries() const;
    QString searchText() const;
    void setSearchText(const QString &text);
    bool isSelectionMode() const { return m_isSelectionMode; }
    const QSet<QUuid> &selectedEntries() const { return m_selectedEntries; }
    TranscriptionListView *list() const { return m_list; }
    EmptyHistoryState *emptyState() const { return m_emptyState; }

    void loadEntries();
    void enterSelectionMode();
    void cancelSelectionMode();
    void toggleSelection(const QUuid &id);
    void deleteSelectedEntries();
    // By value: the store change reloads the list the caller may have taken it from.
    void deleteEntry(TranscriptionEntry entry);
    void retryTranscription(TranscriptionEntry entry);
    void copyToClipboard(const TranscriptionEntry &entry);
    // Opens the "Clear All History?" confirmation.
    void askToClearAll();
    void clearAllHistory();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildSearchHeader();
    QWidget *buildSelectionHeader();
    void showEntries();
    void refreshSelectionHeader();
    void refreshRetrying();
    void setAllEntries(QList<TranscriptionEntry> entries);

    HistoryService &m_history;
    ToastManager &m_toasts;
    RecordingOrchestrator &m_orchestrator;
    PendingAudioDeletions &m_deletions;
    AppSettings m_settings;

    QList<TranscriptionEntry> m_allEntries;
    bool m_isSelectionMode = false;
    QSet<QUuid> m_selectedEntries;
    // A bulk delete reloads once at its end, not after each of its deletions.
    bool m_reloadsSuspended = false;

    QStackedWidget *m_header = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QToolButton *m_actionsMenu = nullptr;
    QLabel *m_selectionCount = nullptr;
    QToolButton *m_deleteSelected = nullptr;
    QStackedWidget *m_listArea = nullptr;
    TranscriptionListView *m_list = nullptr;
    EmptyHistoryState *m_emptyState = nullptr;
    QPointer<QMessageBox> m_clearAllConfirmation;
};
