/*
 * Paints a checkable button as a 32×18 capsule track, filled with the accent colour when checked
 * and a faint secondary colour otherwise, with a white knob at the right end when checked and at
 * the left when not. The track is centred in whatever size the widget gets, and the focus ring is
 * drawn 2 units outside it.
 */
#include "pages/dictionary/SmallSwitch.h"

#include "ui/Accessibility.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QPainter>

namespace {
// Margin on each side of the track, wide enough to hold the focus ring drawn 2 units outside it.
constexpr int ringRoom = 3;
} // namespace

SmallSwitch::SmallSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SmallSwitch::sizeHint() const
{
    // Room around the track for the focus ring.
    return { 32 + 2 * ringRoom, 18 + 2 * ringRoom };
}

void SmallSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted 38×24 size the offset is (3, 3), so the track spans x 3 to 35.
    const QRectF track = QRectF(0, 0, 32, 18).translated((width() - 32) / 2.0, (height() - 18) / 2.0);
    const QColor fill
        = isChecked() ? PageStyle::accentColour() : PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.3);
    painter.fillPath(PaintKit::capsule(track), fill);
    const double knob = track.height() - 4;
    // The knob is 14 across with a 2-unit gap; checked on a 38-wide widget it starts at x 35 − 2 −
    // 14 = 19.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus())
        Accessibility::drawFocusRing(painter, PaintKit::capsule(track.adjusted(-2, -2, 2, 2)));
}
