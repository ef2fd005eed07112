#include "indicator/LargeModalMinimal.h"

#include "indicator/AudioLevelMonitor.h"
#include "indicator/PaintKit.h"
#include "mainwindow/Theme.h"
#include "pipeline/RecordingStateManager.h"

#include <QFontMetricsF>
#include <QPainter>

using PaintKit::lerp;

LargeModalMinimal::LargeModalMinimal(RecordingStateManager &recordingState, std::optional<QString>,
    std::function<void()> onFinish, std::function<void()> onCancel, AudioLevelMonitor &monitor, QWidget *parent)
    : LargeIndicatorView(recordingState, std::nullopt, std::move(onFinish), std::move(onCancel),
        QSize(2 * sideButtonWidth + mainWidth + 20, mainHeight + 20), parent)
    , m_levelHistory(barCount, 0.0)
{
    connect(&monitor, &AudioLevelMonitor::levelChanged, this, [this](double level) {
        m_levelHistory.erase(m_levelHistory.begin());
        m_levelHistory.push_back(level * 0.8);
        update();
    });
}

LargeIndicatorView::Row LargeModalMinimal::visibleRow() const
{
    if (stickyTranscribing())
        return Row::transcribing;
    return recordingState().escPressedOnce() ? Row::cancelHint : Row::recording;
}

void LargeModalMinimal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSideButtons(painter);

    const double glow = pulsePhase(1.0);
    const QColor accent = accentColour();
    const QPointF centre = frameRect().center();
    const QRectF card(centre.x() - mainWidth / 2.0, centre.y() - mainHeight / 2.0, mainWidth, mainHeight);
    const QPainterPath shape = PaintKit::continuousRoundedRect(card, cornerRadius);

    PaintKit::drawBlurredStroke(painter, shape, accent, lerp(1.5, 2.5, glow), lerp(1.5, 3, glow), lerp(0.4, 0.8, glow));
    PaintKit::drawShadow(painter, shape, QColor(0, 0, 0, qRound(0.25 * 255)), 12, QPointF(0, 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Colors::controlBackground());
    painter.drawPath(shape);
    painter.setPen(QPen(PaintKit::withOpacity(accent, lerp(0.3, 0.6, glow)), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const double sticky = stickyProgress();
    const bool armed = recordingState().escPressedOnce();
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        if (armed) {
            IndicatorPieces::paintRecordingCancelHint(
                painter, card.adjusted(16, 0, -16, 0), 26, 12, 10, cancelHintText());
        } else {
            const QFont timerFont = Theme::Typography::systemFont(16);
            const QString timer = displayedTimerText();
            const double timerWidth = QFontMetricsF(timerFont).horizontalAdvance(timer);
            const double rowWidth = barCount * 3.0 + (barCount - 1) * 2.0;
            const double contentWidth = rowWidth + 16 + timerWidth;
            double x = card.center().x() - contentWidth / 2.0;
            const double midY = card.center().y();
            painter.setPen(Qt::NoPen);
            painter.setBrush(armed ? Theme::Colors::orange() : Theme::Colors::red());
            for (int i = 0; i < barCount; ++i, x += 5.0) {
                const double h = barHeight(i);
                painter.drawPath(PaintKit::continuousRoundedRect(QRectF(x, midY - h / 2.0, 3.0, h), 1.5));
            }
            painter.setFont(timerFont);
            painter.setPen(Theme::Colors::primaryLabel());
            painter.drawText(QRectF(x - 2.0 + 16, card.top(), timerWidth + 2, card.height()),
                Qt::AlignLeft | Qt::AlignVCenter, timer);
        }
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        PaintKit::drawSpinner(painter, card.center(), 24, PaintKit::spinnerColour(), AnimationClock::seconds());
        painter.restore();
    }
}
