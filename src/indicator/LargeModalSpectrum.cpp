#include "indicator/LargeModalSpectrum.h"

#include "indicator/AudioLevelMonitor.h"
#include "indicator/PaintKit.h"
#include "mainwindow/Theme.h"
#include "pipeline/RecordingStateManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

using PaintKit::lerp;

LargeModalSpectrum::LargeModalSpectrum(RecordingStateManager &recordingState, std::optional<QString> targetAppName,
    std::function<void()> onFinish, std::function<void()> onCancel, AudioLevelMonitor &monitor, QWidget *parent)
    : LargeIndicatorView(recordingState, std::move(targetAppName), std::move(onFinish), std::move(onCancel),
        QSize(2 * sideButtonWidth + mainWidth + 20, mainHeight + 20), parent)
    , m_barLevels(barCount, 0.0)
{
    connect(&monitor, &AudioLevelMonitor::levelChanged, this, [this](double level) {
        // Spread the level over the bars, each with its own random weight of 0.6…1.4.
        for (double &value : m_barLevels)
            value = level * (0.6 + 0.8 * QRandomGenerator::global()->generateDouble());
        update();
    });
}

double LargeModalSpectrum::barHeight(int index) const
{
    const double centre = (barCount - 1) * 0.5;
    const double weight = 1.0 - 0.5 * std::abs(index - centre) / centre;
    return 3.0 + 25.0 * m_barLevels[static_cast<std::size_t>(index)] * weight;
}

LargeIndicatorView::Row LargeModalSpectrum::visibleRow() const
{
    if (stickyTranscribing())
        return Row::transcribing;
    return recordingState().escPressedOnce() ? Row::cancelHint : Row::recording;
}

void LargeModalSpectrum::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSideButtons(painter);

    const double glow = pulsePhase(1.0);
    const QColor accent = accentColour();
    const QPointF centre = frameRect().center();
    const QRectF card(centre.x() - mainWidth / 2.0, centre.y() - mainHeight / 2.0, mainWidth, mainHeight);
    const QPainterPath shape = PaintKit::continuousRoundedRect(card, cornerRadius);

    PaintKit::drawBlurredStroke(painter, shape, accent, lerp(2, 3, glow), lerp(2, 4, glow), lerp(0.5, 0.9, glow));
    PaintKit::drawShadow(painter, shape, QColor(0, 0, 0, qRound(0.3 * 255)), 15, QPointF(0, 6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Colors::controlBackground());
    painter.drawPath(shape);
    painter.setPen(QPen(PaintKit::withOpacity(accent, lerp(0.4, 0.8, glow)), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const double sticky = stickyProgress();
    const bool armed = recordingState().escPressedOnce();
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        if (armed) {
            IndicatorPieces::paintRecordingCancelHint(
                painter, card.adjusted(14, 0, -14, 0), 26, 12, 10, cancelHintText());
        } else {
            const QRectF inner = card.adjusted(14, 12, -14, -12);
            const QRectF barRow(inner.left(), inner.top(), inner.width(), 32);
            const double rowWidth = barCount * 3.0 + (barCount - 1) * 2.0;
            double x = barRow.center().x() - rowWidth / 2.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(armed ? Theme::Colors::orange() : Theme::Colors::red());
            for (int i = 0; i < barCount; ++i, x += 5.0) {
                const double h = barHeight(i);
                painter.drawPath(
                    PaintKit::continuousRoundedRect(QRectF(x, barRow.center().y() - h / 2.0, 3.0, h), 1.5));
            }
            const QRectF captionRow(inner.left(), barRow.bottom(), inner.width(), inner.bottom() - barRow.bottom());
            const QFont timerFont = Theme::Typography::systemFont(18);
            const QString timer = displayedTimerText();
            const double timerWidth = QFontMetricsF(timerFont).horizontalAdvance(timer);
            const QRectF timerRect(captionRow.right() - timerWidth, captionRow.top(), timerWidth, captionRow.height());
            IndicatorPieces::paintRecordingCaption(painter,
                QRectF(captionRow.left(), captionRow.top(), captionRow.width() - timerWidth - 8, captionRow.height()),
                targetAppName(), 11, 10, QFont::Medium, 1);
            painter.setFont(timerFont);
            painter.setPen(Theme::Colors::primaryLabel());
            painter.drawText(timerRect, Qt::AlignRight | Qt::AlignVCenter, timer);
        }
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        IndicatorPieces::paintTranscribingCaption(painter, card.adjusted(14, 0, -14, 0), 12, AnimationClock::seconds());
        painter.restore();
    }
}
