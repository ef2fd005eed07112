#pragma once

#include "indicator/TintedIndicatorView.h"

class AudioLevelMonitor;

// A spare large style, shown by nothing in the application: a frosted 140 × 72
// card with 16 level bars over the timer, then a spinner and "Processing" once
// transcribing.
class LargeModalGlass final : public TintedIndicatorView
{
    Q_OBJECT
public:
    static constexpr int barCount = 16;

    LargeModalGlass(RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);

    QString displayedTimerText() const override;
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
