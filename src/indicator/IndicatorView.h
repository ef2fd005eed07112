#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class RecordingStateManager;

// Base of every live indicator view and the error card. It watches the shared
// recording state, repaints on every change, latches the transcribing look
// (`stickyTranscribing`: once transcription has been seen the view keeps its
// transcribing look until it is discarded) and drives the continuous
// animations from AnimationClock while it is on screen.
//
// A view is built anew for every show of a panel, so no view state survives
// from one dictation to the next.
class IndicatorView : public QWidget
{
    Q_OBJECT
public:
    IndicatorView(RecordingStateManager &recordingState, QSize frameSize, QWidget *parent = nullptr);

    RecordingStateManager &recordingState() const { return m_state; }
    bool stickyTranscribing() const { return m_stickyTranscribing; }
    // The appear animation has started (the view has come on screen).
    bool glowPulse() const { return m_appeared; }
    // The content frame the view draws, centred in the widget.
    QRectF frameRect() const;
    QSize frameSize() const { return m_frameSize; }
    QSize sizeHint() const override { return m_frameSize; }

    // The elapsed-time text the view shows; empty for a style without a timer.
    virtual QString displayedTimerText() const { return {}; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // Seconds since the view came on screen (0 before it has).
    double sinceAppear() const;
    // 0…1 of a forever-repeating, reversing ease-in-out pulse of `duration` each way.
    double pulsePhase(double durationSeconds) const;
    // 0…1 of the 0.4 s ease-in-out switch to the transcribing look.
    double stickyProgress() const;
    // 0…1 of the 0.3 s ease-in-out switch to (or from) the cancel-armed colours;
    // 1 means fully armed.
    double escProgress() const;

private:
    void latchStickyTranscribing(bool onAppear);
    void updateFrameTimer();

    RecordingStateManager &m_state;
    QSize m_frameSize;
    bool m_stickyTranscribing = false;
    bool m_appeared = false;
    double m_appearedAt = 0.0;
    double m_stickySince = -1.0; // animation time of the latch; −1: latched on appear (no fade)
    double m_escChangedAt = -1e9;
    bool m_escTarget = false;
    QTimer m_frameTimer;
};
