/*
 * Gives the tinted views their colour rules and an optional scrolling level history.
 * keepLevelHistory creates the history and the gliding heights; until it is called, barCount() is
 * 0 and barHeight and drawnBarHeight return 0.
 */
#include "indicator/TintedIndicatorView.h"

#include "core/RecordingStateManager.h"
#include "indicator/AudioLevelMonitor.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

TintedIndicatorView::TintedIndicatorView(RecordingStateManager &recordingState, QSize frameSize, QWidget *parent)
    : IndicatorView(recordingState, frameSize, parent)
{
}

QColor TintedIndicatorView::stateTint() const
{
    // Transcription is checked first, so blue wins even while the cancel is armed.
    if (stickyTranscribing())
        return Theme::Colors::blue();
    return recordingState().escPressedOnce() ? Theme::Colors::orange() : Theme::Colors::red();
}

QColor TintedIndicatorView::animatedStateTint() const
{
    // Red is mixed towards orange by escProgress, then the blue mix is applied last, matching
    // stateTint's order of precedence.
    const QColor mark = PaintKit::mix(Theme::Colors::red(), Theme::Colors::orange(), escProgress());
    return PaintKit::mix(mark, Theme::Colors::blue(), stickyProgress());
}

void TintedIndicatorView::keepLevelHistory(AudioLevelMonitor &monitor, std::size_t count, double scale,
    std::function<double(double)> heightOf, double glideSeconds)
{
    // The history starts as count zeros, and the drawn bars start at the height of a zero level.
    m_levelHistory.assign(count, 0.0);
    m_heightOf = std::move(heightOf);
    m_drawn = std::make_unique<AnimatedBarHeights>(count, m_heightOf(0.0), glideSeconds);
    connect(&monitor, &AudioLevelMonitor::levelChanged, this, [this, scale](double level) {
        // Dropping the oldest level and appending the newest keeps the length fixed and shifts
        // every bar one place left.
        m_levelHistory.erase(m_levelHistory.begin());
        m_levelHistory.push_back(level * scale);
        std::vector<double> heights;
        // Every bar's level has moved, so targets are rebuilt for all of them.
        for (int i = 0; i < barCount(); ++i)
            heights.push_back(barHeight(i));
        m_drawn->setTargets(heights, AnimationClock::seconds());
        update();
    });
}

double TintedIndicatorView::barHeight(int index) const
{
    // Returns 0 for views that never called keepLevelHistory.
    return m_heightOf ? m_heightOf(m_levelHistory[static_cast<std::size_t>(index)]) : 0.0;
}

double TintedIndicatorView::drawnBarHeight(int index) const
{
    return m_drawn ? m_drawn->current(static_cast<std::size_t>(index), AnimationClock::seconds()) : 0.0;
}
