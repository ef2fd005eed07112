#pragma once

#include "indicator/AnimatedBarHeights.h"
#include "indicator/IndicatorView.h"

#include <functional>
#include <memory>
#include <vector>

class AudioLevelMonitor;

// What the waveform style and the spare large styles share: their tint (blue once
// transcription was seen, else orange while the cancel is armed, else red; the
// transcribing look wins over the armed cancel here) and, for the bar styles, a
// fixed-length history of the latest levels, newest last, drawn as gliding bars.
class TintedIndicatorView : public IndicatorView
{
    Q_OBJECT
public:
    // The tint as the rule gives it, without the animation between colours.
    QColor stateTint() const;
    const std::vector<double> &levelHistory() const { return m_levelHistory; }
    // The height the rule gives bar i for its level now (the bar glides towards it).
    double barHeight(int index) const;

protected:
    TintedIndicatorView(RecordingStateManager &recordingState, QSize frameSize, QWidget *parent);

    // The tint of this frame, following the 0.4 s switch to blue and the 0.3 s switch to orange.
    QColor animatedStateTint() const;
    // Starts keeping the latest `count` levels of `monitor`, each multiplied by
    // `scale`; bar i is `heightOf(levelHistory[i])` high and glides to a new height
    // over `glideSeconds`.
    void keepLevelHistory(AudioLevelMonitor &monitor, std::size_t count, double scale,
        std::function<double(double)> heightOf, double glideSeconds);
    // Bar i's height in this frame.
    double drawnBarHeight(int index) const;
    int barCount() const { return static_cast<int>(m_levelHistory.size()); }

private:
    std::vector<double> m_levelHistory;
    std::function<double(double)> m_heightOf;
    std::unique_ptr<AnimatedBarHeights> m_drawn;
};
