#pragma once

#include "indicator/TintedIndicatorView.h"

// A spare large style, shown by nothing in the application: three open rings
// turning at their own speeds around a glowing dot, beside the timer over
// "Recording", then "Processing..." over "Please wait" once transcribing. It
// does not follow the level.
class LargeModalRings final : public TintedIndicatorView
{
    Q_OBJECT
public:
    explicit LargeModalRings(RecordingStateManager &recordingState, QWidget *parent = nullptr);

    QString displayedTimerText() const override;
    // Degrees each phase has turned since the view came on screen (0 → 360, repeating).
    double ring1Phase() const;
    double ring2Phase() const;
    double ring3Phase() const;
    // The card, sized by its content and centred in the view.
    QRectF cardRect() const;
    QString captionText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double textColumnWidth() const;
};
