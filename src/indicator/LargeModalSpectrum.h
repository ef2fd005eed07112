#pragma once

#include "indicator/AnimatedBarHeights.h"
#include "indicator/LargeIndicatorView.h"

#include <vector>

class AudioLevelMonitor;

// The large style "spectrum": a 200 × 80 card with a row of 34 level bars over
// the caption and the timer, a pulsing ring, and side buttons on hover.
class LargeModalSpectrum final : public LargeIndicatorView
{
    Q_OBJECT
public:
    static constexpr int barCount = 34;
    static constexpr double mainWidth = 200;
    static constexpr double mainHeight = 80;
    static constexpr double sideButtonWidth = 60;
    static constexpr double cornerRadius = 14;

    LargeModalSpectrum(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
        std::function<void()> onFinish, std::function<void()> onCancel, AudioLevelMonitor &monitor,
        QWidget *parent = nullptr);

    const std::vector<double> &barLevels() const { return m_barLevels; }
    // Bar i's height: 3 + 25 × level × a weight falling from 1 at the centre to 0.5 at the ends.
    double barHeight(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    QSizeF cardSize() const override { return { mainWidth, mainHeight }; }
    QSizeF sideButtonSize() const override { return { sideButtonWidth, mainHeight }; }
    double sideButtonGap() const override { return mainWidth - 12; }
    IndicatorPieces::SideButtonLook sideButtonLook() const override { return { 18, 10, 5, cornerRadius, 8, 4 }; }

private:
    std::vector<double> m_barLevels;
    AnimatedBarHeights m_drawn { static_cast<std::size_t>(barCount), 3.0, 0.08 };
    void retarget();
};
