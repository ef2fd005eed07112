/*
 * Builds the Home page as a vertical stack: the statistics strip, two hotkey cards side by side,
 * and a captioned list of recent entries that gives way to an empty-state panel when there are
 * none. loadRecentEntries and loadStats pull from the history store on every show and on each
 * store update while the page is visible; a hidden page skips updates and reloads when next shown.
 * deleteEntry branches on whether the orchestrator is retrying the entry: if so, the joint
 * retry-aware deletion runs; otherwise the store deletes it and the shared deletion service offers
 * the undo. A hotkey-settings notification reloads the settings and reapplies them.
 */
#include "pages/home/HomeView.h"

#include "core/FileLogger.h"
#include "history/EmptyHistoryState.h"
#include "history/HistoryService.h"
#include "history/PendingAudioDeletions.h"
#include "history/TranscriptionListView.h"
#include "pages/home/HotkeyCard.h"
#include "pages/home/StatsView.h"
#include "pipeline/RecordingOrchestrator.h"
#include "pipeline/RetryAwareDeletion.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Gives the id as upper-case hyphenated text without braces; the log lines keep only its first 8
// characters, the first group of the id.
QString upperId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Delegates to the full constructor with the shared instances; that constructor keeps references,
// so each service must outlive the page.
HomeView::HomeView(QWidget *parent)
    : HomeView(HistoryService::shared(), ToastManager::shared(), RecordingOrchestrator::shared(),
        PendingAudioDeletions::shared(), parent)
{
}

HomeView::HomeView(HistoryService &history, ToastManager &toasts, RecordingOrchestrator &orchestrator,
    PendingAudioDeletions &deletions, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_toasts(toasts)
    , m_orchestrator(orchestrator)
    , m_deletions(deletions)
    , m_settings(AppSettings::load())
{
    setObjectName(QStringLiteral("homeView"));
    setWindowTitle(navigationTitle);
    const int side = static_cast<int>(Theme::Spacing::lg);

    auto *layout = new QVBoxLayout(this);
    // Top margin only: each row sets its own side margins, and the list area gets none, so it
    // spans the page width.
    layout->setContentsMargins(0, side, 0, 0);
    layout->setSpacing(static_cast<int>(Theme::Spacing::xl));

    m_stats = new StatsView(this);
    auto *statsRow = new QHBoxLayout;
    statsRow->setContentsMargins(side, 0, side, 0);
    statsRow->addWidget(m_stats);
    layout->addLayout(statsRow);

    // The last argument is the line the card logs when clicked; the card does nothing else on a
    // click.
    m_recordCard = new HotkeyCard(QStringLiteral("mic.fill"), QStringLiteral("Record"), Theme::Colors::blue(),
        QStringLiteral("🔵 Dictation hotkey card tapped"), this);
    m_recordCard->setObjectName(QStringLiteral("recordHotkeyCard"));
    m_pasteLastCard = new HotkeyCard(QStringLiteral("doc.on.clipboard"), QStringLiteral("Paste Last"),
        Theme::Colors::green(), QStringLiteral("🟢 Paste last hotkey card tapped"), this);
    m_pasteLastCard->setObjectName(QStringLiteral("pasteLastHotkeyCard"));
    auto *cards = new QHBoxLayout;
    cards->setContentsMargins(side, 0, side, 0);
    cards->setSpacing(side);
    cards->addWidget(m_recordCard);
    cards->addWidget(m_pasteLastCard);
    layout->addLayout(cards);

    auto *recent = new QVBoxLayout;
    recent->setSpacing(0);
    auto *caption = PageStyle::label(
        QStringLiteral("Your 5 most recent transcriptions"), Theme::Typography::subheadline(), true, this);
    caption->setObjectName(QStringLiteral("recentCaption"));
    caption->setContentsMargins(side, 0, side, 6);
    recent->addWidget(caption);
    // Holds the list and the empty-state panel; loadRecentEntries picks which one is current.
    m_listArea = new QStackedWidget(this);
    m_list = new TranscriptionListView(m_toasts, m_listArea);
    // The lambda asks the orchestrator when it is called, so the answer follows the current
    // retrying set rather than a copy.
    m_list->setRetryingPredicate([this](const QUuid &id) { return m_orchestrator.isRetrying(id); });
    m_emptyState = new EmptyHistoryState(m_listArea);
    m_listArea->addWidget(m_list);
    m_listArea->addWidget(m_emptyState);
    recent->addWidget(m_listArea, 1);
    layout->addLayout(recent, 1);

    connect(m_list, &TranscriptionListView::deleteRequested, this, &HomeView::deleteEntry);
    connect(m_list, &TranscriptionListView::retryRequested, this, &HomeView::retryTranscription);
    // Triggered by changes in the store; both the list and the figures are reloaded.
    connect(&m_history, &HistoryService::updateTriggerChanged, this, [this]() {
        if (!isVisible())
            return; // the next showing loads anew
        loadRecentEntries();
        loadStats();
    });
    // Hands the list the predicate anew on each change of the retrying set, so the list takes up
    // the new state through setRetryingPredicate.
    connect(&m_orchestrator, &RecordingOrchestrator::retryingEntriesChanged, this,
        [this]() { m_list->setRetryingPredicate([this](const QUuid &id) { return m_orchestrator.isRetrying(id); }); });
    // Reloads the settings from storage before applying them; m_settings is otherwise only read
    // once, in the initializer.
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("HotkeySettingsChanged"), this, [this](const QVariantMap &) {
            m_settings = AppSettings::load();
            applySettings();
        });
    applySettings();
    // Shows the empty state until the first showEvent loads the entries.
    m_listArea->setCurrentWidget(m_emptyState);
}

HomeView::~HomeView() = default;

void HomeView::applySettings()
{
    m_recordCard->setShortcuts(m_settings.dictationHotkeyDisplayStrings());
    m_pasteLastCard->setShortcuts(m_settings.pasteLastHotkeyDisplayStrings());
    // The empty-state message names the current dictation hotkeys, so it is rebuilt on every
    // settings change along with the card chips.
    m_emptyState->present(QStringLiteral("mic.slash"), QStringLiteral("No transcriptions yet"),
        QStringLiteral("Press ") + m_settings.dictationHotkeysDisplayString()
            + QStringLiteral(" to start your first dictation"));
}

void HomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads on every show, because store updates are ignored while the page is hidden.
    loadRecentEntries();
    loadStats();
}

void HomeView::loadRecentEntries()
{
    // The store returns at most recentLimit (5) entries before the filter below, so an entry
    // awaiting deletion shortens the list rather than letting a sixth in: with one such among the
    // five, four are shown.
    m_recentEntries = m_history.getRecent(recentLimit);
    // An entry whose deletion waits for its retry is gone for the user already.
    m_recentEntries.removeIf(
        [this](const TranscriptionEntry &entry) { return m_orchestrator.isDeletionWaiting(entry.id()); });
    for (const TranscriptionEntry &entry : std::as_const(m_recentEntries)) {
        // Each line logs the 8-character id tag, the raw status and the first 30 characters of the
        // text.
        FileLogger::shared().log(QStringLiteral("🔵 [Home] Loaded entry: ") + upperId(entry.id()).left(8)
            + QStringLiteral(" | status=") + rawValue(entry.status()) + QStringLiteral(" | text=")
            + TranscriptionEntry::leadingCharacters(entry.text(), 30));
    }
    // The panel is switched before the entries are set; an empty list shows the empty state
    // instead of a blank list.
    m_listArea->setCurrentWidget(m_recentEntries.isEmpty() ? static_cast<QWidget *>(m_emptyState) : m_list);
    m_list->setEntries(m_recentEntries);
}

void HomeView::loadStats()
{
    m_stats->setStats(m_history.getStats());
}

void HomeView::deleteEntry(TranscriptionEntry entry)
{
    // Deletion delay 5.5 s, toast 5.0 s: the audio is removed half a second after the undo toast's
    // time ends. The remaining fields are the source tag, the scheduling log line and the undo
    // message.
    const PendingAudioDeletions::Undo undo { audioDeletionDelaySeconds, undoToastSeconds, QStringLiteral("Home"),
        QStringLiteral("🔵 [Home] Scheduling audio cleanup in 5.5 seconds"),
        QStringLiteral("♻️ Undo: Restored deleted transcription") };
    if (m_orchestrator.isRetrying(entry.id())) {
        const RecordingOrchestrator::JointDeletion outcome
            = RetryAwareDeletion::deleteWithUndo(m_orchestrator, m_deletions, m_toasts, entry.id(), undo);
        loadRecentEntries();
        RetryAwareDeletion::reportRefusal(outcome, m_history, m_toasts, entry.id());
        return;
    }
    // Reloading right after the store call removes the row before any undo or refusal toast
    // appears.
    const bool removed = m_history.deleteEntry(entry.id(), false);
    loadRecentEntries();
    if (!removed) {
        // Still stored: its audio stays, and there is nothing to undo.
        RetryAwareDeletion::reportRefusal(
            RecordingOrchestrator::JointDeletion::notWritten, m_history, m_toasts, entry.id());
        return;
    }
    // Reached only when the store removed the entry; the entry, held by value, is what the undo
    // restores.
    m_deletions.offerUndo(entry, m_toasts, undo);
}

void HomeView::retryTranscription(TranscriptionEntry entry)
{
    const QString id = upperId(entry.id());
    // An entry without audio logs "nil" as its path.
    const QString audio = entry.audioFileURL().value_or(QStringLiteral("nil"));
    FileLogger::shared().log(QStringLiteral("🔄 [Home] Retry button clicked for entry: ") + id);
    FileLogger::shared().log(
        QStringLiteral("🔵 [Home] Entry status: ") + rawValue(entry.status()) + QStringLiteral(", audio: ") + audio);
    SystemLog::write(QStringLiteral("🔄 [Home] Retry button clicked for entry: ") + id);
    SystemLog::write(QStringLiteral("🔵 [Home] Audio file path: ") + audio);
    // Retrying from here on for every deletion, on any page; the retry itself
    // runs on a later turn, and may end after the page is gone.
    QPointer<HomeView> page(this);
    // Ownership of the entry passes to the orchestrator; the callback reloads only if the QPointer
    // still points at a living page.
    m_orchestrator.startRetry(std::move(entry), [page]() {
        FileLogger::shared().log(QStringLiteral("🔵 [Home] Retry task completed"));
        SystemLog::write(QStringLiteral("🔵 [Home] Retry task completed, reloading history..."));
        if (page)
            page->loadRecentEntries();
    });
}
