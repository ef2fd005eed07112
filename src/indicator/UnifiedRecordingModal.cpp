/*
 * Paints the default large indicator: a glowing capsule that shows the recording row, the
 * transcribing row or the cancel hint. Finish and Cancel side buttons sit beside it.
 * LargeIndicatorView supplies the state, the timing (pulse, appearance time, sticky progress), the
 * card and the side buttons. This subclass fixes the sizes and chooses which row shows. paintEvent
 * paints the layers from back to front, and crossfades the recording and transcribing rows by the
 * sticky progress.
 */
#include "indicator/UnifiedRecordingModal.h"

#include "ui/PaintKit.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "core/RecordingStateManager.h"

#include <QPainter>

using PaintKit::lerp;

// The 437 × 104 frame is the size passed to the base view; the 245 × 68 card and the side buttons
// are laid out inside it.
UnifiedRecordingModal::UnifiedRecordingModal(RecordingStateManager &recordingState,
    std::optional<QString> targetAppName, std::function<void()> onFinish, std::function<void()> onCancel,
    QWidget *parent)
    : LargeIndicatorView(
        recordingState, std::move(targetAppName), std::move(onFinish), std::move(onCancel), QSize(437, 104), parent)
{
}

// The armed cancel wins over both other rows, so a pending Escape shows its hint even during
// transcription.
LargeIndicatorView::Row UnifiedRecordingModal::visibleRow() const
{
    // Here the hint shows whenever the cancel is armed, also while transcribing.
    if (recordingState().escPressedOnce())
        return Row::cancelHint;
    return stickyTranscribing() ? Row::transcribing : Row::recording;
}

void UnifiedRecordingModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Side buttons are painted first so the glow and the card land on top of them.
    paintSideButtons(painter);

    // The outer glow lies around the capsule's own (inner) glow ring.
    const double glow = pulsePhase(1.2);
    const QPointF centre = frameRect().center();
    // The outer ring is 251 × 74, 3 pixels larger on each side than the 245 × 68 card, and centred
    // on the same point.
    const QRectF outer(centre.x() - 251 / 2.0, centre.y() - 74 / 2.0, 251, 74);
    // All three interpolated values rise together with the pulse: at glow 0 they are 2, 3 and
    // 0.25, at glow 0.5 they are 3, 5 and 0.375, and at glow 1 they are 4, 7 and 0.5.
    PaintKit::drawBlurredStroke(painter, PaintKit::continuousRoundedRect(outer, 18), accentColour(), lerp(2, 4, glow),
        lerp(3, 7, glow), lerp(0.25, 0.5, glow));
    const QRectF capsule = paintCard(painter, { 14, 1.2, { 2, 3 }, { 2, 4 }, { 0.5, 0.9 }, 0.3, 15, 6, { 0.4, 0.8 } });

    // The row content is inset 18 pixels from each side of the capsule that paintCard returns.
    const QRectF row = capsule.adjusted(18, 0, -18, 0);
    const double sticky = stickyProgress();
    if (visibleRow() == Row::cancelHint) {
        IndicatorPieces::paintRecordingCancelHint(painter, row, 28, 13, 12, cancelHintText());
        // The cancel hint replaces both other rows, so nothing more is painted.
        return;
    }
    // The rows crossfade by sticky progress: at 0.3 the recording row draws at opacity 0.7 and the
    // transcribing row at 0.3. At exactly 0 or 1 only one row is painted.
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        // The microphone pulses its opacity, like the other platform's pulse symbol effect.
        const QRectF mic(row.left(), row.center().y() - 14, 28, 28);
        // The inner save keeps the microphone's pulsing factor away from the timer and caption,
        // which use only the row's crossfade opacity.
        painter.save();
        painter.setOpacity(painter.opacity() * lerp(1.0, 0.6, Curves::autoreversing(sinceAppear(), 0.75)));
        Icons::paint(painter, QStringLiteral("mic.fill"), mic, Theme::Colors::red());
        painter.restore();
        const double timerWidth = paintTimer(painter, row, Theme::Typography::systemFont(18, QFont::Medium));
        // The caption takes what is left between the microphone and the timer: the 28-pixel
        // microphone plus 12 pixels on each side. For a 209-wide row and a 60-wide timer, that is
        // 209 − 28 − 24 − 60 = 97 pixels.
        const QRectF caption(mic.right() + 12, row.top(), row.width() - mic.width() - 24 - timerWidth, row.height());
        IndicatorPieces::paintRecordingCaption(painter, caption, targetAppName(), 13, 11, QFont::DemiBold, 2);
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        IndicatorPieces::paintTranscribingCaption(painter, row, 12, AnimationClock::seconds());
        painter.restore();
    }
}
