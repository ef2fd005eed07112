#pragma once

#include "indicator/AnimatedBarHeights.h"
#include "indicator/LargeIndicatorView.h"

#include <vector>

class AudioLevelMonitor;

// The large style "minimal": a flat 240 × 56 card with 28 bars that scroll with
// the level history and the timer; no caption, and only a spinner while transcribing.
class LargeModalMinimal final : public LargeIndicatorView
{
    Q_OBJECT
public:
    static constexpr int barCount = 28;
    static constexpr double mainWidth = 240;
    static constexpr double mainHeight = 56;
    static constexpr double sideButtonWidth = 56;
    static constexpr double cornerRadius = 12;

    // The application name is accepted like the other large styles' and not kept.
    LargeModalMinimal(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
        std::function<void()> onFinish, std::function<void()> onCancel, AudioLevelMonitor &monitor,
        QWidget *parent = nullptr);

    const std::vector<double> &levelHistory() const { return m_levelHistory; }
    double barHeight(int index) const { return 3.0 + 25.0 * m_levelHistory[static_cast<std::size_t>(index)]; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QSizeF cardSize() const override { return { mainWidth, mainHeight }; }
    QSizeF sideButtonSize() const override { return { sideButtonWidth, mainHeight }; }
    double sideButtonGap() const override { return mainWidth - 12; }
    IndicatorPieces::SideButtonLook sideButtonLook() const override { return { 16, 9, 4, cornerRadius, 6, 3 }; }

private:
    std::vector<double> m_levelHistory;
    AnimatedBarHeights m_drawn { static_cast<std::size_t>(barCount), 3.0, 0.06 };
    void retarget();
};
