/*
 * Works out and draws the card for one dictation row. geometry() lays out every rectangle from the
 * entry, the row width, selection mode and whether a retry is running, with the row's top-left
 * corner at the origin. partAt() maps a point in those row coordinates to the part under it.
 * sizeHint() turns the layout into a row height and keeps one cached height per entry id, while
 * paint() lays the row out again at its drawn width. paint() then reads the view's hover,
 * selection, retry and focus state to choose colours and which buttons show.
 */
#include "history/TranscriptionRowDelegate.h"

#include "history/TranscriptionListModel.h"
#include "history/TranscriptionListView.h"
#include "platform/NumberText.h"
#include "ui/Accessibility.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <climits>

namespace {

// Layout measures shared by geometry() and paint(); each rectangle in Geometry is built from them.
constexpr double checkboxSize = 18;
constexpr double checkboxSpacing = 12;
constexpr double buttonIconSize = 13;
constexpr double buttonPadding = 6;
// 13 + 2 × 6 = 25: the square of the copy and delete buttons, and also the height of the header
// line.
constexpr double buttonSize = buttonIconSize + 2 * buttonPadding;
constexpr double buttonSpacing = 12;
constexpr double contentSpacing = 8;
constexpr double metadataSpacing = 4;
constexpr double panelSpacing = 4;
constexpr double retryIconSize = 12;
constexpr double retryIconSpacing = 5;
constexpr double cornerRadius = 8;

QString bullet()
{
    return QStringLiteral("•");
}

// The system gray; the palette has no such colour.
QColor gray()
{
    return QColor(142, 142, 147);
}

QFont hintFont()
{
    // Built once on first use and then returned by every layout and paint.
    static const QFont font = Theme::Typography::systemFont(9);
    return font;
}

QFont retryFont()
{
    static const QFont font = Theme::Typography::systemFont(12, QFont::Medium);
    return font;
}

// The box is as wide as `width` and, at INT_MAX / 4, tall enough that wrapping never clips. The
// width is kept at least 1 so a zero or negative width still measures. The result is at least one
// line, so empty text still takes a line.
double wrappedHeight(const QFont &font, const QString &text, double width)
{
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, std::max(1.0, width), static_cast<double>(INT_MAX / 4)), Qt::TextWordWrap, text);
    return std::max(bounds.height(), metrics.height());
}

// An absent message and an empty one both count as none, so neither gets a message rect or a line
// of text.
bool hasMessage(const TranscriptionEntry &entry)
{
    return entry.errorMessage() && !entry.errorMessage()->isEmpty();
}

} // namespace

TranscriptionRowDelegate::TranscriptionRowDelegate(TranscriptionListView &view)
    : QStyledItemDelegate(&view)
    , m_view(view)
{
}

QString TranscriptionRowDelegate::timestampText(const QDateTime &timestamp)
{
    // The system locale, with the stamp turned into local time: the short date and the short time,
    // joined by a space.
    const QLocale locale;
    const QDateTime local = timestamp.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString TranscriptionRowDelegate::durationText(double seconds)
{
    return NumberText::fixed(seconds, 1) + QLatin1Char('s');
}

QString TranscriptionRowDelegate::retryLabel(bool retrying)
{
    // The label's width goes into the retry button's width in geometry(), so a change in
    // `retrying` changes the layout and the cached height.
    return retrying ? QStringLiteral("Retrying...") : QStringLiteral("Retry");
}

TranscriptionRowDelegate::Geometry TranscriptionRowDelegate::geometry(
    const TranscriptionEntry &entry, double width, bool selectionMode, bool retrying)
{
    Geometry g;
    const double top = rowGap / 2;
    double cardLeft = sideInset;
    if (selectionMode)
        cardLeft += checkboxSize + checkboxSpacing;
    // The card keeps at least 80 wide, so in a very narrow row it runs past the right inset
    // instead of shrinking further.
    const double cardWidth = std::max(80.0, width - sideInset - cardLeft);
    const double innerLeft = cardLeft + cardPadding;
    const double innerWidth = cardWidth - 2 * cardPadding;
    const double innerRight = innerLeft + innerWidth;

    double y = top + cardPadding;
    const double headerHeight = buttonSize;
    // Delete sits in the top-right corner of the padded area. Copy sits 25 + 12 = 37 to its left,
    // and a failed row has no copy button.
    g.deleteButton = QRectF(innerRight - buttonSize, y, buttonSize, buttonSize);
    const bool failed = entry.status() == TranscriptionStatus::failed;
    if (!failed)
        g.copyButton = g.deleteButton.translated(-(buttonSize + buttonSpacing), 0);
    const double buttonsLeft = failed ? g.deleteButton.left() : g.copyButton.left();
    // The metadata line ends 8 short of the leftmost button. It is clamped at zero width when the
    // buttons fill the header.
    g.metadata = QRectF(innerLeft, y, std::max(0.0, buttonsLeft - innerLeft - 8), headerHeight);
    y += headerHeight + contentSpacing;

    if (!failed) {
        // Only a dictation that did not fail shows its text, wrapped to the full inner width.
        const double textHeight = wrappedHeight(Theme::Typography::bodyLarge(), entry.text(), innerWidth);
        g.text = QRectF(innerLeft, y, innerWidth, textHeight);
        y += textHeight;
    } else {
        const QFontMetricsF retryMetrics(retryFont());
        // 12 of padding on each side, the 12 icon and 5 of spacing come to 41, plus the label's
        // advance.
        const double retryWidth = 2 * 12 + retryIconSize + retryIconSpacing
            + retryMetrics.horizontalAdvance(retryLabel(retrying));
        // The taller of the 12 icon and one line of the retry font, plus 6 above and 6 below.
        const double retryHeight = std::max(retryIconSize, retryMetrics.height()) + 2 * 6;
        // The text column leaves the button's width plus an 8 gap and is never narrower than 40.
        const double columnWidth = std::max(40.0, innerWidth - retryWidth - 8);
        double columnY = y;
        // At least 14, the height of the warning icon paint() draws beside the title.
        const double titleHeight = std::max(14.0, QFontMetricsF(Theme::Typography::body()).height());
        g.failureTitle = QRectF(innerLeft, columnY, columnWidth, titleHeight);
        columnY += titleHeight;
        if (hasMessage(entry)) {
            const double messageHeight = wrappedHeight(Theme::Typography::caption(), *entry.errorMessage(), columnWidth);
            g.errorMessage = QRectF(innerLeft, columnY + panelSpacing, columnWidth, messageHeight);
            columnY = g.errorMessage.bottom();
        }
        const QString hint = QStringLiteral("Audio file saved — click retry to try again");
        const double hintHeight = wrappedHeight(hintFont(), hint, columnWidth);
        g.hint = QRectF(innerLeft, columnY + panelSpacing, columnWidth, hintHeight);
        columnY = g.hint.bottom();
        // The panel is as tall as the text column or the button, whichever is taller. The button
        // is aligned to the panel's bottom.
        const double panelHeight = std::max(columnY - y, retryHeight);
        g.retryButton = QRectF(innerRight - retryWidth, y + panelHeight - retryHeight, retryWidth, retryHeight);
        y += panelHeight;
    }
    y += cardPadding;
    g.card = QRectF(cardLeft, top, cardWidth, y - top);
    if (selectionMode)
        g.checkbox = QRectF(sideInset, g.card.center().y() - checkboxSize / 2, checkboxSize, checkboxSize);
    // The card covers half a row gap below `top` to `y`, and the row adds the other half below it,
    // rounded up. An int cast of the height therefore loses nothing.
    g.height = std::ceil(y + rowGap / 2);
    return g;
}

TranscriptionRowDelegate::Part TranscriptionRowDelegate::partAt(
    const Geometry &geometry, QPointF point, bool failed, bool selectionMode)
{
    // The checkbox is tested first because it lies outside the card, which would otherwise return
    // none. The buttons come before the text and the card because they lie inside the card.
    if (selectionMode && geometry.checkbox.contains(point))
        return Part::checkbox;
    if (!geometry.card.contains(point))
        return Part::none;
    if (!selectionMode) {
        if (!failed && geometry.copyButton.contains(point))
            return Part::copyButton;
        if (geometry.deleteButton.contains(point))
            return Part::deleteButton;
    }
    // Retry is hit even in selection mode. Copy and delete are hit only outside it, the same rule
    // paint() uses to show them.
    if (failed && geometry.retryButton.contains(point))
        return Part::retryButton;
    if (!failed && geometry.text.contains(point))
        return Part::text;
    return Part::card;
}

QSize TranscriptionRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    const auto *model = qobject_cast<const TranscriptionListModel *>(index.model());
    // A model of another type gets an empty size.
    if (!model)
        return {};
    const TranscriptionEntry &entry = model->entryAt(index.row());
    // The width comes from the view, not from `option`. It and the other inputs below are what the
    // cache entry must match.
    const int width = m_view.rowWidth();
    const bool selectionMode = m_view.isSelectionMode();
    const bool retrying = m_view.isRetrying(entry.id());
    // Measuring wrapped text is the costly part of a layout; a search shows
    // the same entries again and again.
    const auto cached = m_heights.constFind(entry.id());
    // The cache holds one entry per id. A change to any input, such as the width on a resize or
    // the text after a retry, measures again and replaces that entry.
    if (cached != m_heights.cend() && cached->width == width && cached->selectionMode == selectionMode
        && cached->retrying == retrying && cached->status == entry.status() && cached->text == entry.text()
        && cached->errorMessage == entry.errorMessage())
        return QSize(width, cached->height);
    const int height = static_cast<int>(geometry(entry, width, selectionMode, retrying).height);
    m_heights.insert(entry.id(),
        CachedHeight { width, selectionMode, retrying, entry.status(), entry.text(), entry.errorMessage(), height });
    return QSize(width, height);
}

void TranscriptionRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TranscriptionListModel *>(index.model());
    if (!model)
        return;
    const TranscriptionEntry &entry = model->entryAt(index.row());
    const bool selectionMode = m_view.isSelectionMode();
    const bool selected = m_view.isSelected(entry.id());
    const bool retrying = m_view.isRetrying(entry.id());
    const bool failed = entry.status() == TranscriptionStatus::failed;
    const bool rowHovered = m_view.hoveredRow() == index.row();
    const Part hoveredPart = rowHovered ? m_view.hoveredPart() : Part::none;
    // In selection mode the card keeps the highlight it had.
    const bool hovered = selectionMode ? m_view.frozenHover(index.row()) : rowHovered && hoveredPart != Part::none
            && hoveredPart != Part::checkbox;
    // The keys act on the row with the focus ring; its buttons show as under the pointer.
    const bool keyboardFocus = option.state.testFlag(QStyle::State_HasFocus) && m_view.showsKeyboardFocus();

    // Laid out afresh at the rect's width; the height cache is used only by sizeHint().
    const Geometry g = geometry(entry, option.rect.width(), selectionMode, retrying);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The rectangles from geometry() are relative to the row's corner, so this translation places
    // them in the viewport.
    painter->translate(option.rect.topLeft());

    const QColor secondary = Theme::Colors::secondaryLabel();
    const QColor primary = Theme::Colors::primaryLabel();
    const QColor red = Theme::Colors::red();
    const QColor blue = Theme::Colors::blue();

    if (selectionMode) {
        Icons::paint(*painter, selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            g.checkbox, selected ? blue : secondary);
    }

    // The card.
    const QColor base = failed ? red : gray();
    // For example, a hovered failed card fills red at 0.15, against 0.08 at rest. For the border,
    // selection (0.5) wins over hover.
    const double fill = failed ? (hovered || selected ? 0.15 : 0.08) : (hovered || selected ? 0.12 : 0.06);
    const double border = failed ? (selected ? 0.5 : hovered ? 0.4 : 0.25) : (selected ? 0.5 : hovered ? 0.3 : 0.15);
    // The half-pixel inset keeps the 1-wide border on pixel centres, inside the card's rect.
    const QPainterPath card = PaintKit::continuousRoundedRect(g.card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    painter->fillPath(card, PaintKit::withOpacity(base, fill));
    painter->setPen(QPen(PaintKit::withOpacity(base, border), 1));
    painter->drawPath(card);
    if (keyboardFocus) {
        // Outside the card, in the gap between the rows, so the card's own border stays as it is.
        Accessibility::drawFocusRing(
            *painter, PaintKit::continuousRoundedRect(g.card.adjusted(-2, -2, 2, 2), cornerRadius + 2));
    }

    // The metadata line: stamp • application • duration.
    QStringList pieces { timestampText(entry.timestamp()) };
    if (entry.targetApp())
        pieces << *entry.targetApp();
    if (entry.duration())
        pieces << durationText(*entry.duration());
    const QFont subheadline = Theme::Typography::subheadline();
    const QFont body = Theme::Typography::body();
    double x = g.metadata.left();
    // Each piece after the first follows a bullet. A piece is drawn at its own width plus 1 but no
    // wider than the room left, so the last one that fits is elided. Once the room is gone, the
    // rest are dropped.
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            const double bulletWidth = QFontMetricsF(body).horizontalAdvance(bullet());
            PaintKit::drawElidedText(*painter, QRectF(x, g.metadata.top(), bulletWidth, g.metadata.height()), bullet(),
                body, secondary);
            x += bulletWidth + metadataSpacing;
        }
        const double room = g.metadata.right() - x;
        if (room <= 0)
            break;
        const double width = std::min(room, QFontMetricsF(subheadline).horizontalAdvance(pieces.at(i)) + 1);
        PaintKit::drawElidedText(
            *painter, QRectF(x, g.metadata.top(), width, g.metadata.height()), pieces.at(i), subheadline, secondary);
        x += width + metadataSpacing;
    }

    // The hover buttons keep their place; they only show over the card.
    if (!selectionMode && (hovered || keyboardFocus)) {
        if (!failed) {
            const bool copyHovered = hoveredPart == Part::copyButton;
            if (copyHovered) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(PaintKit::withOpacity(primary, 0.10));
                painter->drawEllipse(g.copyButton);
            }
            // A hovered icon grows by a tenth: 13 becomes 14.3, kept centred on the button.
            const double iconSize = buttonIconSize * (copyHovered ? 1.1 : 1.0);
            Icons::paint(*painter, QStringLiteral("doc.on.doc"),
                QRectF(g.copyButton.center() - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize)),
                copyHovered ? primary : secondary);
        }
        const bool deleteHovered = hoveredPart == Part::deleteButton;
        if (deleteHovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(red);
            painter->drawEllipse(g.deleteButton);
        }
        const double iconSize = buttonIconSize * (deleteHovered ? 1.1 : 1.0);
        Icons::paint(*painter, QStringLiteral("trash"),
            QRectF(g.deleteButton.center() - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize)),
            deleteHovered ? QColor(Qt::white) : PaintKit::withOpacity(red, 0.8));
    }

    if (!failed) {
        painter->setFont(Theme::Typography::bodyLarge());
        painter->setPen(primary);
        painter->drawText(g.text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, entry.text());
    } else {
        const QFontMetricsF bodyMetrics(body);
        // 14 × 14, centred on the title line. The title text starts 14 + 6 = 20 to its right.
        const QRectF icon(g.failureTitle.left(), g.failureTitle.center().y() - 7, 14, 14);
        Icons::paint(*painter, QStringLiteral("exclamationmark.triangle.fill"), icon, red);
        painter->setFont(body);
        painter->setPen(red);
        painter->drawText(g.failureTitle.adjusted(icon.width() + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Transcription Failed"));
        const bool message = !g.errorMessage.isEmpty();
        if (message) {
            painter->setFont(Theme::Typography::caption());
            painter->setPen(secondary);
            painter->drawText(
                g.errorMessage, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *entry.errorMessage());
        }
        painter->setFont(hintFont());
        // Under an error message the hint is dimmed to 70% of the secondary colour's own alpha.
        // Without a message it keeps the full secondary colour.
        painter->setPen(message ? PaintKit::withOpacity(secondary, secondary.alphaF() * 0.7) : secondary);
        painter->drawText(g.hint, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
            QStringLiteral("Audio file saved — click retry to try again"));

        // Retry: blue on a light blue pill, white on blue under the pointer.
        const bool retryHovered = hoveredPart == Part::retryButton && !retrying;
        // A running retry never takes the hover look, in line with its button taking no clicks
        // while it runs.
        const QColor ink = retryHovered ? QColor(Qt::white) : blue;
        painter->fillPath(PaintKit::continuousRoundedRect(g.retryButton, 6),
            retryHovered ? blue : PaintKit::withOpacity(blue, 0.15));
        const QRectF iconRect(g.retryButton.left() + 12, g.retryButton.center().y() - retryIconSize / 2,
            retryIconSize, retryIconSize);
        if (retrying)
            PaintKit::drawSpinner(*painter, iconRect.center(), retryIconSize, ink, AnimationClock::seconds());
        else
            Icons::paint(*painter, QStringLiteral("arrow.clockwise"), iconRect, ink);
        painter->setFont(retryFont());
        painter->setPen(ink);
        // The label starts after the icon and its spacing. It is left-aligned, so the generous
        // width only keeps it from being clipped.
        painter->drawText(
            QRectF(iconRect.right() + retryIconSpacing, g.retryButton.top(), g.retryButton.width(), g.retryButton.height()),
            Qt::AlignLeft | Qt::AlignVCenter, retryLabel(retrying));
    }
    // Undoes the translation, pen, brush and font so the next row starts from the painter's own
    // state.
    painter->restore();
}
