#include "history/TranscriptionListView.h"

#include "core/FileLogger.h"
#include "history/TranscriptionListModel.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "ui/ToastManager.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

namespace {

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
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    // Only what fits on screen is measured before the first paint; the rest follows in idle time.
    setLayoutMode(QListView::Batched);
    setBatchSize(40);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover, false);
    verticalScrollBar()->setSingleStep(16);
    setViewportMargins(0, 4, 0, 4);
}

TranscriptionListView::~TranscriptionListView() = default;

void TranscriptionListView::setEntries(QList<TranscriptionEntry> entries)
{
    m_hoveredRow = -1;
    m_hoveredPart = Part::none;
    m_pressed = { -1, Part::none };
    m_model->setEntries(std::move(entries));
}

void TranscriptionListView::setSelectionMode(bool on)
{
    if (on == m_selectionMode)
        return;
    m_selectionMode = on;
    m_frozenHoverRow = on && m_hoveredPart != Part::none ? m_hoveredRow : -1;
    relayout();
}

void TranscriptionListView::setSelectedIds(const QSet<QUuid> &ids)
{
    m_selected = ids;
    viewport()->update();
}

void TranscriptionListView::setRetryingPredicate(std::function<bool(const QUuid &)> isRetrying)
{
    m_isRetrying = std::move(isRetrying);
    // The label's width changes with it.
    relayout();
}

int TranscriptionListView::rowWidth() const
{
    return viewport()->width();
}

void TranscriptionListView::relayout()
{
    scheduleDelayedItemsLayout();
    viewport()->update();
}

std::pair<int, TranscriptionListView::Part> TranscriptionListView::hitTest(QPoint point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return { -1, Part::none };
    const TranscriptionEntry &entry = m_model->entryAt(index.row());
    const QRect rect = visualRect(index);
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
        local = entry.status() == TranscriptionStatus::failed ? g.retryButton : QRectF();
        break;
    }
    if (local.isEmpty())
        return {};
    return local.translated(rect.topLeft()).toAlignedRect();
}

QString TranscriptionListView::toolTipFor(int row, Part part) const
{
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

void TranscriptionListView::setHover(int row, Part part)
{
    // In selection mode the card's highlight stays as it was; only the buttons follow the pointer.
    if (row == m_hoveredRow && part == m_hoveredPart)
        return;
    const int previous = m_hoveredRow;
    m_hoveredRow = row;
    m_hoveredPart = part;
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
    const bool clickable = part == Part::copyButton || part == Part::deleteButton || part == Part::checkbox
        || (part == Part::retryButton && !isRetrying(m_model->entryAt(row).id()));
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TranscriptionListView::leaveEvent(QEvent *event)
{
    setHover(-1, Part::none);
    QListView::leaveEvent(event);
}

void TranscriptionListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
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
    if (released == pressed && released.first >= 0)
        activate(released.first, released.second);
}

void TranscriptionListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is a click of its own, as on a button.
    mousePressEvent(event);
}

void TranscriptionListView::activate(int row, Part part)
{
    // A copy of the entry: the handlers may reload the model.
    const TranscriptionEntry entry = m_model->entryAt(row);
    const bool failed = entry.status() == TranscriptionStatus::failed;
    switch (part) {
    case Part::checkbox:
        Q_EMIT toggleSelectionRequested(entry.id());
        break;
    case Part::text:
        if (m_selectionMode)
            Q_EMIT toggleSelectionRequested(entry.id());
        else if (!failed)
            copyText(entry);
        break;
    case Part::copyButton:
        if (!m_selectionMode && !failed)
            copyText(entry);
        break;
    case Part::deleteButton:
        if (!m_selectionMode)
            Q_EMIT deleteRequested(entry);
        break;
    case Part::retryButton:
        if (!isRetrying(entry.id()))
            Q_EMIT retryRequested(entry);
        break;
    case Part::card:
    case Part::none:
        break;
    }
}

void TranscriptionListView::contextMenuEvent(QContextMenuEvent *event)
{
    // Delivered through the viewport, in its coordinates.
    const QModelIndex index = indexAt(event->pos());
    if (!m_contextMenuEnabled || !index.isValid()) {
        event->ignore();
        return;
    }
    const TranscriptionEntry entry = m_model->entryAt(index.row());
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("transcriptionContextMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = m_menu->addAction(QStringLiteral("Copy Text"));
    copy->setObjectName(QStringLiteral("copyTextAction"));
    m_menu->addSeparator();
    QAction *remove = m_menu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    // Each action carries its own copy of the entry, not the row, which a reload may reuse.
    connect(copy, &QAction::triggered, this, [this, entry]() { Q_EMIT copyTextRequested(entry); });
    connect(remove, &QAction::triggered, this, [this, entry]() { Q_EMIT deleteRequested(entry); });
    m_menu->popup(event->globalPos());
    event->accept();
}

bool TranscriptionListView::viewportEvent(QEvent *event)
{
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
    logNewlyShownFailures();
}

void TranscriptionListView::resizeEvent(QResizeEvent *event)
{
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
    const QModelIndex first = indexAt(QPoint(area.width() / 2, 0));
    int row = first.isValid() ? first.row() : 0;
    for (; row < m_model->rowCount(); ++row) {
        const QRect rect = visualRect(m_model->index(row));
        if (rect.top() >= area.bottom())
            break;
        if (!rect.intersects(area))
            continue;
        const TranscriptionEntry &entry = m_model->entryAt(row);
        if (entry.status() != TranscriptionStatus::failed)
            continue;
        shown.insert(entry.id());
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
    return QStringLiteral("📋 Copied to clipboard: \"") + TranscriptionEntry::leadingCharacters(text, 50)
        + QStringLiteral("...\"");
}

void TranscriptionListView::copyText(const TranscriptionEntry &entry)
{
    Pasteboard &pasteboard = Platform::service<Pasteboard>();
    pasteboard.clearContents();
    pasteboard.writeItems({ { { Pasteboard::plainTextType, entry.text().toUtf8() } } });
    m_toasts.showCopied();
    SystemLog::write(copiedLogLine(entry.text()));
}
