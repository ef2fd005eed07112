/*
 * Gives every indicator view its shared behaviour around the recording state. The constructor
 * subscribes to the state's signals, and each one ends in a repaint. Changes to the cancel-armed
 * flag also record a target and a start time for `escProgress`. A change to transcribing can latch
 * the one-way transcribing look. `showEvent` records the first appearance, which starts the pulse
 * and may latch without a fade. The frame timer only runs while the view is visible and the clock
 * is not frozen, and `hideEvent` stops it. The progress helpers work out each animation from the
 * time elapsed on AnimationClock since these recorded moments.
 */
#include "indicator/IndicatorView.h"

#include "ui/PaintKit.h"
#include "core/RecordingStateManager.h"

IndicatorView::IndicatorView(RecordingStateManager &recordingState, QSize frameSize, QWidget *parent)
    : QWidget(parent)
    , m_state(recordingState)
    , m_frameSize(frameSize)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumSize(frameSize);
    // This seeds the target from the current state, so a view built while the cancel is already
    // armed starts armed. `m_escChangedAt` stays at its far-past default, so no switch is seen
    // running.
    m_escTarget = m_state.escPressedOnce();
    auto repaint = [this]() { update(); };
    // Passing false makes the latch record the current time, so the switch fades over 0.4 s. A
    // false value still repaints but never clears the latch.
    connect(&m_state, &RecordingStateManager::isTranscribingChanged, this, [this](bool value) {
        if (value)
            latchStickyTranscribing(false);
        update();
    });
    connect(&m_state, &RecordingStateManager::escPressedOnceChanged, this, [this](bool value) {
        // The target and its time are stored together. `escProgress` then runs forward toward
        // armed, or backward from it, starting at this moment.
        m_escTarget = value;
        m_escChangedAt = AnimationClock::seconds();
        update();
    });
    connect(&m_state, &RecordingStateManager::recordingDurationChanged, this, repaint);
    connect(&m_state, &RecordingStateManager::errorMessageChanged, this, repaint);
    // About 30 frames a second while an animation runs on screen.
    m_frameTimer.setInterval(33);
    // The timer does nothing but repaint. `updateFrameTimer` only runs it while it is needed.
    connect(&m_frameTimer, &QTimer::timeout, this, repaint);
}

QRectF IndicatorView::frameRect() const
{
    const QSizeF frame(m_frameSize);
    // The widget may be larger than the frame, because the frame is only its minimum size. For
    // example, a 200 × 120 widget with a 160 × 92 frame gives a frame at (20, 14).
    return QRectF((width() - frame.width()) / 2.0, (height() - frame.height()) / 2.0, frame.width(), frame.height());
}

void IndicatorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show counts. `m_appeared` is never cleared, so a later show keeps the
    // original appear time and the pulse does not restart.
    if (!m_appeared) {
        // If transcription is already running when the view first appears, it latches with
        // `onAppear` true. The view then starts fully in the transcribing look, with no fade.
        latchStickyTranscribing(true);
        m_appeared = true;
        m_appearedAt = AnimationClock::seconds();
    }
    updateFrameTimer();
}

void IndicatorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frameTimer.stop();
}

void IndicatorView::updateFrameTimer()
{
    // When the clock is frozen the timer is stopped, so frames come only from state-change
    // repaints.
    if (isVisible() && !AnimationClock::isFrozen())
        m_frameTimer.start();
    else
        m_frameTimer.stop();
}

void IndicatorView::latchStickyTranscribing(bool onAppear)
{
    // The latch is one-way. Once it is set, nothing clears it for the life of the view.
    if (m_stickyTranscribing || !m_state.isTranscribing())
        return;
    m_stickyTranscribing = true;
    m_stickySince = onAppear ? -1.0 : AnimationClock::seconds();
}

double IndicatorView::sinceAppear() const
{
    // `m_appearedAt` only has meaning once `m_appeared` is set. Before that, the result stays at
    // 0.
    return m_appeared ? AnimationClock::seconds() - m_appearedAt : 0.0;
}

double IndicatorView::pulsePhase(double durationSeconds) const
{
    return m_appeared ? Curves::autoreversing(sinceAppear(), durationSeconds) : 0.0;
}

double IndicatorView::stickyProgress() const
{
    if (!m_stickyTranscribing)
        return 0.0;
    // A negative time marks a latch made on appear. Such a latch reports 1 at once, so nothing
    // fades.
    if (m_stickySince < 0)
        return 1.0;
    return Curves::transition(AnimationClock::seconds() - m_stickySince, 0.4, Curves::easeInOut);
}

double IndicatorView::escProgress() const
{
    const double t = Curves::transition(AnimationClock::seconds() - m_escChangedAt, 0.3, Curves::easeInOut);
    // The same elapsed curve serves both directions. When disarming, 1 − t runs from 1 back down
    // to 0.
    return m_escTarget ? t : 1.0 - t;
}
