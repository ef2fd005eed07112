#pragma once

#include <QColor>

#include <functional>

class QPainter;

// A row of level bars as every bar style draws it: rounded bars side by side,
// each centred on one horizontal line, all in one colour. The live styles feed
// it their animated heights; the still pictures of the Appearance page feed it
// fixed ones.
namespace LevelBars {

struct Look
{
    double barWidth;
    double spacing;
    double cornerRadius;
};

double rowWidth(int count, const Look &look);
// Paints `count` bars from `left`, bar i `barHeight(i)` high, centred on `midY`.
// Returns the row's width.
double paint(QPainter &painter, double left, double midY, int count, const std::function<double(int)> &barHeight,
    const Look &look, const QColor &colour);

} // namespace LevelBars
