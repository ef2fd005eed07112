/*
 * Shows the history page: a header stack that switches between a search row and a selection row,
 * above a list area that switches between the transcription list and an empty-state panel. Entries
 * come from HistoryService through loadEntries into setAllEntries, which drops those whose
 * deletion is waiting for a retry; showEntries then filters them by the search text and picks the
 * list or the empty state. Signals from the list and the header drive selection, copying, retrying
 * and deleting. Deletions that involve running retries go through RecordingOrchestrator, so the
 * history write and the retries' notes succeed or fail together.
 */
#include "pages/history/HistoryView.h"

#include "history/EmptyHistoryState.h"
#include "history/HistoryService.h"
#include "history/PendingAudioDeletions.h"
#include "history/TranscriptionListModel.h"
#include "history/TranscriptionListView.h"
#include "pipeline/RecordingOrchestrator.h"
#include "pipeline/RetryAwareDeletion.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "ui/Icons.h"
#include "ui/MenuButton.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// This toast is shown when the orchestrator reports that the history write for Clear All was
// refused.
const QString notClearedText = QStringLiteral("Couldn't clear the history — the history file could not be written");

// Formats the id without braces and in upper case, in the form used by the log lines below.
QString upperId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Both pixmaps are rendered at a fixed scale of 2.0, whatever the screen. A disabled pixmap is
// added only when a valid colour is passed; the default QColor is invalid, so otherwise QIcon
// makes its own disabled look.
QIcon tintedIcon(const QString &name, double size, const QColor &normal, const QColor &disabled = {})
{
    QIcon icon;
    icon.addPixmap(Icons::pixmap(name, size, normal, 2.0), QIcon::Normal);
    if (disabled.isValid())
        icon.addPixmap(Icons::pixmap(name, size, disabled, 2.0), QIcon::Disabled);
    return icon;
}

// A 32-high icon button on a rounded plate that shows under the pointer.
template<typename Button = QToolButton>
Button *plateButton(const QString &objectName, const QColor &hoverPlate, QWidget *parent)
{
    auto *button = new Button(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(18, 18));
    button->setFixedHeight(static_cast<int>(Theme::ComponentSize::buttonSize));
    // The plate colour is written as rgba with its alpha as a fraction. ":hover:enabled" keeps a
    // disabled button from showing the plate, and the menu-indicator rule hides the drop-down
    // arrow.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 0 6px; }"
                                         "QToolButton:hover:enabled { background: rgba(%1, %2, %3, %4); }"
                                         "QToolButton::menu-indicator { image: none; width: 0; }")
                              .arg(hoverPlate.red())
                              .arg(hoverPlate.green())
                              .arg(hoverPlate.blue())
                              .arg(hoverPlate.alphaF()));
    return button;
}

} // namespace

// Delegates to the main constructor with the shared instances, so both constructors build the same
// page.
HistoryView::HistoryView(QWidget *parent)
    : HistoryView(HistoryService::shared(), ToastManager::shared(), RecordingOrchestrator::shared(),
        PendingAudioDeletions::shared(), parent)
{
}

HistoryView::HistoryView(HistoryService &history, ToastManager &toasts, RecordingOrchestrator &orchestrator,
    PendingAudioDeletions &deletions, QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_toasts(toasts)
    , m_orchestrator(orchestrator)
    , m_deletions(deletions)
    , m_settings(AppSettings::load())
{
    setObjectName(QStringLiteral("historyView"));
    setWindowTitle(navigationTitle);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QStackedWidget(this);
    m_header->setObjectName(QStringLiteral("historyHeader"));
    // The search header is index 0 and the selection header is index 1, and refreshSelectionHeader
    // switches between them by these indexes.
    m_header->addWidget(buildSearchHeader());
    m_header->addWidget(buildSelectionHeader());
    // The height equals the button height plus the top and bottom md margins of both header rows,
    // so swapping between them does not move the list.
    m_header->setFixedHeight(static_cast<int>(Theme::ComponentSize::buttonSize + 2 * Theme::Spacing::md));
    layout->addWidget(m_header);
    layout->addWidget(PageStyle::divider(this));

    m_listArea = new QStackedWidget(this);
    m_list = new TranscriptionListView(m_toasts, m_listArea);
    m_list->setContextMenuEnabled(true);
    // The predicate asks the orchestrator at the time of each call, so it always reflects the
    // retries running at that moment.
    m_list->setRetryingPredicate([this](const QUuid &id) { return m_orchestrator.isRetrying(id); });
    m_emptyState = new EmptyHistoryState(m_listArea);
    m_listArea->addWidget(m_list);
    m_listArea->addWidget(m_emptyState);
    layout->addWidget(m_listArea, 1);

    connect(m_list, &TranscriptionListView::deleteRequested, this, &HistoryView::deleteEntry);
    connect(m_list, &TranscriptionListView::retryRequested, this, &HistoryView::retryTranscription);
    connect(m_list, &TranscriptionListView::toggleSelectionRequested, this, &HistoryView::toggleSelection);
    connect(m_list, &TranscriptionListView::copyTextRequested, this, &HistoryView::copyToClipboard);

    // m_reloadsSuspended is set only while deleteSelectedEntries runs its joint deletion; that
    // method reloads on its own afterwards.
    connect(&m_history, &HistoryService::updateTriggerChanged, this, [this]() {
        if (!m_reloadsSuspended)
            loadEntries();
    });
    connect(&m_orchestrator, &RecordingOrchestrator::retryingEntriesChanged, this, &HistoryView::refreshRetrying);
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("HotkeySettingsChanged"), this, [this](const QVariantMap &) {
            // The settings are reloaded so that the empty state's "Press … to start dictating"
            // shows the new shortcut.
            m_settings = AppSettings::load();
            showEntries();
        });

    // m_allEntries is still empty at this point, so this first shows the empty state; the entries
    // are loaded in showEvent.
    showEntries();
}

HistoryView::~HistoryView() = default;

QWidget *HistoryView::buildSearchHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(static_cast<int>(Theme::Spacing::lg), static_cast<int>(Theme::Spacing::md),
        static_cast<int>(Theme::Spacing::lg), static_cast<int>(Theme::Spacing::md));
    row->setSpacing(static_cast<int>(Theme::Spacing::md));

    auto *field = new QFrame(header);
    field->setObjectName(QStringLiteral("searchField"));
    field->setFixedHeight(static_cast<int>(Theme::ComponentSize::buttonSize));
    const QColor background = Theme::Colors::controlBackground();
    field->setStyleSheet(QStringLiteral("QFrame#searchField { background: %1; border-radius: %2px; }")
                             .arg(background.name(QColor::HexArgb))
                             .arg(Theme::Layout::cornerRadiusSmall));
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(static_cast<int>(Theme::Spacing::sm), 0, static_cast<int>(Theme::Spacing::sm), 0);
    fieldRow->setSpacing(static_cast<int>(Theme::Spacing::sm));
    fieldRow->addWidget(PageStyle::symbol(QStringLiteral("magnifyingglass"), 14, field));
    m_search = new QLineEdit(field);
    m_search->setObjectName(QStringLiteral("searchField.text"));
    m_search->setPlaceholderText(QStringLiteral("Search transcriptions..."));
    m_search->setAccessibleName(QStringLiteral("Search transcriptions"));
    m_search->setFrame(false);
    m_search->setFont(Theme::Typography::body());
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    fieldRow->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(field);
    m_clearSearch->setObjectName(QStringLiteral("clearSearchButton"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setAccessibleName(QStringLiteral("Clear search"));
    m_clearSearch->setCursor(Qt::PointingHandCursor);
    m_clearSearch->setIcon(tintedIcon(QStringLiteral("xmark.circle.fill"), 14, Theme::Colors::secondaryLabel()));
    m_clearSearch->setIconSize(QSize(14, 14));
    m_clearSearch->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_clearSearch->setVisible(false);
    fieldRow->addWidget(m_clearSearch);
    row->addWidget(field, 1);

    m_actionsMenu = plateButton<MenuButton>(
        QStringLiteral("historyActionsMenu"), PaintKit::withOpacity(QColor(142, 142, 147), 0.15), header);
    m_actionsMenu->setIcon(tintedIcon(QStringLiteral("ellipsis.circle"), 18, Theme::Colors::primaryLabel()));
    m_actionsMenu->setAccessibleName(QStringLiteral("History actions"));
    auto *menu = new QMenu(m_actionsMenu);
    menu->setObjectName(QStringLiteral("historyActions"));
    QAction *select = menu->addAction(QStringLiteral("Select Transcriptions"));
    select->setObjectName(QStringLiteral("selectTranscriptionsAction"));
    menu->addSeparator();
    QAction *clearAll = menu->addAction(QStringLiteral("Clear All History"));
    clearAll->setObjectName(QStringLiteral("clearAllHistoryAction"));
    m_actionsMenu->setMenu(menu);
    row->addWidget(m_actionsMenu);

    // Every change of text queries the history service again, rather than only filtering the
    // entries already loaded.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clearSearch->setVisible(!text.isEmpty());
        loadEntries();
    });
    // Clearing the text emits textChanged, which hides this button and reloads the entries.
    connect(m_clearSearch, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(select, &QAction::triggered, this, &HistoryView::enterSelectionMode);
    connect(clearAll, &QAction::triggered, this, &HistoryView::askToClearAll);
    return header;
}

QWidget *HistoryView::buildSelectionHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(static_cast<int>(Theme::Spacing::lg), static_cast<int>(Theme::Spacing::md),
        static_cast<int>(Theme::Spacing::lg), static_cast<int>(Theme::Spacing::md));
    row->setSpacing(static_cast<int>(Theme::Spacing::sm));
    m_selectionCount = PageStyle::label(QStringLiteral("0 selected"), Theme::Typography::subheadline(), true, header);
    m_selectionCount->setObjectName(QStringLiteral("selectionCount"));
    row->addWidget(m_selectionCount);
    row->addStretch(1);

    auto *cancel = plateButton(
        QStringLiteral("cancelSelectionButton"), PaintKit::withOpacity(QColor(142, 142, 147), 0.15), header);
    cancel->setIcon(tintedIcon(QStringLiteral("xmark.circle"), 18, Theme::Colors::secondaryLabel()));
    cancel->setAccessibleName(QStringLiteral("Cancel Selection"));
    row->addWidget(cancel);
    m_deleteSelected = plateButton(
        QStringLiteral("deleteSelectedButton"), PaintKit::withOpacity(Theme::Colors::red(), 0.15), header);
    m_deleteSelected->setIcon(
        tintedIcon(QStringLiteral("trash.fill"), 18, PaintKit::withOpacity(Theme::Colors::red(), 0.8),
            PaintKit::withOpacity(Theme::Colors::secondaryLabel(), Theme::Colors::secondaryLabel().alphaF() * 0.5)));
    m_deleteSelected->setAccessibleName(QStringLiteral("Delete Selected"));
    row->addWidget(m_deleteSelected);

    connect(cancel, &QToolButton::clicked, this, &HistoryView::cancelSelectionMode);
    connect(m_deleteSelected, &QToolButton::clicked, this, &HistoryView::deleteSelectedEntries);
    return header;
}

QString HistoryView::searchText() const
{
    return m_search->text();
}

void HistoryView::setSearchText(const QString &text)
{
    m_search->setText(text);
}

// Keeps an entry when the search text appears in its text or its target app, ignoring case; an
// entry without a target app can match only on its text. For example, "mail" keeps an entry whose
// target app is "Mail" even if its text never says "mail".
QList<TranscriptionEntry> HistoryView::filteredEntries() const
{
    const QString search = searchText();
    if (search.isEmpty())
        return m_allEntries;
    QList<TranscriptionEntry> shown;
    for (const TranscriptionEntry &entry : m_allEntries) {
        if (entry.text().contains(search, Qt::CaseInsensitive)
            || (entry.targetApp() && entry.targetApp()->contains(search, Qt::CaseInsensitive)))
            shown.append(entry);
    }
    return shown;
}

void HistoryView::loadEntries()
{
    const QString search = searchText();
    // With no search text the most recent entries are loaded, otherwise the service's search
    // results; both are capped at entryLimit.
    setAllEntries(search.isEmpty() ? m_history.getRecent(entryLimit) : m_history.search(search, entryLimit));
}

void HistoryView::setAllEntries(QList<TranscriptionEntry> entries)
{
    // An entry whose deletion waits for its retry is gone for the user already.
    entries.removeIf([this](const TranscriptionEntry &entry) { return m_orchestrator.isDeletionWaiting(entry.id()); });
    m_allEntries = std::move(entries);
    showEntries();
}

void HistoryView::showEntries()
{
    QList<TranscriptionEntry> shown = filteredEntries();
    if (shown.isEmpty()) {
        // The empty state depends on the search: with no search text it means the history itself
        // is empty, otherwise it means the search matched nothing.
        if (searchText().isEmpty())
            m_emptyState->present(QStringLiteral("clock"), QStringLiteral("No transcriptions yet"),
                QStringLiteral("Press ") + m_settings.shortcutDisplayString() + QStringLiteral(" to start dictating"));
        else
            m_emptyState->present(QStringLiteral("magnifyingglass"), QStringLiteral("No results found"),
                QStringLiteral("Try a different search term"));
        m_listArea->setCurrentWidget(m_emptyState);
    } else {
        m_listArea->setCurrentWidget(m_list);
    }
    // The list is also given an empty list, so no old rows remain behind the empty state.
    m_list->setEntries(std::move(shown));
}

void HistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This loads the recent entries without the service's search; any search text still in the
    // field is applied only by filteredEntries.
    setAllEntries(m_history.getRecent(entryLimit));
}

void HistoryView::enterSelectionMode()
{
    SystemLog::write(QStringLiteral("🔵 [History] Entering selection mode"));
    m_isSelectionMode = true;
    m_list->setSelectionMode(true);
    refreshSelectionHeader();
}

void HistoryView::cancelSelectionMode()
{
    SystemLog::write(QStringLiteral("🔵 [History] Canceling selection mode"));
    m_isSelectionMode = false;
    // The selection is emptied and then pushed to the list, so no check marks are left when the
    // list leaves selection mode.
    m_selectedEntries.clear();
    m_list->setSelectionMode(false);
    m_list->setSelectedIds(m_selectedEntries);
    refreshSelectionHeader();
}

void HistoryView::refreshSelectionHeader()
{
    // Index 1 is the selection header; the search header returns as soon as selection mode ends.
    m_header->setCurrentIndex(m_isSelectionMode ? 1 : 0);
    m_selectionCount->setText(QString::number(m_selectedEntries.size()) + QStringLiteral(" selected"));
    // Delete Selected is enabled only when at least one entry is selected.
    m_deleteSelected->setEnabled(!m_selectedEntries.isEmpty());
}

void HistoryView::toggleSelection(const QUuid &id)
{
    // QSet::remove returns whether the id was in the set, so this one call both tests the id and
    // removes it.
    if (m_selectedEntries.remove(id)) {
        SystemLog::write(QStringLiteral("🔵 [History] Deselected entry ") + upperId(id));
    } else {
        m_selectedEntries.insert(id);
        SystemLog::write(QStringLiteral("🔵 [History] Selected entry ") + upperId(id));
    }
    m_list->setSelectedIds(m_selectedEntries);
    refreshSelectionHeader();
}

void HistoryView::deleteSelectedEntries()
{
    const qsizetype selected = m_selectedEntries.size();
    // An empty selection returns here, with no log line, no write and no toast.
    if (selected == 0)
        return;
    SystemLog::write(QStringLiteral("🔴 [History] Deleting %1 selected entries").arg(selected));
    // The toast counts what really went: an entry deleted singly meanwhile is
    // still selected, but there is nothing left of it to delete, and one
    // whose deletion waits already was deleted before.
    QList<QUuid> deletable;
    QList<QUuid> underRetry;
    for (const QUuid &id : std::as_const(m_selectedEntries)) {
        // These entries were already deleted earlier and will go once their retry ends, so they
        // are neither deleted nor counted again.
        if (m_orchestrator.isDeletionWaiting(id))
            continue;
        deletable.append(id);
        // underRetry is always a subset of deletable; these entries are passed to the orchestrator
        // so their deletion can wait for their retry.
        if (m_orchestrator.isRetrying(id))
            underRetry.append(id);
    }
    // One write of the history deletes them all, but those whose retry has
    // its audio on the wire: these go once it has stored its outcome, noted
    // in the same write. Only then do the retries that sent nothing end, so
    // that a refused write changes nothing and leaves every retry going.
    int deleted = 0;
    // The history write made below may fire updateTriggerChanged while the operation is still
    // running; reloads are held back until it finishes and are then done explicitly.
    m_reloadsSuspended = true;
    const RecordingOrchestrator::JointDeletion outcome = m_orchestrator.deleteWithRetries(
        underRetry,
        [history = QPointer<HistoryService>(&m_history)](
            const QUuid &id) { return history && history->deleteEntry(id, true); },
        [&](const QSet<QUuid> &waiting, const std::function<bool()> &noted) {
            // The entries deleted now are the deletable ones that the orchestrator did not hold
            // back to wait for their retry.
            QList<QUuid> now;
            for (const QUuid &id : std::as_const(deletable)) {
                if (!waiting.contains(id))
                    now.append(id);
            }
            const std::optional<int> removed = m_history.deleteEntries(now, noted);
            if (removed)
                deleted = *removed + static_cast<int>(waiting.size());
            return removed.has_value();
        });
    m_reloadsSuspended = false;
    // On either refusal the list is reloaded and an error is shown, but selection mode and the
    // selection are kept, so the user can try again.
    switch (outcome) {
    case RecordingOrchestrator::JointDeletion::notNoted:
        loadEntries();
        m_toasts.showError(RecordingOrchestrator::unnotedDeletionText());
        return;
    case RecordingOrchestrator::JointDeletion::notWritten:
        loadEntries();
        m_toasts.showError(HistoryService::notDeletedText());
        return;
    case RecordingOrchestrator::JointDeletion::done:
        break;
    }
    // The plural follows the count: 1 gives "1 transcription deleted" and 3 gives "3
    // transcriptions deleted".
    m_toasts.show(QString::number(deleted) + QStringLiteral(" transcription")
            + (deleted == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" deleted"),
        QStringLiteral("trash.fill"), Theme::Colors::red(), ToastManager::mediumDuration);
    m_selectedEntries.clear();
    m_isSelectionMode = false;
    m_list->setSelectionMode(false);
    m_list->setSelectedIds(m_selectedEntries);
    refreshSelectionHeader();
    loadEntries();
    SystemLog::write(QStringLiteral("✅ [History] Deleted %1 entries successfully").arg(deleted));
}

void HistoryView::deleteEntry(TranscriptionEntry entry)
{
    const PendingAudioDeletions::Undo undo { audioDeletionDelaySeconds, undoToastSeconds, QStringLiteral("History"),
        QStringLiteral("🔵 [History] Scheduling audio cleanup in 4 seconds"),
        QStringLiteral("♻️ [History] Undo: Restored deleted transcription") };
    // An entry under retry is deleted together with its retry through RetryAwareDeletion, which
    // also offers the undo; any refusal is reported after the reload.
    if (m_orchestrator.isRetrying(entry.id())) {
        const RecordingOrchestrator::JointDeletion outcome
            = RetryAwareDeletion::deleteWithUndo(m_orchestrator, m_deletions, m_toasts, entry.id(), undo);
        loadEntries();
        RetryAwareDeletion::reportRefusal(outcome, m_history, m_toasts, entry.id());
        return;
    }
    const bool removed = m_history.deleteEntry(entry.id(), false);
    // The list is reloaded before anything is reported, so it shows the stored state whether or
    // not the deletion worked.
    loadEntries();
    if (!removed) {
        // Still stored: its audio stays, and there is nothing to undo.
        RetryAwareDeletion::reportRefusal(
            RecordingOrchestrator::JointDeletion::notWritten, m_history, m_toasts, entry.id());
        return;
    }
    // Undo is offered only when the history really removed the entry.
    m_deletions.offerUndo(entry, m_toasts, undo);
}

void HistoryView::retryTranscription(TranscriptionEntry entry)
{
    SystemLog::write(QStringLiteral("🔄 [History] Retry button clicked for entry: ") + upperId(entry.id()));
    SystemLog::write(
        QStringLiteral("🔵 [History] Audio file path: ") + entry.audioFileURL().value_or(QStringLiteral("nil")));
    // Retrying from here on for every deletion, on any page; the retry itself
    // runs on a later turn, and may end after the page is gone.
    QPointer<HistoryView> page(this);
    // The callback holds only a QPointer to this page, so a retry that ends after the page is
    // destroyed just logs and reloads nothing.
    m_orchestrator.startRetry(std::move(entry), [page]() {
        SystemLog::write(QStringLiteral("🔵 [History] Retry task completed, reloading history..."));
        if (page)
            page->loadEntries();
    });
}

void HistoryView::refreshRetrying()
{
    // The retry label's width changes the row's layout.
    m_list->setRetryingPredicate([this](const QUuid &id) { return m_orchestrator.isRetrying(id); });
}

void HistoryView::copyToClipboard(const TranscriptionEntry &entry)
{
    Pasteboard &pasteboard = Platform::service<Pasteboard>();
    // The old contents are cleared first, so the pasteboard then holds a single item with the text
    // in UTF-8 as plain text.
    pasteboard.clearContents();
    pasteboard.writeItems({ { { Pasteboard::plainTextType, entry.text().toUtf8() } } });
    SystemLog::write(TranscriptionListView::copiedLogLine(entry.text()));
}

void HistoryView::askToClearAll()
{
    // While a confirmation box that was opened earlier still exists, another request does nothing,
    // so two boxes never stack.
    if (m_clearAllConfirmation)
        return;
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("clearAllConfirmation"));
    // open() returns at once and the box deletes itself when it closes; the answer comes back only
    // through buttonClicked.
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Clear All History?"));
    box->setInformativeText(
        QStringLiteral("This will permanently delete all transcriptions. This action cannot be undone."));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *clear = box->addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("clearAllButton"));
    // Cancel is the default button, so pressing Return does not clear the history.
    box->setDefaultButton(cancel);
    // Only the Clear All button clears anything; Cancel, or closing the box, does nothing.
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton *button) {
        if (button == clear)
            clearAllHistory();
    });
    m_clearAllConfirmation = box;
    box->open();
}

void HistoryView::clearAllHistory()
{
    // The rows under retry go once their retries have stored their outcome,
    // noted all at once; the others go in the same write of the history.
    // When either file refuses, nothing is deleted and every retry goes on.
    const QSet<QUuid> retrying = m_orchestrator.retryingEntries();
    const RecordingOrchestrator::JointDeletion cleared = m_orchestrator.deleteWithRetries(
        retrying.values(),
        [history = QPointer<HistoryService>(&m_history)](
            const QUuid &id) { return history && history->deleteEntry(id, true); },
        [this](const QSet<QUuid> &waiting, const std::function<bool()> &noted) {
            return m_history.deleteAll(waiting, noted);
        });
    // The reload happens whatever the outcome, so the list shows what the history file really
    // holds before any toast appears.
    loadEntries();
    switch (cleared) {
    case RecordingOrchestrator::JointDeletion::notNoted:
        m_toasts.showError(RecordingOrchestrator::unnotedDeletionText());
        return;
    case RecordingOrchestrator::JointDeletion::notWritten:
        m_toasts.showError(notClearedText);
        return;
    case RecordingOrchestrator::JointDeletion::done:
        break;
    }
    m_toasts.show(QStringLiteral("History cleared"), QStringLiteral("trash.fill"), Theme::Colors::green(),
        ToastManager::shortDuration);
}
