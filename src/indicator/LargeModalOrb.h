#pragma once

#include "indicator/AnimatedBarHeights.h"
#include "indicator/TintedIndicatorView.h"

class AudioLevelMonitor;

// A spare large style, shown by nothing in the application: no card, an 80 × 80
// orb of two rings and a glowing core that swell with the level, the microphone
// in the core while recording and a spinner once transcribing.
class LargeModalOrb final : public TintedIndicatorView
{
    Q_OBJECT
public:
    LargeModalOrb(RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);

    // The scales the latest level asks for (the layers ease out towards them in 0.1 s).
    double outerScale() const { return m_targets[0]; }
    double middleScale() const { return m_targets[1]; }
    double innerScale() const { return m_targets[2]; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_targets[3] = { 1.0, 1.0, 1.0 };
    AnimatedBarHeights m_scales { 3, 1.0, 0.1 };
};
