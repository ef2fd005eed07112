#include "pages/settings/SystemVolumeSlider.h"

#include "pages/settings/SettingsTickSlider.h"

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
    return std::round(std::clamp(f, 0.0, 1.0) * stepsPerUnit) / stepsPerUnit;
}

} // namespace

SystemVolumeSlider::SystemVolumeSlider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(static_cast<int>(stripHeight));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SystemVolumeSlider::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
}

double SystemVolumeSlider::valueAt(double x, double width)
{
    const double f = (x - thumbWidth / 2) / (width - thumbWidth);
    // Not below 1, or no number at all (a strip no wider than the thumb): the top.
    if (!(f < 1.0))
        return 1.0;
    return snapped(f);
}

double SystemVolumeSlider::thumbOffset(double width) const
{
    return m_value * (width - thumbWidth);
}

void SystemVolumeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    SettingsTickSlider::paintStrip(painter, *this, markCount, thumbOffset(width()));
}

void SystemVolumeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    Q_EMIT valueWritten(valueAt(event->position().x(), width()));
}

void SystemVolumeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    Q_EMIT valueWritten(valueAt(event->position().x(), width()));
}

void SystemVolumeSlider::keyPressEvent(QKeyEvent *event)
{
    // From the step at or next to the value, so a value between steps lands on one.
    const double step = 1.0 / stepsPerUnit;
    double target = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        target = std::ceil(m_value * stepsPerUnit - 1e-9) / stepsPerUnit - step;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        target = std::floor(m_value * stepsPerUnit + 1e-9) / stepsPerUnit + step;
        break;
    case Qt::Key_PageDown:
        target = std::ceil(m_value * stepsPerUnit - 1e-9) / stepsPerUnit - 2 * step;
        break;
    case Qt::Key_PageUp:
        target = std::floor(m_value * stepsPerUnit + 1e-9) / stepsPerUnit + 2 * step;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    Q_EMIT valueWritten(snapped(target));
}
