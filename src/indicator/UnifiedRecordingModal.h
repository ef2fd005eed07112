#pragma once

#include "indicator/LargeIndicatorView.h"

// The default large style ("original"): a 245 × 68 capsule with a pulsing
// coloured glow that shows the recording row (microphone, caption, timer), the
// transcribing row or the cancel hint, with Finish and Cancel beside it on hover.
class UnifiedRecordingModal final : public LargeIndicatorView
{
    Q_OBJECT
public:
    UnifiedRecordingModal(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
        std::function<void()> onFinish, std::function<void()> onCancel, QWidget *parent = nullptr);

    Row visibleRow() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    QSizeF cardSize() const override { return { 245, 68 }; }
    QSizeF sideButtonSize() const override { return { 78, 68 }; }
    double sideButtonGap() const override { return 229; }
    IndicatorPieces::SideButtonLook sideButtonLook() const override { return { 20, 10, 5, 14, 8, 4 }; }
};
