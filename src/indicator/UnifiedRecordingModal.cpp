#include "indicator/UnifiedRecordingModal.h"

#include "indicator/PaintKit.h"
#include "mainwindow/Icons.h"
#include "mainwindow/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

using PaintKit::lerp;

UnifiedRecordingModal::UnifiedRecordingModal(RecordingStateManager &recordingState,
    std::optional<QString> targetAppName, std::function<void()> onFinish, std::function<void()> onCancel,
    QWidget *parent)
    : LargeIndicatorView(
        recordingState, std::move(targetAppName), std::move(onFinish), std::move(onCancel), QSize(437, 104), parent)
{
}

void UnifiedRecordingModal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintSideButtons(painter);

    const double glow = pulsePhase(1.2);
    const QColor accent = accentColour();
    const QPointF centre = frameRect().center();
    const QRectF capsule(centre.x() - 245 / 2.0, centre.y() - 68 / 2.0, 245, 68);
    const QRectF outer(centre.x() - 251 / 2.0, centre.y() - 74 / 2.0, 251, 74);
    const QPainterPath shape = PaintKit::continuousRoundedRect(capsule, 14);

    PaintKit::drawBlurredStroke(painter, shape, accent, lerp(2, 3, glow), lerp(2, 4, glow), lerp(0.5, 0.9, glow));
    PaintKit::drawBlurredStroke(painter, PaintKit::continuousRoundedRect(outer, 18), accent, lerp(2, 4, glow),
        lerp(3, 7, glow), lerp(0.25, 0.5, glow));
    PaintKit::drawShadow(painter, shape, QColor(0, 0, 0, qRound(0.3 * 255)), 15, QPointF(0, 6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Colors::controlBackground());
    painter.drawPath(shape);
    painter.setPen(QPen(PaintKit::withOpacity(accent, lerp(0.4, 0.8, glow)), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QRectF row = capsule.adjusted(18, 0, -18, 0);
    const Row visible = visibleRow();
    const double sticky = stickyProgress();
    const double now = AnimationClock::seconds();

    if (visible == Row::cancelHint) {
        IndicatorPieces::paintRecordingCancelHint(painter, row, 28, 13, 12, cancelHintText());
        return;
    }
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        // The microphone pulses its opacity, like the other platform's pulse symbol effect.
        const double micOpacity = lerp(1.0, 0.6, Curves::autoreversing(sinceAppear(), 0.75));
        const QRectF mic(row.left(), row.center().y() - 14, 28, 28);
        painter.save();
        painter.setOpacity(painter.opacity() * micOpacity);
        Icons::paint(painter, QStringLiteral("mic.fill"), mic, Theme::Colors::red());
        painter.restore();
        const QFont timerFont = Theme::Typography::systemFont(18, QFont::Medium);
        const QString timer = displayedTimerText();
        const double timerWidth = QFontMetricsF(timerFont).horizontalAdvance(timer);
        const QRectF timerRect(row.right() - timerWidth, row.top(), timerWidth, row.height());
        const QRectF caption(mic.right() + 12, row.top(), timerRect.left() - 12 - mic.right() - 12, row.height());
        IndicatorPieces::paintRecordingCaption(painter, caption, targetAppName(), 13, 11, QFont::DemiBold, 2);
        painter.setFont(timerFont);
        painter.setPen(Theme::Colors::primaryLabel());
        painter.drawText(timerRect, Qt::AlignRight | Qt::AlignVCenter, timer);
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        IndicatorPieces::paintTranscribingCaption(painter, row, 12, now);
        painter.restore();
    }
}
