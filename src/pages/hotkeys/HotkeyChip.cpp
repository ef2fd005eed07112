#include "pages/hotkeys/HotkeyChip.h"

#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr double cornerRadius = 6;

} // namespace

HotkeyChip::HotkeyChip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hotkeyChip"));
    setFont(Theme::Typography::body());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HotkeyChip::setLook(const QString &text, const QColor &textColour, const QColor &background)
{
    const bool resized = text != m_text;
    m_text = text;
    m_textColour = textColour;
    m_background = background;
    setAccessibleName(text);
    if (resized)
        updateGeometry();
    update();
}

QSize HotkeyChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(m_text) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding };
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
}
