/*
 * Computes a bar row's width and paints the row, so callers can centre the row before painting it.
 */
#include "indicator/LevelBars.h"

#include "ui/PaintKit.h"

#include <QPainter>

namespace LevelBars {

double rowWidth(int count, const Look &look)
{
    // Example: 34 bars 3 wide and 2 apart give 102 + 66 = 168. A count of zero or less gives 0.
    return count <= 0 ? 0.0 : count * look.barWidth + (count - 1) * look.spacing;
}

double paint(QPainter &painter, double left, double midY, int count, const std::function<double(int)> &barHeight,
    const Look &look, const QColor &colour)
{
    // Save and restore return the caller's render hints, pen and brush unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = 0; i < count; ++i) {
        const double h = barHeight(i);
        const QRectF bar(left + i * (look.barWidth + look.spacing), midY - h / 2.0, look.barWidth, h);
        painter.drawPath(PaintKit::continuousRoundedRect(bar, look.cornerRadius));
    }
    painter.restore();
    return rowWidth(count, look);
}

} // namespace LevelBars
