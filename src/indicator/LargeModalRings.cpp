/*
 * Draws the rings style: a card sized to its content, three open arcs rotated by their own phases
 * around a glowing dot, and a text column whose top line cross-fades from the timer to
 * "Processing..." as transcription takes over. The caption below follows stickyTranscribing() and
 * switches at once. The phases come from the time since the view appeared and stay at 0 while
 * glowPulse() is false. cardRect and paintEvent use the same fonts and the same 16, 12 and 4 pixel
 * spacings, so the drawn content fits the computed card.
 */
#include "indicator/LargeModalRings.h"

#include "core/RecordingStateManager.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using PaintKit::withOpacity;

namespace {

QFont timerFont()
{
    return Theme::Typography::systemFont(18, QFont::DemiBold);
}
QFont processingFont()
{
    return Theme::Typography::systemFont(14, QFont::Medium);
}
QFont captionFont()
{
    return Theme::Typography::systemFont(11);
}
QString processingText()
{
    return QStringLiteral("Processing...");
}

// The part of a circle from `from` to `to` (fractions of a turn, clockwise from
// the right), as a trimmed circle draws it.
QPainterPath arc(double diameter, double from, double to)
{
    QPainterPath path;
    const double r = diameter / 2.0;
    const QRectF box(-r, -r, diameter, diameter);
    // Qt counts angles counter-clockwise; on screen these run clockwise.
    path.arcMoveTo(box, -360.0 * from);
    // Example: from 0.1 to 0.6 starts at −36 degrees and sweeps −180, half a turn running
    // clockwise on screen.
    path.arcTo(box, -360.0 * from, -360.0 * (to - from));
    return path;
}

} // namespace

LargeModalRings::LargeModalRings(RecordingStateManager &recordingState, QWidget *parent)
    : TintedIndicatorView(recordingState, QSize(240, 110), parent)
{
}

QString LargeModalRings::displayedTimerText() const
{
    return PaintKit::elapsedTimeText(recordingState().recordingDuration());
}

double LargeModalRings::ring1Phase() const
{
    // Ring 1 completes a turn every 3 s, ring 2 every 2.5 s and ring 3 every 2 s; paintEvent then
    // reverses ring 2 and speeds up ring 3.
    return glowPulse() ? 360.0 * Curves::repeating(sinceAppear(), 3.0) : 0.0;
}

double LargeModalRings::ring2Phase() const
{
    return glowPulse() ? 360.0 * Curves::repeating(sinceAppear(), 2.5) : 0.0;
}

double LargeModalRings::ring3Phase() const
{
    return glowPulse() ? 360.0 * Curves::repeating(sinceAppear(), 2.0) : 0.0;
}

QString LargeModalRings::captionText() const
{
    // Unlike the fading top line, the caption switches outright as soon as the sticky flag is set.
    return stickyTranscribing() ? QStringLiteral("Please wait") : QStringLiteral("Recording");
}

double LargeModalRings::textColumnWidth() const
{
    // Both layers stand in the column, so it is as wide as the wider of them.
    return std::max({ QFontMetricsF(timerFont()).horizontalAdvance(displayedTimerText()),
        QFontMetricsF(processingFont()).horizontalAdvance(processingText()),
        QFontMetricsF(captionFont()).horizontalAdvance(captionText()) });
}

QRectF LargeModalRings::cardRect() const
{
    // The text block is the taller of the two top-line fonts, a 4-pixel gap, then the caption
    // line.
    const double textHeight = std::max(QFontMetricsF(timerFont()).height(), QFontMetricsF(processingFont()).height())
        + 4 + QFontMetricsF(captionFont()).height();
    // Width is 16 padding, the 60-pixel ring area, a 16 gap, the text column rounded up and 16
    // padding; height is 12 above and below the taller of 60 and the text block. Example: a text
    // column 70.3 wide gives 16 + 60 + 16 + 71 + 16 = 179.
    const QSizeF size(16 + 60 + 16 + std::ceil(textColumnWidth()) + 16, 12 + std::max(60.0, textHeight) + 12);
    const QPointF centre = frameRect().center();
    return QRectF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0, size.width(), size.height());
}

void LargeModalRings::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor tint = animatedStateTint();
    const QRectF card = cardRect();
    PaintKit::drawCard(painter, PaintKit::continuousRoundedRect(card, 16),
        { Theme::Colors::controlBackground(), withOpacity(tint, 0.2), 8, QPointF(), withOpacity(tint, 0.3), 1.5 });

    // The rings are centred 30 into the 60-pixel ring area that starts after the 16-pixel padding,
    // level with the card's middle.
    const QPointF centre(card.left() + 16 + 30, card.center().y());
    struct Ring
    {
        double from, to, opacity, lineWidth, diameter, degrees;
    };
    // QPainter's positive rotation runs clockwise on screen, so ring 1 turns clockwise, ring 2
    // counter-clockwise, and ring 3 clockwise at 1.5 × its phase. The arcs cover 0.7, 0.5 and 0.3
    // of a turn.
    const Ring rings[] = { { 0.0, 0.7, 0.3, 3.0, 52, ring1Phase() }, { 0.1, 0.6, 0.5, 2.5, 40, -ring2Phase() },
        { 0.2, 0.5, 0.7, 2.0, 28, 1.5 * ring3Phase() } };
    for (const Ring &ring : rings) {
        painter.save();
        painter.translate(centre);
        painter.rotate(ring.degrees);
        // Round caps soften the open ends of each arc.
        painter.setPen(QPen(withOpacity(tint, ring.opacity), ring.lineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc(ring.diameter, ring.from, ring.to));
        painter.restore();
    }
    QPainterPath dot;
    dot.addEllipse(centre, 5, 5);
    // The shadow goes first so the dot's fill covers it.
    PaintKit::drawShadow(painter, dot, withOpacity(tint, 0.6), 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(dot);

    // The text column: the timer (or "Processing...") over the caption, centred as a block.
    const double topHeight = std::max(QFontMetricsF(timerFont()).height(), QFontMetricsF(processingFont()).height());
    const double captionHeight = QFontMetricsF(captionFont()).height();
    const double left = card.left() + 16 + 60 + 16;
    const double top = card.center().y() - (topHeight + 4 + captionHeight) / 2.0;
    // The top row runs from the text column's left edge to 16 inside the card's right edge.
    const QRectF topRow(left, top, card.right() - 16 - left + 1, topHeight);
    const double sticky = stickyProgress();
    // A fully hidden layer is skipped. Otherwise both layers draw into the same row, so mid-fade
    // the timer and "Processing..." overlap at complementary opacities.
    auto layer = [&](double opacity, const QFont &font, const QString &text) {
        if (opacity <= 0.0)
            return;
        painter.save();
        painter.setOpacity(opacity);
        painter.setFont(font);
        painter.setPen(Theme::Colors::primaryLabel());
        painter.drawText(topRow, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.restore();
    };
    layer(1.0 - sticky, timerFont(), displayedTimerText());
    layer(sticky, processingFont(), processingText());
    painter.setFont(captionFont());
    painter.setPen(Theme::Colors::secondaryLabel());
    // The caption sits 4 below the top row and stays fully opaque throughout the fade.
    painter.drawText(QRectF(left, topRow.bottom() + 4, topRow.width(), captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
        captionText());
}
