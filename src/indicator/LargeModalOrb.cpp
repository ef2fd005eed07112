/*
 * Draws the orb style: two rings and a filled core, each scaled about the frame's centre by its
 * own eased scale, with the microphone fading out and a spinner fading in as transcription takes
 * over. Each level from the monitor sets three target scales and hands them to an
 * AnimatedBarHeights, and the painter reads the gliding values at the current clock time.
 */
#include "indicator/LargeModalOrb.h"

#include "indicator/AudioLevelMonitor.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QRadialGradient>

using PaintKit::lerp;
using PaintKit::withOpacity;

LargeModalOrb::LargeModalOrb(RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent)
    : TintedIndicatorView(recordingState, QSize(110, 110), parent)
{
    // A level of 0 gives scales of 1.0; a level of 1 gives 1.3, 1.2 and 1.15, so the outer ring
    // swells most and the core least.
    connect(&monitor, &AudioLevelMonitor::levelChanged, this, [this](double level) {
        m_targets[0] = 1.0 + 0.3 * level;
        m_targets[1] = 1.0 + 0.2 * level;
        m_targets[2] = 1.0 + 0.15 * level;
        // The targets are stamped with the same clock the painter reads, so each layer glides from
        // where it is drawn now.
        m_scales.setTargets({ m_targets[0], m_targets[1], m_targets[2] }, AnimationClock::seconds());
        update();
    });
}

void LargeModalOrb::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double now = AnimationClock::seconds();
    const double glow = pulsePhase(1.0);
    const QColor tint = animatedStateTint();
    const QPointF centre = frameRect().center();

    // A scaled layer scales its stroke too.
    auto ring = [&](double diameter, double scale, double opacity, double lineWidth) {
        // Saved and restored so one ring's translate and scale do not carry into the next layer.
        painter.save();
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.setPen(QPen(withOpacity(tint, opacity), lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(), diameter / 2.0, diameter / 2.0);
        painter.restore();
    };
    // Outer ring is 64 across at 0.2 opacity, middle ring 48 across at 0.4; both sizes are before
    // scaling.
    ring(64, m_scales.current(0, now), 0.2, 3);
    ring(48, m_scales.current(1, now), 0.4, 2);

    painter.save();
    painter.translate(centre);
    const double inner = m_scales.current(2, now);
    painter.scale(inner, inner);
    QPainterPath core;
    core.addEllipse(QPointF(), 16, 16);
    // The shadow is painted before the fill so the core sits on top, and its blur breathes between
    // 6 and 12 with the glow.
    PaintKit::drawShadow(painter, core, withOpacity(tint, 0.6), lerp(6, 12, glow));
    // The gradient's radius of 20 is larger than the core's 16, so the rim reaches only the 0.8
    // point: opacity 0.8 + 0.8 × (0.4 − 0.8) = 0.48 at the edge.
    QRadialGradient gradient(QPointF(), 20);
    gradient.setColorAt(0.0, withOpacity(tint, 0.8));
    gradient.setColorAt(1.0, withOpacity(tint, 0.4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(core);
    painter.restore();

    const double sticky = stickyProgress();
    // A cross-fade: at sticky 0 only the microphone shows, at 1 only the spinner, and in between
    // both with opacities that add to 1.
    if (sticky < 1.0) {
        painter.save();
        painter.setOpacity(1.0 - sticky);
        Icons::paint(painter, QStringLiteral("mic.fill"), QRectF(centre.x() - 7, centre.y() - 7, 14, 14), Qt::white);
        painter.restore();
    }
    if (sticky > 0.0) {
        painter.save();
        painter.setOpacity(sticky);
        PaintKit::drawSpinner(painter, centre, 16, Qt::white, now);
        painter.restore();
    }
}
