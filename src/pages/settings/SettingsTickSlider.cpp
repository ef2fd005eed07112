/*
 * Draws a horizontal strip of tick marks with a thumb, over a value range from lower to upper, and
 * optionally snaps values to the marks. Pointer, keyboard and accessibility input are all turned
 * into a value through valueAtFraction and emitted as valueWritten. The shown value changes only
 * through setValue, which repaints and raises an accessibility value-change event.
 * StripSliderAccessible sends value text, value writes and the increase and decrease actions to
 * virtual hooks, and TickSliderAccessible maps those hooks onto the slider.
 */
#include "pages/settings/SettingsTickSlider.h"

#include "ui/Accessibility.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double thumbWidth = 10;
constexpr double stripHeight = 22;

class TickSliderAccessible final : public StripSliderAccessible
{
public:
    using StripSliderAccessible::StripSliderAccessible;

    SettingsTickSlider *slider() const { return static_cast<SettingsTickSlider *>(widget()); }

    QVariant currentValue() const override { return slider()->value(); }
    QVariant maximumValue() const override { return slider()->upper(); }
    QVariant minimumValue() const override { return slider()->lower(); }
    QVariant minimumStepSize() const override
    {
        // With fewer than two ticks the divisor is 1, so a single step spans the whole range.
        const int steps = std::max(slider()->tickCount() - 1, 1);
        return (slider()->upper() - slider()->lower()) / static_cast<float>(steps);
    }

protected:
    QString valueText() const override { return SettingsTickSlider::percentText(slider()->value()); }
    void write(double value) override { slider()->writeValue(static_cast<float>(value)); }
    void step(int steps) override { slider()->stepMarks(steps); }
};

} // namespace

StripSliderAccessible::StripSliderAccessible(QWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Slider)
{
}

QString StripSliderAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return valueText();
    return QAccessibleWidget::text(t);
}

void *StripSliderAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void StripSliderAccessible::setCurrentValue(const QVariant &value)
{
    bool isNumber = false;
    const double wanted = value.toDouble(&isNumber);
    // A value that is not a number, or any value while the slider is disabled, is ignored.
    if (isNumber && widget()->isEnabled())
        write(wanted);
}

QStringList StripSliderAccessible::actionNames() const
{
    QStringList names = QAccessibleWidget::actionNames();
    if (widget()->isEnabled())
        names << increaseAction() << decreaseAction();
    return names;
}

void StripSliderAccessible::doAction(const QString &name)
{
    if (name == increaseAction())
        step(1);
    else if (name == decreaseAction())
        step(-1);
    else
        QAccessibleWidget::doAction(name);
}

SettingsTickSlider::SettingsTickSlider(float lower, float upper, int tickCount, bool snap, QWidget *parent)
    : QWidget(parent)
    , m_lower(lower)
    , m_upper(upper)
    , m_tickCount(tickCount)
    , m_snap(snap)
    , m_value(lower)
{
    setFixedHeight(static_cast<int>(stripHeight));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Accessibility::registerInterface("SettingsTickSlider",
        [](QWidget *widget) -> QAccessibleInterface * { return new TickSliderAccessible(widget); });
}

void SettingsTickSlider::setValue(float value)
{
    // An equal value returns early, so no repaint and no accessibility event are raised.
    if (m_value == value)
        return;
    m_value = value;
    update();
    QAccessibleValueChangeEvent changed(this, m_value);
    QAccessible::updateAccessibility(&changed);
}

void SettingsTickSlider::writeValue(float value)
{
    // Not a number: no position a drag could reach.
    if (std::isnan(value) || !(m_upper > m_lower))
        return;
    // The value becomes a fraction of the range and goes through the same clamping and snapping as
    // a drag. Example: a range from 0 to 2 with a written 3 gives a fraction of 1.5, which is
    // clamped to 1 and emits 2.
    Q_EMIT valueWritten(valueAtFraction((value - m_lower) / (m_upper - m_lower)));
}

float SettingsTickSlider::valueAt(double x, double width) const
{
    // The thumb's centre travels from thumbWidth/2 to width − thumbWidth/2, so x is measured from
    // that starting point.
    return valueAtFraction(static_cast<float>((x - thumbWidth / 2) / (width - thumbWidth)));
}

float SettingsTickSlider::valueAtFraction(float f) const
{
    // Written as a negated test so that a NaN fraction also ends up at 1.
    if (!(f < 1.0f))
        f = 1.0f;
    else if (f < 0.0f)
        f = 0.0f;
    if (m_snap && m_tickCount >= 2) {
        const float steps = static_cast<float>(m_tickCount - 1);
        const float step = 1.0f / steps;
        // Example: a range from 0 to 2 with 4 ticks gives a step of 1/3, so f = 0.4 rounds to k =
        // 1 and a value of about 0.667, which is then rounded to one decimal, 0.7.
        const float k = std::round(f / step);
        f = k * step;
        float v = m_lower + (m_upper - m_lower) * f;
        v = std::round(v * 10.0f) / 10.0f;
        return v;
    }
    return m_lower + (m_upper - m_lower) * f;
}

double SettingsTickSlider::thumbOffset(double width) const
{
    const float p = (m_value - m_lower) / (m_upper - m_lower);
    return static_cast<double>(p) * (width - thumbWidth);
}

QString SettingsTickSlider::percentText(float value)
{
    const float hundredfold = value * 100.0f;
    // Beyond 2^63 the conversion has no defined result.
    if (!std::isfinite(hundredfold) || std::fabs(hundredfold) >= 9.2e18f)
        return QStringLiteral("—%");
    return QString::number(static_cast<qint64>(hundredfold)) + QLatin1Char('%');
}

float SettingsTickSlider::valueOfMark(int k) const
{
    if (m_tickCount < 2)
        return m_lower;
    // The value a click right on mark k writes: its centre maps onto the fraction k / steps.
    const double w = 1000.0;
    // Any width gives the same fraction; 1000 is only a convenient one. Example: with 5 ticks and
    // k = 2, x = 5 + 990 × 0.5 = 500, and valueAt gives (500 − 5) / 990 = 0.5.
    const double x = thumbWidth / 2 + (w - thumbWidth) * (static_cast<double>(k) / (m_tickCount - 1));
    return valueAt(x, w);
}

int SettingsTickSlider::nearestMark() const
{
    if (m_tickCount < 2 || !(m_upper > m_lower))
        return 0;
    // The value is placed in the range and the nearest mark index is taken, clamped so that
    // out-of-range values map to the first or last mark.
    const double p = (static_cast<double>(m_value) - m_lower) / (static_cast<double>(m_upper) - m_lower);
    const double k = std::round(p * (m_tickCount - 1));
    return static_cast<int>(std::clamp(k, 0.0, static_cast<double>(m_tickCount - 1)));
}

void SettingsTickSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintStrip(painter, *this, m_tickCount, thumbOffset(width()));
}

void SettingsTickSlider::paintStrip(QPainter &painter, const QWidget &slider, int tickCount, double thumbOffset)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = slider.width();
    const double middle = stripHeight / 2;

    QColor track = Theme::Colors::separator();
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(0, middle - 2, w, 4), 2, 2);

    QColor tick(142, 142, 147);
    tick.setAlphaF(0.6f);
    if (tickCount > 0) {
        // The last tick starts at w − 1, so its 1-pixel-wide rectangle ends at the right edge.
        const double spacing = tickCount > 1 ? (w - 1) / (tickCount - 1) : 0;
        for (int i = 0; i < tickCount; ++i)
            painter.fillRect(QRectF(i * spacing, middle - 5, 1, 10), tick);
    }

    const QColor thumb = slider.hasFocus() ? slider.palette().color(QPalette::Highlight) : QColor(142, 142, 147);
    painter.setBrush(thumb);
    const QRectF thumbRect(thumbOffset, 0, thumbWidth, stripHeight);
    painter.drawRoundedRect(thumbRect, 4, 4);
    if (slider.hasFocus()) {
        // The ring hugs the thumb: the strip is only as tall as the thumb, so it sits just inside it.
        QPainterPath ring;
        ring.addRoundedRect(thumbRect.adjusted(1, 1, -1, -1), 3, 3);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
}

void SettingsTickSlider::writeAt(double x)
{
    const float v = valueAt(x, width());
    Q_EMIT valueWritten(v);
}

void SettingsTickSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Taking focus first makes the thumb draw in the highlight colour with its ring.
    setFocus(Qt::MouseFocusReason);
    writeAt(event->position().x());
}

void SettingsTickSlider::mouseMoveEvent(QMouseEvent *event)
{
    // Moves count only while the left button is held, so they act as a drag.
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    writeAt(event->position().x());
}

void SettingsTickSlider::stepMarks(int marks)
{
    if (marks == 0)
        return;
    const int last = std::max(m_tickCount - 1, 0);
    // Example: with marks at 0, 0.25, 0.5, 0.75 and 1 and a value of 0.6, the nearest mark is 2
    // (0.5). A step of +1 targets mark 3 (0.75). A step of −1 targets mark 1, but because 0.6 lies
    // above mark 2 it stops at 0.5.
    int target = marks < 0 ? std::max(nearestMark() + marks, 0) : std::min(nearestMark() + marks, last);
    // A value outside the range, or between marks, first goes to the mark beside it on that side.
    if ((marks < 0 && m_value > valueOfMark(nearestMark())) || (marks > 0 && m_value < valueOfMark(nearestMark())))
        target = nearestMark();
    Q_EMIT valueWritten(valueOfMark(target));
}

void SettingsTickSlider::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        // Page keys move one mark, like the arrow keys.
        stepMarks(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        stepMarks(1);
        return;
    case Qt::Key_Home:
        Q_EMIT valueWritten(valueOfMark(0));
        return;
    case Qt::Key_End:
        Q_EMIT valueWritten(valueOfMark(std::max(m_tickCount - 1, 0)));
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
}
