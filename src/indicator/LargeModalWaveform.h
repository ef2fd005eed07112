#pragma once

#include "indicator/TintedIndicatorView.h"

#include <optional>

class AudioLevelMonitor;

// A large style kept for design comparison, never shown in a panel: a 200 × 80
// card with 34 bars scrolling with the level history above the caption and the
// timer, a pulsing glow, and the transcribing row once transcription was seen.
// It has no cancel hint and no side buttons; an armed cancel only turns the bars
// and the glow orange.
class LargeModalWaveform final : public TintedIndicatorView
{
    Q_OBJECT
public:
    static constexpr int barCount = 34;
    static constexpr QSizeF cardSize { 200, 80 };

    LargeModalWaveform(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
        AudioLevelMonitor &monitor, QWidget *parent = nullptr);

    const std::optional<QString> &targetAppName() const { return m_targetAppName; }
    QString displayedTimerText() const override;
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_targetAppName;
};
