/*
 * Shows a level from 0 to 1 but never changes it on input. Presses, drags, keys and screen-reader
 * writes are turned into a snapped value and emitted through valueWritten, and only setValue
 * changes what is drawn. The accessible interface registered in the constructor reads value() and
 * sends its writes and steps into writeValue and stepBy, so every input path shares the same
 * snapping. Painting hands the strip to SettingsTickSlider with the thumb offset.
 */
#include "pages/settings/SystemVolumeSlider.h"

#include "pages/settings/SettingsTickSlider.h"
#include "ui/Accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double thumbWidth = 10;
constexpr double stripHeight = 22;
constexpr double stepsPerUnit = 20; // multiples of 0.05

double snapped(double f)
{
    // Clamps first, then rounds to the nearest 0.05: 0.337 gives 6.74, then 7, then 0.35; 1.3
    // gives 1.0.
    return std::round(std::clamp(f, 0.0, 1.0) * stepsPerUnit) / stepsPerUnit;
}

class VolumeSliderAccessible final : public StripSliderAccessible
{
public:
    using StripSliderAccessible::StripSliderAccessible;

    SystemVolumeSlider *slider() const { return static_cast<SystemVolumeSlider *>(widget()); }

    QVariant currentValue() const override { return slider()->value(); }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0 / stepsPerUnit; }

protected:
    QString valueText() const override { return SystemVolumeSlider::percentText(slider()->value()); }
    void write(double value) override { slider()->writeValue(value); }
    void step(int steps) override { slider()->stepBy(steps); }
};

} // namespace

SystemVolumeSlider::SystemVolumeSlider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(static_cast<int>(stripHeight));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Accessibility::registerInterface("SystemVolumeSlider",
        [](QWidget *widget) -> QAccessibleInterface * { return new VolumeSliderAccessible(widget); });
}

void SystemVolumeSlider::setValue(double value)
{
    // An owner that writes the emitted value back unchanged causes no repaint and no accessibility
    // event.
    if (m_value == value)
        return;
    m_value = value;
    update();
    QAccessibleValueChangeEvent changed(this, m_value);
    QAccessible::updateAccessibility(&changed);
}

QString SystemVolumeSlider::percentText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("—%");
    // The clamp keeps the hundredfold within qRound64's range; 0.355 gives 35.5, rounded to 36, so
    // "36%".
    return QString::number(qRound64(std::clamp(value, -1e9, 1e9) * 100.0)) + QLatin1Char('%');
}

void SystemVolumeSlider::writeValue(double value)
{
    // A NaN would pass through clamp and round unchanged and be emitted.
    if (std::isnan(value))
        return;
    Q_EMIT valueWritten(snapped(value));
}

void SystemVolumeSlider::stepBy(int steps)
{
    const double step = 1.0 / stepsPerUnit;
    // From the step at or next to the value, so a value between steps lands on one.
    const double from = steps < 0 ? std::ceil(m_value * stepsPerUnit - 1e-9) / stepsPerUnit
                                  : std::floor(m_value * stepsPerUnit + 1e-9) / stepsPerUnit;
    Q_EMIT valueWritten(snapped(from + steps * step));
}

double SystemVolumeSlider::valueAt(double x, double width)
{
    // On a strip 210 wide, x = 5 gives 0 and x = 205 gives 1; x = 100 gives 95/200 = 0.475, which
    // snaps to 0.5.
    const double f = (x - thumbWidth / 2) / (width - thumbWidth);
    // Not below 1, or no number at all (a strip no wider than the thumb): the top.
    if (!(f < 1.0))
        return 1.0;
    return snapped(f);
}

double SystemVolumeSlider::thumbOffset(double width) const
{
    // With value 0.5 and width 210 the thumb starts at 100; a value outside 0 to 1 draws it off
    // the strip.
    return m_value * (width - thumbWidth);
}

void SystemVolumeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SettingsTickSlider::paintStrip(painter, *this, markCount, thumbOffset(width()));
}

void SystemVolumeSlider::mousePressEvent(QMouseEvent *event)
{
    // Only the left button sets a value; other buttons go to QWidget.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Takes focus so the arrow keys act on the slider right after a click.
    setFocus(Qt::MouseFocusReason);
    Q_EMIT valueWritten(valueAt(event->position().x(), width()));
}

void SystemVolumeSlider::mouseMoveEvent(QMouseEvent *event)
{
    // A hover or a drag with another button passes through without writing.
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    Q_EMIT valueWritten(valueAt(event->position().x(), width()));
}

void SystemVolumeSlider::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        stepBy(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
        stepBy(1);
        return;
    // Page keys move two steps, 0.1.
    case Qt::Key_PageDown:
        stepBy(-2);
        return;
    case Qt::Key_PageUp:
        stepBy(2);
        return;
    case Qt::Key_Home:
        // Home and End go through writeValue, so they emit exactly 0 and 1 whatever the current
        // value is.
        writeValue(0);
        return;
    case Qt::Key_End:
        writeValue(1);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
}
