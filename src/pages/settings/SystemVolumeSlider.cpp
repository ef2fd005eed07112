#include "pages/settings/SystemVolumeSlider.h"

#include "pages/settings/SettingsTickSlider.h"
#include "ui/Accessibility.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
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

class VolumeSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit VolumeSliderAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Slider)
    {
    }

    SystemVolumeSlider *slider() const { return static_cast<SystemVolumeSlider *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return SystemVolumeSlider::percentText(slider()->value());
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant &value) override
    {
        bool isNumber = false;
        const double wanted = value.toDouble(&isNumber);
        if (isNumber && widget()->isEnabled())
            slider()->writeValue(wanted);
    }
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0 / stepsPerUnit; }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names << increaseAction() << decreaseAction();
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name == increaseAction())
            slider()->stepBy(1);
        else if (name == decreaseAction())
            slider()->stepBy(-1);
        else
            QAccessibleWidget::doAction(name);
    }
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
    return QString::number(qRound64(std::clamp(value, -1e9, 1e9) * 100.0)) + QLatin1Char('%');
}

void SystemVolumeSlider::writeValue(double value)
{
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
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        stepBy(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
        stepBy(1);
        return;
    case Qt::Key_PageDown:
        stepBy(-2);
        return;
    case Qt::Key_PageUp:
        stepBy(2);
        return;
    case Qt::Key_Home:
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
