#include "pages/hotkeys/HotkeyChip.h"

#include "ui/Accessibility.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr double cornerRadius = 6;

class ChipAccessible final : public QAccessibleWidget
{
public:
    explicit ChipAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::HotkeyField)
    {
    }

    HotkeyChip *chip() const { return static_cast<HotkeyChip *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return chip()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (chip()->isOperable() && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            if (chip()->isOperable() && widget()->isEnabled())
                Q_EMIT chip()->activated();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
};

} // namespace

HotkeyChip::HotkeyChip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hotkeyChip"));
    setFont(Theme::Typography::body());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    Accessibility::registerInterface(
        "HotkeyChip", [](QWidget *widget) -> QAccessibleInterface * { return new ChipAccessible(widget); });
}

void HotkeyChip::setLook(const QString &text, const QColor &textColour, const QColor &background)
{
    const bool resized = text != m_text;
    m_text = text;
    m_textColour = textColour;
    m_background = background;
    updateName();
    if (resized) {
        updateGeometry();
        QAccessibleValueChangeEvent changed(this, text);
        QAccessible::updateAccessibility(&changed);
    }
    update();
}

void HotkeyChip::setCaption(const QString &caption)
{
    m_caption = caption;
    updateName();
}

void HotkeyChip::updateName()
{
    setAccessibleName(m_caption.isEmpty() ? m_text : m_caption);
}

void HotkeyChip::setOperable(bool operable)
{
    m_operable = operable;
    setFocusPolicy(operable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(operable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize HotkeyChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding };
}

void HotkeyChip::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (m_operable && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        Q_EMIT activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HotkeyChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawPath(PaintKit::continuousRoundedRect(QRectF(rect()), cornerRadius));
    painter.setPen(m_textColour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
    if (hasFocus())
        Accessibility::drawFocusRing(
            painter, PaintKit::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1));
}
