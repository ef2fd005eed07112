/*
 * Mirror-wave style: a tinted card whose level bars are drawn twice about its centre line, as an
 * upper row and a paler lower one. The heights come from the level history the tinted base keeps.
 * The glow pulse swings the shadow and border strength. The bars cross-fade into a spinner once
 * transcription is latched.
 */
#include "indicator/LargeModalMirrorWave.h"

#include "indicator/LevelBars.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QPainter>

using PaintKit::lerp;
using PaintKit::withOpacity;

LargeModalMirrorWave::LargeModalMirrorWave(
    RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent)
    : TintedIndicatorView(recordingState, QSize(132, 96), parent)
{
    keepLevelHistory(
        monitor, barCount, 1.0, [](double level) { return (36.0 * level + 4.0) / 2.0; }, 0.06);
}

QRectF LargeModalMirrorWave::cardRect() const
{
    const QPointF centre = frameRect().center();
    // The 112 × 76 card sits centred in the 132 × 96 frame, with 10 px on each side.
    return QRectF(centre.x() - 56, centre.y() - 38, 112, 76);
}

void LargeModalMirrorWave::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double glow = pulsePhase(1.0);
    const QColor tint = animatedStateTint();
    const QRectF card = cardRect();
    PaintKit::drawCard(painter, PaintKit::continuousRoundedRect(card, 12),
        { Theme::Colors::controlBackground(), withOpacity(tint, lerp(0.15, 0.4, glow)), lerp(4, 8, glow), QPointF(),
            withOpacity(tint, lerp(0.25, 0.5, glow)), 1.5 });

    const QPointF centre = card.center();
    const double sticky = stickyProgress();
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        // Each row is as high as its tallest bar, its bars centred in it; the lower
        // row is the upper one turned over, paler.
        double rowHeight = 0.0;
        for (int i = 0; i < barCount; ++i)
            rowHeight = std::max(rowHeight, drawnBarHeight(i));
        const LevelBars::Look look { 4.0, 2.0, 1.0 };
        const double left = centre.x() - LevelBars::rowWidth(barCount, look) / 2.0;
        auto height = [this](int i) { return drawnBarHeight(i); };
        // The two rows are centred half a row-height above and below the card's centre. For
        // example, with a tallest bar of 20, the rows sit at ±10, so that bar spans −20…0 and 0…20
        // and the two meet at the centre line.
        LevelBars::paint(painter, left, centre.y() - rowHeight / 2.0, barCount, height, look, tint);
        LevelBars::paint(painter, left, centre.y() + rowHeight / 2.0, barCount, height, look, withOpacity(tint, 0.6));
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        PaintKit::drawSpinner(painter, centre, 24, PaintKit::spinnerColour(), AnimationClock::seconds());
        painter.restore();
    }
}
