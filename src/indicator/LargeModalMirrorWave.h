#pragma once

#include "indicator/TintedIndicatorView.h"

class AudioLevelMonitor;

// A spare large style, shown by nothing in the application: a small card with 12
// level bars above their own paler reflection and a pulsing glow, then a spinner
// once transcribing.
class LargeModalMirrorWave final : public TintedIndicatorView
{
    Q_OBJECT
public:
    static constexpr int barCount = 12;

    LargeModalMirrorWave(RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);

    // 80 × 56 of content inset by 16 and 10.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
