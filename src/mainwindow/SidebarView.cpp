/*
 * Draws the main window's sidebar: the app icon and name, a divider, one list row per page and a
 * version footer. The rows come from rows(). Each item carries its route, its symbol and whether
 * it keeps a gap above it in custom roles: the delegate paints from these, and the list uses the
 * gap for hit testing. Presses, keyboard moves and screen-reader selections become
 * selectionPicked. setSelection mirrors a route chosen elsewhere back into the list, with
 * m_mirroring set so that the mirroring is not emitted again as a pick.
 */
#include "mainwindow/SidebarView.h"

#include "ui/Icons.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Roles above Qt::UserRole, so they cannot collide with the standard item roles.
constexpr int routeRole = Qt::UserRole + 1;
constexpr int symbolRole = Qt::UserRole + 2;
// The row keeps an empty gap above itself.
constexpr int gapAboveRole = Qt::UserRole + 3;
constexpr int gapHeight = 24;
constexpr int iconPixels = 16;
constexpr int iconFrame = 20;
constexpr int labelSpacing = 10;
constexpr int rowPadding = 5;

QFont rowFont()
{
    return Theme::Typography::systemFont(13, QFont::Medium);
}

// The sidebar's background: a little darker than the window, as a source list is.
QColor sidebarBackground()
{
    return QGuiApplication::palette().color(QPalette::Window).darker(104);
}

// Draws a page row: a tinted symbol in a 20-pixel frame and the title, in the
// primary label colour when the row is the selection and the secondary one
// otherwise; the selected row sits on a rounded highlight.
class SidebarRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &itemOption, const QModelIndex &index) const override
    {
        QStyleOptionViewItem option = itemOption;
        // The item's rect includes the gap. Moving its top down by 24 pixels leaves the gap
        // unpainted and lays the row out below it.
        if (index.data(gapAboveRole).toBool())
            option.rect.setTop(option.rect.top() + gapHeight); // the gap draws nothing
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // The highlight is inset 8 pixels at the sides and 1 pixel at top and bottom, so the
        // highlights of neighbouring rows never touch.
        const QRectF row = QRectF(option.rect).adjusted(8, 1, -8, -1);
        if (selected) {
            QColor highlight = Theme::Colors::primaryLabel();
            // The selection highlight is the primary label colour at 9% opacity. Hovered rows that
            // are not selected use the strong shade instead.
            highlight.setAlphaF(0.09f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(highlight);
            painter->drawRoundedRect(row, 6, 6);
        } else if (option.state.testFlag(QStyle::State_MouseOver)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::Colors::shadeStrong());
            painter->drawRoundedRect(row, 6, 6);
        }
        const QColor colour = selected ? Theme::Colors::primaryLabel() : Theme::Colors::secondaryLabel();
        // The frame starts 8 pixels inside the highlight and is centred vertically. The 16-pixel
        // icon is centred in the 20-pixel frame, leaving 2 pixels on each side.
        const QRectF frame(row.left() + 8, row.center().y() - iconFrame / 2.0, iconFrame, iconFrame);
        const QRectF icon(frame.center().x() - iconPixels / 2.0, frame.center().y() - iconPixels / 2.0, iconPixels,
            iconPixels);
        Icons::paint(*painter, index.data(symbolRole).toString(), icon, colour);
        painter->setFont(rowFont());
        painter->setPen(colour);
        // The title starts 10 pixels right of the frame and runs to the highlight's right edge. A
        // title too long for that width is cut with an ellipsis.
        const QRectF text(frame.right() + labelSpacing, row.top(), row.right() - frame.right() - labelSpacing, row.height());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
            QFontMetrics(rowFont()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, qRound(text.width())));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The line is the taller of the font height and the 20-pixel frame. With a 16-pixel font
        // the line is 20, the row is 20 + 10 + 4 = 34, and the Settings row is 58.
        const int line = qMax(QFontMetrics(rowFont()).height(), iconFrame);
        const int gap = index.data(gapAboveRole).toBool() ? gapHeight : 0;
        return { option.rect.width(), gap + line + 2 * rowPadding + 4 };
    }
};

// The rows. The gap before Settings belongs to the Settings row, not to a row
// of its own, which screen readers would stop on as an empty item; to the
// pointer it is nobody's: no highlight, no press.
class SidebarList final : public QListWidget
{
public:
    using QListWidget::QListWidget;

    QModelIndex indexAt(const QPoint &point) const override
    {
        const QModelIndex index = QListWidget::indexAt(point);
        // A point in the top 24 pixels of the Settings row maps to no index, so the gap gets no
        // hover highlight and takes no press.
        if (index.isValid() && index.data(gapAboveRole).toBool() && point.y() < visualRect(index).top() + gapHeight)
            return {};
        return index;
    }

protected:
    // A click where no row is leaves the selection as it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index, const QEvent *event) const override
    {
        // Returning NoUpdate, instead of letting the default behaviour clear the selection, keeps
        // the current page highlighted after a click on the gap or on empty space.
        if (!index.isValid())
            return QItemSelectionModel::NoUpdate;
        return QListWidget::selectionCommand(index, event);
    }
};

} // namespace

const QList<SidebarView::Row> &SidebarView::rows()
{
    // The list order is the order of the rows on screen. Each entry holds a route, a symbol name
    // and a title.
    static const QList<Row> list {
        { NavigationRoute::home, QStringLiteral("house.fill"), QStringLiteral("Home") },
        { NavigationRoute::history, QStringLiteral("clock"), QStringLiteral("History") },
        { NavigationRoute::dictionary, QStringLiteral("text.book.closed"), QStringLiteral("Dictionary") },
        { NavigationRoute::fileTranscription, QStringLiteral("waveform"), QStringLiteral("Transcribe File") },
        { NavigationRoute::hotkeys, QStringLiteral("keyboard"), QStringLiteral("Hotkeys") },
        { NavigationRoute::appearance, QStringLiteral("paintbrush"), QStringLiteral("Appearance") },
        { NavigationRoute::settings, QStringLiteral("gearshape"), QStringLiteral("Settings") },
    };
    return list;
}

QString SidebarView::versionText()
{
    const QString version = QCoreApplication::applicationVersion();
    // When the application sets no version, "1.0" is shown.
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

SidebarView::SidebarView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    header->setContentsMargins(10, 12, 10, 14);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("sidebarIcon"));
    m_icon->setFixedSize(40, 40);
    m_icon->setScaledContents(true); // stretched to 40 × 40; the aspect ratio is not kept
    // The application's icon; without one the title keeps to the leading edge.
    const QIcon appIcon = QGuiApplication::windowIcon();
    if (!appIcon.isNull())
        m_icon->setPixmap(appIcon.pixmap(QSize(40, 40), devicePixelRatioF()));
    else
        m_icon->hide();
    auto *name = new QLabel(QStringLiteral("Zembra"), this);
    name->setObjectName(QStringLiteral("sidebarTitle"));
    name->setTextFormat(Qt::PlainText);
    name->setFont(Theme::Typography::systemFont(22, QFont::DemiBold));
    header->addWidget(m_icon);
    header->addWidget(name);
    header->addStretch(1);
    column->addLayout(header);

    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(10, 0, 10, 14);
    dividerRow->addWidget(PageStyle::divider(this));
    column->addLayout(dividerRow);

    m_list = new SidebarList(this);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new SidebarRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setFont(rowFont());
    // The list and its viewport are transparent, so the background that paintEvent fills shows
    // through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    for (const Row &row : rows()) {
        auto *item = new QListWidgetItem(row.title, m_list);
        item->setData(routeRole, static_cast<int>(row.route));
        item->setData(symbolRole, row.symbol);
        // Only the Settings row keeps a gap, which separates it from the pages above it.
        item->setData(gapAboveRole, row.route == NavigationRoute::settings);
        // Rows can be selected but not edited, dragged or checked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    // Only the rows, not the list's own viewport, decide the column's height.
    m_list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // itemPressed fires on a mouse press even on the row that is already current, so pressing it
    // emits the pick again.
    connect(m_list, &QListWidget::itemPressed, this, &SidebarView::pick);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (!m_mirroring)
            pick(item); // keyboard navigation
    });
    // A screen reader selects a row (or unselects it) without moving the
    // current row: the row it selects is picked, and one it unselects stays
    // selected while its page shows.
    connect(
        m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this](const QItemSelection &selected) {
            if (m_mirroring)
                return;
            if (!selected.isEmpty()) {
                // The first selected index gives the row that is picked.
                pick(m_list->item(selected.indexes().constFirst().row()));
                return;
            }
            // Later: a selection is cleared on the way to a new one.
            QTimer::singleShot(0, this, [this]() {
                if (m_selection && m_list->selectedItems().isEmpty())
                    setSelection(m_selection);
            });
        });
    column->addWidget(m_list);
    column->addStretch(1);

    auto *footer = new QVBoxLayout;
    footer->setSpacing(6);
    footer->setContentsMargins(20 + 10, 0, 20, 16);
    auto *version = new QLabel(QStringLiteral("v") + versionText(), this);
    version->setObjectName(QStringLiteral("sidebarVersion"));
    version->setTextFormat(Qt::PlainText);
    version->setFont(Theme::Typography::systemFont(10));
    PageStyle::makeSecondary(version);
    footer->addWidget(version);
    column->addLayout(footer);

    // The list starts with no row selected until the owner mirrors a route into it.
    setSelection(std::nullopt);
}

SidebarView::~SidebarView() = default;

QRect SidebarView::gapRect() const
{
    // The gap is the top 24 pixels of the Settings row, in list coordinates. The rect is empty
    // when that row is missing or not yet laid out.
    QListWidgetItem *settings = itemFor(NavigationRoute::settings);
    const QRect row = settings ? m_list->visualItemRect(settings) : QRect();
    return row.isValid() ? QRect(row.left(), row.top(), row.width(), gapHeight) : QRect();
}

QListWidgetItem *SidebarView::itemFor(NavigationRoute route) const
{
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        // A linear search over the rows. Items with no route data are skipped.
        if (item->data(routeRole).isValid() && item->data(routeRole).toInt() == static_cast<int>(route))
            return item;
    }
    return nullptr;
}

void SidebarView::setSelection(std::optional<NavigationRoute> route)
{
    m_selection = route;
    // While this flag is set, the handlers in the constructor ignore the changes made below, so
    // mirroring never emits selectionPicked.
    m_mirroring = true;
    QListWidgetItem *item = route ? itemFor(*route) : nullptr;
    if (item) {
        // ClearAndSelect leaves exactly this one row selected.
        m_list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    } else {
        // A route with no row, or none at all, leaves no row selected and no row current.
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    m_mirroring = false;
    // The viewport is repainted so the delegate redraws the highlights.
    m_list->viewport()->update();
}

void SidebarView::pick(QListWidgetItem *item)
{
    // Null items, and items that carry no route, are ignored.
    if (!item || !item->data(routeRole).isValid())
        return;
    Q_EMIT selectionPicked(static_cast<NavigationRoute>(item->data(routeRole).toInt()));
}

void SidebarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fills the whole widget with the darker colour, since the list and the footer draw no
    // background of their own.
    painter.fillRect(rect(), sidebarBackground());
}
