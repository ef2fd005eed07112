/*
 * Shows the entries as a list whose rows are painted by TranscriptionRowDelegate and acted on by
 * hit-testing rather than by child widgets. Pointer, keyboard, context menu and accessibility all
 * end in press(row, part). press checks isPartEnabled, copies the entry, then either copies the
 * text or emits the toggle, delete or retry signal. Part rects come from the delegate's geometry
 * for the row width, selection mode and retrying state, so changing any of those schedules a
 * relayout. The view also keeps the hover, the pressed part, whether the keyboard focus ring
 * shows, and which failed entries have already been logged as shown.
 */
#include "history/TranscriptionListView.h"

#include "core/FileLogger.h"
#include "history/TranscriptionListAccessible.h"
#include "history/TranscriptionListModel.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "ui/ToastManager.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <optional>

namespace {

// The change mask sent to a screen reader: only the checked flag, used for ticks.
QAccessible::State checkedState()
{
    QAccessible::State state;
    state.checked = true;
    return state;
}

// The change mask for Retry buttons: only the disabled flag.
QAccessible::State disabledState()
{
    QAccessible::State state;
    state.disabled = true;
    return state;
}

} // namespace

TranscriptionListView::TranscriptionListView(ToastManager &toasts, QWidget *parent)
    : QListView(parent)
    , m_toasts(toasts)
    , m_model(new TranscriptionListModel(this))
    , m_delegate(new TranscriptionRowDelegate(*this))
{
    setObjectName(QStringLiteral("transcriptionList"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // The selection model is not used for selection. Ticks are kept by id in m_selected and drawn
    // by the delegate, and only the current index moves.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights differ from entry to entry, so each row is measured on its own.
    setUniformItemSizes(false);
    // Only what fits on screen is measured before the first paint; the rest follows in idle time.
    setLayoutMode(QListView::Batched);
    setBatchSize(40);
    setResizeMode(QListView::Adjust);
    // Tracking on the viewport delivers moves without a pressed button, which mouseMoveEvent turns
    // into hover and cursor changes.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover, false);
    verticalScrollBar()->setSingleStep(16);
    setViewportMargins(0, 4, 0, 4);
    TranscriptionListAccessible::install();
}

TranscriptionListView::~TranscriptionListView() = default;

void TranscriptionListView::setEntries(QList<TranscriptionEntry> entries)
{
    // Hover and press state are stored by row number and would point at another entry after the
    // reload, so they are cleared.
    m_hoveredRow = -1;
    m_hoveredPart = Part::none;
    m_pressed = { -1, Part::none };
    // The keyboard stays on its entry, or where a deleted one was: Delete
    // pressed again deletes the next one, as in any list.
    const QModelIndex current = currentIndex();
    const QUuid currentId = current.isValid() ? m_model->entryAt(current.row()).id() : QUuid();
    m_model->setEntries(std::move(entries));
    if (!current.isValid() || m_model->rowCount() == 0)
        return;
    const int row = m_model->rowOf(currentId);
    // Example: the current row is 5 in a list of 8 and its entry is deleted. Its id is not found
    // in the 7 rows left, so row min(5, 6) = 5 becomes current, which is the entry that followed.
    // Deleting row 5, the last of 6, gives min(5, 4) = 4 instead.
    setCurrentRow(row >= 0 ? row : std::min(current.row(), m_model->rowCount() - 1));
}

void TranscriptionListView::setCurrentRow(int row)
{
    // Without scrolling: a reload or a click must not move the rows under the pointer.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    // NoUpdate moves only the current index and leaves the selection model's selection untouched.
    selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void TranscriptionListView::setSelectionMode(bool on)
{
    if (on == m_selectionMode)
        return;
    m_selectionMode = on;
    // Example: entering selection mode with the pointer on a button of row 3 freezes row 3.
    // Entering it with the pointer on no part, or leaving selection mode, sets -1.
    m_frozenHoverRow = on && m_hoveredPart != Part::none ? m_hoveredRow : -1;
    relayout();
}

void TranscriptionListView::setSelectedIds(const QSet<QUuid> &ids)
{
    // Only ids whose tick changed are announced. Example: going from {a, b} to {b, c} announces a
    // and c, and b stays silent.
    const QSet<QUuid> ticked = ids - m_selected;
    const QSet<QUuid> unticked = m_selected - ids;
    m_selected = ids;
    viewport()->update();
    for (const QUuid &id : ticked + unticked)
        TranscriptionListAccessible::stateChanged(*this, id, Part::checkbox, checkedState());
}

void TranscriptionListView::setRetryingPredicate(std::function<bool(const QUuid &)> isRetrying)
{
    // Both sets are compared. With no active screen reader both are empty, so nothing is
    // announced.
    const QSet<QUuid> before = retryingShown();
    m_isRetrying = std::move(isRetrying);
    // The label's width changes with it.
    relayout();
    const QSet<QUuid> after = retryingShown();
    for (const QUuid &id : (before - after) + (after - before))
        TranscriptionListAccessible::stateChanged(*this, id, Part::retryButton, disabledState());
}

QSet<QUuid> TranscriptionListView::retryingShown() const
{
    // Only a listening screen reader is told; nobody else needs the set.
    QSet<QUuid> retrying;
    if (!QAccessible::isActive() || !m_isRetrying)
        return retrying;
    for (const TranscriptionEntry &entry : m_model->entries()) {
        // Only failed entries draw Retry, so only they can show it as retrying.
        if (entry.status() == TranscriptionStatus::failed && m_isRetrying(entry.id()))
            retrying.insert(entry.id());
    }
    return retrying;
}

int TranscriptionListView::rowWidth() const
{
    return viewport()->width();
}

void TranscriptionListView::relayout()
{
    // The layout is redone on a later pass, which asks the delegate for sizes again, and the whole
    // viewport repaints.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

std::pair<int, TranscriptionListView::Part> TranscriptionListView::hitTest(QPoint point) const
{
    // Takes a point in viewport coordinates. A point on a row but on none of its parts also gives
    // row -1, so hover and press treat it as nowhere.
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return { -1, Part::none };
    const TranscriptionEntry &entry = m_model->entryAt(index.row());
    const QRect rect = visualRect(index);
    // The geometry is rebuilt with the same inputs used for painting, and the point is made local
    // to the row.
    const auto geometry
        = TranscriptionRowDelegate::geometry(entry, rect.width(), m_selectionMode, isRetrying(entry.id()));
    const Part part = TranscriptionRowDelegate::partAt(
        geometry, QPointF(point - rect.topLeft()), entry.status() == TranscriptionStatus::failed, m_selectionMode);
    return { part == Part::none ? -1 : index.row(), part };
}

QRect TranscriptionListView::partRect(int row, Part part) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const TranscriptionEntry &entry = m_model->entryAt(row);
    const QRect rect = visualRect(m_model->index(row));
    // Uses the same geometry inputs as hitTest, so the rect matches both what is drawn and what a
    // click hits.
    const auto g = TranscriptionRowDelegate::geometry(entry, rect.width(), m_selectionMode, isRetrying(entry.id()));
    QRectF local;
    switch (part) {
    case Part::none:
        return {};
    case Part::card:
        local = g.card;
        break;
    case Part::checkbox:
        local = g.checkbox;
        break;
    case Part::text:
        local = g.text;
        break;
    case Part::copyButton:
        local = g.copyButton;
        break;
    case Part::deleteButton:
        local = g.deleteButton;
        break;
    case Part::retryButton:
        // A Retry rect exists only for failed entries, whatever the geometry holds.
        local = entry.status() == TranscriptionStatus::failed ? g.retryButton : QRectF();
        break;
    }
    if (local.isEmpty())
        return {};
    // Row-local coordinates become viewport coordinates, rounded outward to the smallest
    // whole-pixel rect that covers the part.
    return local.translated(rect.topLeft()).toAlignedRect();
}

QString TranscriptionListView::toolTipFor(int row, Part part) const
{
    // In selection mode only Retry keeps a tooltip. The card, the text and the tick never have
    // one.
    if (row < 0 || row >= m_model->rowCount() || (m_selectionMode && part != Part::retryButton))
        return {};
    switch (part) {
    case Part::copyButton:
        return QStringLiteral("Copy to clipboard");
    case Part::deleteButton:
        return QStringLiteral("Delete");
    case Part::retryButton:
        return isRetrying(m_model->entryAt(row).id()) ? QStringLiteral("Retrying transcription...")
                                                      : QStringLiteral("Retry transcription");
    default:
        return {};
    }
}

bool TranscriptionListView::hasPart(int row, Part part) const
{
    if (row < 0 || row >= m_model->rowCount())
        return false;
    // Example: a failed entry outside selection mode draws the card, Delete and Retry. In
    // selection mode it draws the card, the tick and Retry. Only entries that did not fail draw
    // their text.
    const bool failed = m_model->entryAt(row).status() == TranscriptionStatus::failed;
    switch (part) {
    case Part::checkbox:
        return m_selectionMode;
    case Part::text:
        return !failed;
    case Part::copyButton:
        return !m_selectionMode && !failed;
    case Part::deleteButton:
        return !m_selectionMode;
    case Part::retryButton:
        return failed;
    case Part::card:
        return true;
    case Part::none:
        break;
    }
    return false;
}

bool TranscriptionListView::isPartEnabled(int row, Part part) const
{
    if (!hasPart(row, part))
        return false;
    if (part == Part::retryButton)
        return !isRetrying(m_model->entryAt(row).id());
    // The card is drawn but can never be pressed.
    return part != Part::card;
}

void TranscriptionListView::press(int row, Part part)
{
    // Rows out of range, parts not drawn and Retry while retrying all do nothing, which covers the
    // keyboard, the pointer and screen readers alike.
    if (!isPartEnabled(row, part))
        return;
    // A copy of the entry: the handlers may reload the model.
    const TranscriptionEntry entry = m_model->entryAt(row);
    switch (part) {
    case Part::checkbox:
        Q_EMIT toggleSelectionRequested(entry.id());
        break;
    case Part::text:
        if (m_selectionMode)
            Q_EMIT toggleSelectionRequested(entry.id());
        else
            copyText(entry);
        break;
    case Part::copyButton:
        copyText(entry);
        break;
    case Part::deleteButton:
        Q_EMIT deleteRequested(entry);
        break;
    case Part::retryButton:
        pressRetry(entry);
        break;
    case Part::card:
    case Part::none:
        break;
    }
}

void TranscriptionListView::pressRetry(const TranscriptionEntry &entry)
{
    // Checked again because a menu action captured its entry when the menu opened, and the entry
    // may be retrying by now.
    if (!isRetrying(entry.id()))
        Q_EMIT retryRequested(entry);
}

bool TranscriptionListView::showsKeyboardFocus() const
{
    // The focus ring shows only after keyboard use and only while the view has focus.
    return m_keyboardUsed && hasFocus();
}

void TranscriptionListView::setHover(int row, Part part)
{
    // In selection mode the card's highlight stays as it was; only the buttons follow the pointer.
    if (row == m_hoveredRow && part == m_hoveredPart)
        return;
    const int previous = m_hoveredRow;
    m_hoveredRow = row;
    m_hoveredPart = part;
    // Both the old and the new row repaint; updateRow ignores -1.
    updateRow(previous);
    updateRow(row);
}

void TranscriptionListView::updateRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        viewport()->update(visualRect(m_model->index(row)));
}

void TranscriptionListView::mouseMoveEvent(QMouseEvent *event)
{
    const auto [row, part] = hitTest(event->position().toPoint());
    setHover(row, part);
    const bool button
        = part == Part::copyButton || part == Part::deleteButton || part == Part::checkbox || part == Part::retryButton;
    // The pointing hand shows only over an enabled button. Retry while retrying, the card and the
    // text keep the arrow.
    viewport()->setCursor(button && isPartEnabled(row, part) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TranscriptionListView::leaveEvent(QEvent *event)
{
    setHover(-1, Part::none);
    QListView::leaveEvent(event);
}

void TranscriptionListView::mousePressEvent(QMouseEvent *event)
{
    // The keyboard goes on from the row the pointer chose, and the focus ring waits for it.
    if (const QModelIndex index = indexAt(event->position().toPoint()); index.isValid())
        setCurrentRow(index.row());
    // A click hides the keyboard focus ring until the next key press.
    if (m_keyboardUsed) {
        m_keyboardUsed = false;
        viewport()->update();
    }
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    // Only the part under the pointer is recorded; it acts on release. Accepting the event keeps
    // QListView's own press handling out.
    m_pressed = hitTest(event->position().toPoint());
    event->accept();
}

void TranscriptionListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    const auto released = hitTest(event->position().toPoint());
    const auto pressed = m_pressed;
    m_pressed = { -1, Part::none };
    event->accept();
    // A part acts only if it is released over the same row and part it was pressed on. Example:
    // pressing Copy on row 2 and releasing on Delete of row 2 does nothing, and a press on no part
    // has row -1 and never acts.
    if (released == pressed && released.first >= 0)
        press(released.first, released.second);
}

void TranscriptionListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is a click of its own, as on a button.
    mousePressEvent(event);
}

void TranscriptionListView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the pointer through the viewport, in its coordinates; from the
    // keyboard (the Menu key) for the current row.
    const QModelIndex index = event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    // The event is ignored when the menu is turned off or no row is hit, so it can go on to the
    // parent widget.
    if (!m_contextMenuEnabled || !index.isValid()) {
        event->ignore();
        return;
    }
    openContextMenu(
        index.row(), event->reason() == QContextMenuEvent::Keyboard ? std::nullopt : std::optional(event->globalPos()));
    event->accept();
}

void TranscriptionListView::openContextMenu(int row, std::optional<QPoint> globalPos)
{
    if (!globalPos) {
        // Opened from the keyboard: over the row's card, which is brought into view.
        scrollTo(m_model->index(row));
        const QRect card = partRect(row, Part::card);
        const QRect shown = viewport()->rect();
        // Example: a card spanning y 300 to 500 in a viewport whose rect ends at 399 has its
        // centre clamped to 399, so the menu opens inside the visible part, a quarter of the
        // card's width in from its left edge.
        globalPos = viewport()->mapToGlobal(
            QPoint(card.left() + card.width() / 4, std::clamp(card.center().y(), shown.top(), shown.bottom())));
    }
    const TranscriptionEntry entry = m_model->entryAt(row);
    // Only one menu is kept in m_menu; the earlier one is scheduled for deletion before a new one
    // replaces it.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("transcriptionContextMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each action carries its own copy of the entry, not the row, which a reload may reuse.
    if (entry.status() == TranscriptionStatus::failed) {
        QAction *retry = m_menu->addAction(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("retryAction"));
        // Retry is enabled or disabled when the menu opens; pressRetry checks again when the
        // action is triggered.
        retry->setEnabled(!isRetrying(entry.id()));
        connect(retry, &QAction::triggered, this, [this, entry]() { pressRetry(entry); });
        m_menu->addSeparator();
    }
    QAction *copy = m_menu->addAction(QStringLiteral("Copy Text"));
    copy->setObjectName(QStringLiteral("copyTextAction"));
    m_menu->addSeparator();
    QAction *remove = m_menu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    // Copy from the menu emits copyTextRequested, while the Copy button and the copy keys call
    // copyText directly.
    connect(copy, &QAction::triggered, this, [this, entry]() { Q_EMIT copyTextRequested(entry); });
    connect(remove, &QAction::triggered, this, [this, entry]() { Q_EMIT deleteRequested(entry); });
    m_menu->popup(*globalPos);
}

QKeySequence TranscriptionListView::keyFor(Part part)
{
    switch (part) {
    case Part::copyButton:
        // The platform's standard Copy shortcut, which keyPressEvent also matches through
        // QKeySequence::Copy.
        return QKeySequence(QKeySequence::Copy);
    case Part::deleteButton:
        return QKeySequence(Qt::Key_Delete);
    case Part::retryButton:
        return QKeySequence(Qt::Key_Return);
    case Part::checkbox:
        return QKeySequence(Qt::Key_Space);
    default:
        return {};
    }
}

void TranscriptionListView::keyPressEvent(QKeyEvent *event)
{
    // The row is -1 with no current index, and press then does nothing.
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // The first key after a click repaints the current row so its focus ring appears.
    if (!m_keyboardUsed) {
        m_keyboardUsed = true;
        updateRow(row);
    }
    // The keypad flag is dropped, so Enter or Delete on the keypad counts as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    Part part = Part::none;
    // Return or Enter acts only on a row that draws Retry. Space acts only in selection mode.
    // Other keys go on to QListView.
    if (event->matches(QKeySequence::Copy))
        part = Part::copyButton;
    else if (key == Qt::Key_Delete && modifiers == Qt::NoModifier)
        part = Part::deleteButton;
    else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier
        && hasPart(row, Part::retryButton))
        part = Part::retryButton;
    else if (key == Qt::Key_Space && modifiers == Qt::NoModifier && m_selectionMode)
        part = Part::checkbox;
    if (part != Part::none) {
        // Taken even where the row lacks the button: the toolkit's own Ctrl+C
        // would put a failed row's empty text on the clipboard.
        event->accept();
        press(row, part);
        return;
    }
    // The desktop sends the Menu key as a context menu event; Shift+F10 is ours to map.
    if (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
        contextMenuEvent(&menu);
        // The key counts as accepted only if the menu actually opened.
        event->setAccepted(menu.isAccepted());
        return;
    }
    QListView::keyPressEvent(event);
}

void TranscriptionListView::focusInEvent(QFocusEvent *event)
{
    // Focus gained by a click shows no ring, while Tab and other reasons show it.
    switch (event->reason()) {
    case Qt::MouseFocusReason:
        m_keyboardUsed = false;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break; // back to where it was, as it was
    default:
        m_keyboardUsed = true;
        break;
    }
    QListView::focusInEvent(event);
}

bool TranscriptionListView::viewportEvent(QEvent *event)
{
    // Tooltips are chosen per part. Passing the part's rect hides the tip once the pointer leaves
    // that part. Returning true keeps QListView from showing its own tooltip.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto [row, part] = hitTest(help->pos());
        const QString tip = toolTipFor(row, part);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), partRect(row, part));
        return true;
    }
    return QListView::viewportEvent(event);
}

void TranscriptionListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    // Checked after each paint, from the rows now in view.
    logNewlyShownFailures();
}

void TranscriptionListView::resizeEvent(QResizeEvent *event)
{
    // forgetHeights runs before the base class lays the rows out again for the new width.
    m_delegate->forgetHeights();
    QListView::resizeEvent(event);
}

void TranscriptionListView::hideEvent(QHideEvent *event)
{
    // Shown again later, the failure panels count as coming into view anew.
    m_shownFailures.clear();
    QListView::hideEvent(event);
}

void TranscriptionListView::logNewlyShownFailures()
{
    QSet<QUuid> shown;
    const QRect area = viewport()->rect();
    // The scan starts at the row at the top of the viewport, taken at mid-width. If no row is
    // found there it starts from row 0.
    const QModelIndex first = indexAt(QPoint(area.width() / 2, 0));
    int row = first.isValid() ? first.row() : 0;
    for (; row < m_model->rowCount(); ++row) {
        const QRect rect = visualRect(m_model->index(row));
        // Rows run downward in order, so the first one starting at or below the viewport's bottom
        // ends the scan.
        if (rect.top() >= area.bottom())
            break;
        if (!rect.intersects(area))
            continue;
        const TranscriptionEntry &entry = m_model->entryAt(row);
        if (entry.status() != TranscriptionStatus::failed)
            continue;
        shown.insert(entry.id());
        // Only failures new in view are logged. The set is then replaced by the failures in view
        // now, so one scrolled away and back is logged again.
        if (!m_shownFailures.contains(entry.id())) {
            FileLogger::shared().log(QStringLiteral("🔴 [TranscriptionRow] FAILED entry rendered: ")
                + entry.id().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(" — ")
                + entry.errorMessage().value_or(QStringLiteral("no message")));
        }
    }
    m_shownFailures = std::move(shown);
}

QString TranscriptionListView::copiedLogLine(const QString &text)
{
    // Example: a 120-character text logs its first 50 characters and then "...". A shorter text is
    // logged whole, still followed by "...".
    return QStringLiteral("📋 Copied to clipboard: \"") + TranscriptionEntry::leadingCharacters(text, 50)
        + QStringLiteral("...\"");
}

void TranscriptionListView::copyText(const TranscriptionEntry &entry)
{
    Pasteboard &pasteboard = Platform::service<Pasteboard>();
    // The pasteboard is cleared first, then given one item holding the text as UTF-8 plain text.
    pasteboard.clearContents();
    pasteboard.writeItems({ { { Pasteboard::plainTextType, entry.text().toUtf8() } } });
    m_toasts.showCopied();
    SystemLog::write(copiedLogLine(entry.text()));
}
