/*
 * Draws the waveform style. A fixed 200 × 80 card is centred in the frame, and a row of 34 bars is
 * fed by the base class's level history, so each new level enters at the right end while older
 * ones shift left. The caption and timer cross-fade into the transcribing row. The card's glow and
 * border breathe with a one-second pulse and follow the animated tint, while the bars switch
 * between red and orange at once.
 */
#include "indicator/LargeModalWaveform.h"

#include "core/RecordingStateManager.h"
#include "indicator/IndicatorPieces.h"
#include "indicator/LevelBars.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QPainter>

using PaintKit::lerp;
using PaintKit::withOpacity;

LargeModalWaveform::LargeModalWaveform(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
    AudioLevelMonitor &monitor, QWidget *parent)
    : TintedIndicatorView(recordingState, QSize(220, 100), parent)
    , m_targetAppName(std::move(targetAppName))
{
    // Keeps 34 levels scaled by 0.8, each drawn 3 + 25 × value high and gliding over 0.06 s.
    // Example: a level of 0.5 is stored as 0.4 and drawn towards 3 + 10 = 13.
    keepLevelHistory(
        monitor, barCount, 0.8, [](double level) { return 3.0 + 25.0 * level; }, 0.06);
}

QString LargeModalWaveform::displayedTimerText() const
{
    return PaintKit::elapsedTimeText(recordingState().recordingDuration());
}

QRectF LargeModalWaveform::cardRect() const
{
    const QPointF centre = frameRect().center();
    return QRectF(
        centre.x() - cardSize.width() / 2.0, centre.y() - cardSize.height() / 2.0, cardSize.width(), cardSize.height());
}

void LargeModalWaveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The glow drives the card's shadow tint from 0.15 to 0.4 opacity, its blur from 5 to 10, and
    // the border from 0.3 to 0.6 opacity.
    const double glow = pulsePhase(1.0);
    const QColor tint = animatedStateTint();
    const QRectF card = cardRect();
    PaintKit::drawCard(painter, PaintKit::continuousRoundedRect(card, 14),
        { Theme::Colors::controlBackground(), withOpacity(tint, lerp(0.15, 0.4, glow)), lerp(5, 10, glow), QPointF(),
            withOpacity(tint, lerp(0.3, 0.6, glow)), 2.0 });

    const double sticky = stickyProgress();
    // The recording layer fades out as sticky rises and is skipped entirely once it reaches 1.
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        const QRectF inner = card.adjusted(14, 12, -14, -12);
        const QRectF barRow(inner.left(), inner.top(), inner.width(), 32);
        // Bars 3 wide and 2 apart with 1.5 corners give a row of 34 × 3 + 33 × 2 = 168, centred on
        // the bar row's middle.
        const LevelBars::Look look { 3.0, 2.0, 1.5 };
        LevelBars::paint(
            painter, barRow.center().x() - LevelBars::rowWidth(barCount, look) / 2.0, barRow.center().y(), barCount,
            [this](int i) { return drawnBarHeight(i); }, look,
            recordingState().escPressedOnce() ? Theme::Colors::orange() : Theme::Colors::red());
        const QRectF captionRow(inner.left(), barRow.bottom(), inner.width(), inner.bottom() - barRow.bottom());
        // The timer's returned width, plus an 8-pixel gap, is taken from the caption's room.
        const double timerWidth = IndicatorPieces::paintTrailingTimer(
            painter, captionRow, Theme::Typography::systemFont(18), displayedTimerText());
        const QRectF caption(
            captionRow.left(), captionRow.top(), captionRow.width() - timerWidth - 8, captionRow.height());
        IndicatorPieces::paintRecordingCaption(painter, caption, m_targetAppName, 11, 10, QFont::Medium, 1);
        painter.restore();
    }
    // The transcribing layer fades in over the same card, so mid-fade both layers show.
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        IndicatorPieces::paintTranscribingCaption(painter, card.adjusted(14, 0, -14, 0), 12, AnimationClock::seconds());
        painter.restore();
    }
}
