/*
 * Draws the spectrum style. Each level from the monitor is spread over 34 bars with random
 * weights, turned into target heights that are tallest at the centre, and eased over 0.08 s by
 * m_drawn. paintEvent paints the side buttons, then the card, then hands paintContentLayers two
 * callbacks: the recording layer (bars, timer and caption) and the transcribing caption.
 */
#include "indicator/LargeModalSpectrum.h"

#include "indicator/AudioLevelMonitor.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"
#include "core/RecordingStateManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

LargeModalSpectrum::LargeModalSpectrum(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
    std::function<void()> onFinish, std::function<void()> onCancel, AudioLevelMonitor &monitor, QWidget *parent)
    : LargeIndicatorView(recordingState, std::move(targetAppName), std::move(onFinish), std::move(onCancel),
        QSize(2 * sideButtonWidth + mainWidth + 20, mainHeight + 20), parent)
    , m_barLevels(barCount, 0.0)
{
    // Every level replaces all the bar levels at once, so the row shimmers at random instead of
    // scrolling a history.
    connect(&monitor, &AudioLevelMonitor::levelChanged, this, [this](double level) {
        // Spread the level over the bars, each with its own random weight of 0.6…1.4.
        for (double &value : m_barLevels)
            value = level * (0.6 + 0.8 * QRandomGenerator::global()->generateDouble());
        retarget();
    });
}

void LargeModalSpectrum::retarget()
{
    // Targets are rebuilt for every bar and stamped with the current clock, so each bar glides
    // from its present drawn height.
    std::vector<double> heights;
    for (int i = 0; i < barCount; ++i)
        heights.push_back(barHeight(i));
    m_drawn.setTargets(heights, AnimationClock::seconds());
    update();
}

double LargeModalSpectrum::barHeight(int index) const
{
    // Example: with 34 bars the centre is 16.5. Bar 0 gets weight 1 − 0.5 × 16.5 / 16.5 = 0.5, and
    // at a bar level of 1 it is 3 + 12.5 = 15.5 high. A zero level leaves every bar at 3.
    const double centre = (barCount - 1) * 0.5;
    const double weight = 1.0 - 0.5 * std::abs(index - centre) / centre;
    return 3.0 + 25.0 * m_barLevels[static_cast<std::size_t>(index)] * weight;
}

void LargeModalSpectrum::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSideButtons(painter);

    const QRectF card
        = paintCard(painter, { cornerRadius, 1.0, { 2, 3 }, { 2, 4 }, { 0.5, 0.9 }, 0.3, 15, 6, { 0.4, 0.8 } });

    paintContentLayers(
        painter, card, 14,
        [&]() {
            const QRectF inner = card.adjusted(14, 12, -14, -12);
            const QRectF barRow(inner.left(), inner.top(), inner.width(), 32);
            // This allows 5 pixels for each bar with its gap, and no gap after the last, so 34
            // bars span 168; the row is centred with it.
            const double rowWidth = barCount * 5.0 - 2.0;
            paintLevelBars(painter, barRow.center().x() - rowWidth / 2.0, barRow.center().y(), barCount,
                [this, now = AnimationClock::seconds()](
                    int i) { return m_drawn.current(static_cast<std::size_t>(i), now); });
            const QRectF captionRow(inner.left(), barRow.bottom(), inner.width(), inner.bottom() - barRow.bottom());
            // The timer is drawn at the row's end and its returned width, plus an 8-pixel gap, is
            // taken away from the caption's room.
            const double timerWidth = paintTimer(painter, captionRow, Theme::Typography::systemFont(18));
            const QRectF caption(
                captionRow.left(), captionRow.top(), captionRow.width() - timerWidth - 8, captionRow.height());
            IndicatorPieces::paintRecordingCaption(painter, caption, targetAppName(), 11, 10, QFont::Medium, 1);
        },
        [&]() {
            IndicatorPieces::paintTranscribingCaption(
                painter, card.adjusted(14, 0, -14, 0), 12, AnimationClock::seconds());
        });
}
