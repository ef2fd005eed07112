/*
 * Paints a clickable card by hand: a tinted rounded background and border, an icon centred at the
 * top, the title under it, then a centred row of rounded chips, one per shortcut string. The hover
 * flag set by the enter and leave events doubles the opacity of the tint and border. sizeHint
 * stacks the same paddings, spacings and heights that paintEvent walks down, so the two must
 * change together. setShortcuts stores the strings, mirrors them into the accessible description
 * and asks for new geometry and a repaint.
 */
#include "pages/home/HotkeyCard.h"

#include "platform/SystemLog.h"
#include "ui/Accessibility.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace {
// Inset from the card's edges to the icon at the top, the chips at the bottom and the title at the
// sides.
constexpr double padding = 16;
constexpr double spacing = 12;
// Gap between neighbouring chips.
constexpr double chipSpacing = 6;
} // namespace

HotkeyCard::HotkeyCard(
    const QString &icon, const QString &title, const QColor &color, const QString &tapLogLine, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_title(title)
    , m_color(color)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    // The log line is captured by value, so the card keeps no copy of it.
    connect(this, &QAbstractButton::clicked, this, [tapLogLine]() { SystemLog::write(tapLogLine); });
}

void HotkeyCard::setShortcuts(const QStringList &shortcuts)
{
    m_shortcuts = shortcuts;
    // The chips are drawn, not widgets: a screen reader hears them with the card.
    setAccessibleDescription(shortcuts.join(QStringLiteral(", ")));
    // The height hint depends on chipHeight and the chip widths on the strings, so the layout is
    // told as well as the painter.
    updateGeometry();
    update();
}

double HotkeyCard::chipHeight() const
{
    // Body line height plus 12; the text is centred vertically, which leaves 6 above and 6 below
    // it.
    return QFontMetricsF(Theme::Typography::body()).height() + 12;
}

QSize HotkeyCard::sizeHint() const
{
    // Top padding, icon, spacing, title line, spacing, chip row, bottom padding: the same walk
    // paintEvent does with y. It is rounded up so that no fraction is cut off.
    const double height = padding + Theme::Layout::iconSize + spacing
        + QFontMetricsF(Theme::Typography::headline()).height() + spacing + chipHeight() + padding;
    return QSize(240, static_cast<int>(std::ceil(height)));
}

QSize HotkeyCard::minimumSizeHint() const
{
    // Narrower than the 240 hint but just as tall; the vertical policy is Fixed.
    return QSize(160, sizeHint().height());
}

void HotkeyCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres so it draws sharp.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = PaintKit::continuousRoundedRect(bounds, Theme::Layout::cornerRadiusMedium);
    painter.fillPath(shape, PaintKit::withOpacity(m_color, m_isHovered ? 0.12 : 0.06));
    painter.setPen(QPen(PaintKit::withOpacity(m_color, m_isHovered ? 0.30 : 0.15), 1));
    painter.drawPath(shape);

    double y = padding;
    const double iconSize = Theme::Layout::iconSize;
    Icons::paint(painter, m_icon, QRectF(width() / 2.0 - iconSize / 2, y, iconSize, iconSize), m_color);
    y += iconSize + spacing;
    const QFont headline = Theme::Typography::headline();
    const double titleHeight = QFontMetricsF(headline).height();
    painter.setFont(headline);
    painter.setPen(Theme::Colors::primaryLabel());
    painter.drawText(QRectF(padding, y, width() - 2 * padding, titleHeight), Qt::AlignCenter, m_title);
    y += titleHeight + spacing;

    const QFont body = Theme::Typography::body();
    const QFontMetricsF metrics(body);
    QList<double> widths;
    double total = 0;
    for (const QString &shortcut : m_shortcuts) {
        // Each chip is its text's advance plus 24, i.e. 12 on either side.
        widths << metrics.horizontalAdvance(shortcut) + 24;
        total += widths.last();
    }
    // The max with 0 keeps an empty list at total 0 instead of −6. For chips of 50 and 70, total =
    // 50 + 70 + 6 = 126, and on a 240-wide card x starts at (240 − 126) / 2 = 57.
    total += chipSpacing * std::max<qsizetype>(0, m_shortcuts.size() - 1);
    // A row wider than the card minus both paddings starts at the left padding (16) and runs past
    // the right edge.
    double x = std::max(padding, (width() - total) / 2);
    painter.setFont(body);
    for (int i = 0; i < m_shortcuts.size(); ++i) {
        const QRectF chip(x, y, widths.at(i), chipHeight());
        painter.fillPath(PaintKit::continuousRoundedRect(chip, 6), Theme::Colors::controlBackground());
        painter.setPen(Theme::Colors::secondaryLabel());
        painter.drawText(chip, Qt::AlignCenter, m_shortcuts.at(i));
        x += chip.width() + chipSpacing;
    }
    // The ring is inset by 1 and its radius reduced by 0.5 so it follows the card's outline just
    // inside it.
    if (hasFocus())
        Accessibility::drawFocusRing(painter,
            PaintKit::continuousRoundedRect(
                QRectF(rect()).adjusted(1, 1, -1, -1), Theme::Layout::cornerRadiusMedium - 0.5));
}

void HotkeyCard::enterEvent(QEnterEvent *event)
{
    // Drives the opacities in paintEvent; update() schedules the repaint that shows the change.
    m_isHovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HotkeyCard::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
