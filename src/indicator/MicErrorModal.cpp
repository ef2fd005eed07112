/*
 * Draws the microphone error card. Two blurred orange strokes swell and fade with pulsePhase(0.6),
 * then the card is painted with an orange border, then the warning icon and the title over the
 * error message form one group centred in the card. contentRect sizes that group from the wider of
 * the two texts, textColumn takes the part to the right of the icon, and displayedMessage elides
 * the message to the widest room the column can reach. The view ignores the mouse.
 */
#include "indicator/MicErrorModal.h"

#include "ui/PaintKit.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "core/RecordingStateManager.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

using PaintKit::lerp;

namespace {

QFont titleFont()
{
    return Theme::Typography::systemFont(14, QFont::DemiBold);
}

QFont messageFont()
{
    return Theme::Typography::systemFont(12);
}

} // namespace

MicErrorModal::MicErrorModal(RecordingStateManager &recordingState, QWidget *parent)
    : IndicatorView(recordingState, QSize(width + 40, height + 40), parent)
{
    // Mouse events pass through this view to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF MicErrorModal::cardRect() const
{
    const QPointF centre = frameRect().center();
    // A 320 × 68 card centred in a frame that is 40 larger each way.
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

QRectF MicErrorModal::contentRect() const
{
    // The icon and the texts form one group, centred in the card; the group grows
    // with the wider text up to the card's 18-pixel side padding.
    const QRectF room = cardRect().adjusted(18, 0, -18, 0);
    // Example: the 320 card less 36 padding leaves 284, and less the 28 icon and 12 spacing leaves
    // 244 for text. A 300-wide message caps textWidth at 244, giving a 284-wide group; shorter
    // texts give a narrower group that stays centred.
    const double textRoom = room.width() - iconSize - spacing;
    const double textWidth = std::min(textRoom,
        std::max(QFontMetricsF(titleFont()).horizontalAdvance(title()),
            QFontMetricsF(messageFont()).horizontalAdvance(recordingState().errorMessage())));
    const double width = iconSize + spacing + std::ceil(textWidth);
    return QRectF(room.center().x() - width / 2.0, room.top(), width, room.height());
}

QRectF MicErrorModal::textColumn() const
{
    const QRectF content = contentRect();
    return QRectF(
        content.left() + iconSize + spacing, content.top(), content.width() - iconSize - spacing, content.height());
}

QString MicErrorModal::displayedMessage() const
{
    // The message is elided against the full text room. That room equals the column whenever the
    // message is the widest text, and a shorter message is never cut.
    const QRectF room = cardRect().adjusted(18 + iconSize + spacing, 0, -18, 0);
    return QFontMetricsF(messageFont()).elidedText(recordingState().errorMessage(), Qt::ElideRight, room.width());
}

void MicErrorModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double glow = pulsePhase(0.6);
    const QColor orange = Theme::Colors::orange();
    const QRectF card = cardRect();
    const QPainterPath shape = PaintKit::continuousRoundedRect(card, cornerRadius);
    // The outer stroke sits 3 pixels out with a corner radius 4 larger, so it stays parallel to
    // the card's rounded edge. Both strokes are drawn before the card, which paints over them.
    PaintKit::drawBlurredStroke(painter, shape, orange, lerp(2, 4, glow), lerp(2, 5, glow), lerp(0.5, 1.0, glow));
    PaintKit::drawBlurredStroke(painter, PaintKit::continuousRoundedRect(card.adjusted(-3, -3, 3, 3), cornerRadius + 4),
        orange, lerp(3, 5, glow), lerp(4, 8, glow), lerp(0.3, 0.7, glow));
    // The shadow stays fixed: black at 30% opacity, blur 15, 6 pixels down. The border is orange
    // at 0.5 to 0.9 opacity and 2.5 wide.
    PaintKit::drawCard(painter, shape,
        { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(0.3 * 255)), 15, QPointF(0, 6),
            PaintKit::withOpacity(orange, lerp(0.5, 0.9, glow)), 2.5 });

    // The icon pulses at twice the normal speed, apart from the glow.
    const double iconOpacity = lerp(1.0, 0.6, Curves::autoreversing(sinceAppear(), 0.375));
    const QRectF content = contentRect();
    painter.save();
    // The icon's opacity runs between 1.0 and 0.6, independent of the card's glow.
    painter.setOpacity(iconOpacity);
    Icons::paint(painter, QStringLiteral("exclamationmark.triangle.fill"),
        QRectF(content.left(), content.center().y() - iconSize / 2.0, iconSize, iconSize), orange);
    painter.restore();

    const QRectF column = textColumn();
    const double titleHeight = QFontMetricsF(titleFont()).height();
    const double messageHeight = QFontMetricsF(messageFont()).height();
    // The title, a 2-pixel gap and the message are centred vertically as one block.
    const double top = column.center().y() - (titleHeight + 2 + messageHeight) / 2.0;
    PaintKit::drawElidedText(painter, QRectF(column.left(), top, column.width(), titleHeight), title(), titleFont(),
        Theme::Colors::primaryLabel());
    painter.setFont(messageFont());
    painter.setPen(Theme::Colors::secondaryLabel());
    // TextSingleLine keeps the message on one line; its text has already been elided to fit.
    painter.drawText(QRectF(column.left(), top + titleHeight + 2, column.width(), messageHeight),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayedMessage());
}
