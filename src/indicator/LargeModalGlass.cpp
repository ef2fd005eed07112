/*
 * Paints a frosted card whose border, bars and glow take the animated state tint from
 * `TintedIndicatorView`. The level history that base keeps supplies the drawn bar heights. Two
 * content layers are stacked in columns centred in the card. The recording layer has the bars
 * above the elapsed time, and the transcribing layer has a spinner above a label. The two layers
 * cross-fade with `stickyProgress`, so both show partly during the 0.4 s switch.
 */
#include "indicator/LargeModalGlass.h"

#include "core/RecordingStateManager.h"
#include "indicator/IndicatorPieces.h"
#include "indicator/LevelBars.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

using PaintKit::withOpacity;

LargeModalGlass::LargeModalGlass(RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent)
    : TintedIndicatorView(recordingState, QSize(160, 92), parent)
{
    // Each level maps to 3 + 21·level. For example, a level of 0.5 gives 13.5, and full level
    // gives 24, which fits the 28 px band kept for the bars.
    keepLevelHistory(
        monitor, barCount, 1.0, [](double level) { return 3.0 + 21.0 * level; }, 0.08);
}

QString LargeModalGlass::displayedTimerText() const
{
    return PaintKit::elapsedTimeText(recordingState().recordingDuration());
}

QRectF LargeModalGlass::cardRect() const
{
    const QPointF centre = frameRect().center();
    // The 140 × 72 card is centred in the 160 × 92 frame, leaving 10 px on every side.
    return QRectF(centre.x() - 70, centre.y() - 36, 140, 72);
}

void LargeModalGlass::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor tint = animatedStateTint();
    const QRectF card = cardRect();
    // The card has no shadow, only a 1.5 px border in the tint at 40 % opacity.
    PaintKit::drawCard(painter, PaintKit::continuousRoundedRect(card, 16),
        { IndicatorPieces::ultraThinMaterial(), Qt::transparent, 0, QPointF(), withOpacity(tint, 0.4), 1.5 });

    // Each layer is a column centred in the card.
    auto column = [&card](double height) {
        return QRectF(card.left(), card.center().y() - height / 2.0, card.width(), height);
    };
    const double sticky = stickyProgress();
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        const QFont font = Theme::Typography::systemFont(14, QFont::DemiBold);
        const double textHeight = QFontMetricsF(font).height();
        // The column holds a 28 px band for the bars, an 8 px gap, and one line of text. The whole
        // column is centred vertically in the card.
        const QRectF layer = column(28 + 8 + textHeight);
        const LevelBars::Look look { 5.0, 3.0, 2.0 };
        // The bars are centred on the band's middle, 14 px below its top. The row is offset by
        // half its width so it is centred horizontally.
        LevelBars::paint(
            painter, layer.center().x() - LevelBars::rowWidth(barCount, look) / 2.0, layer.top() + 14, barCount,
            [this](int i) { return drawnBarHeight(i); }, look, tint);
        painter.setFont(font);
        painter.setPen(Theme::Colors::primaryLabel());
        painter.drawText(QRectF(layer.left(), layer.bottom() - textHeight, layer.width(), textHeight), Qt::AlignCenter,
            displayedTimerText());
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        const QFont font = Theme::Typography::systemFont(12, QFont::Medium);
        const double textHeight = QFontMetricsF(font).height();
        // The spinner is 24 px, and its centre sits 12 px below the top, so it fills the band
        // above the gap and the label.
        const QRectF layer = column(24 + 8 + textHeight);
        PaintKit::drawSpinner(painter, QPointF(layer.center().x(), layer.top() + 12), 24, PaintKit::spinnerColour(),
            AnimationClock::seconds());
        painter.setFont(font);
        painter.setPen(Theme::Colors::secondaryLabel());
        painter.drawText(QRectF(layer.left(), layer.bottom() - textHeight, layer.width(), textHeight), Qt::AlignCenter,
            QStringLiteral("Processing"));
        painter.restore();
    }
}
