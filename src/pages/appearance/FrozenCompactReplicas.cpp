/*
 * Paints still pictures of the six compact indicator styles, one FrozenReplica subclass per style.
 * Each constructor computes its frame from the same paddings, gaps and font metrics that its
 * paintReplica later lays out with, so the content fits the frame exactly. Shared helpers in the
 * anonymous namespace supply the card surface, the fixed sample time, circles and centred rows of
 * level bars. Fonts are built once in function statics and serve both sizing and painting. Bar
 * heights are fixed vectors, so every paint draws the same picture.
 */
#include "pages/appearance/FrozenCompactReplicas.h"

#include "indicator/LevelBars.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>

using PaintKit::withOpacity;

namespace {

QFont timerFont(double size, QFont::Weight weight)
{
    return Theme::Typography::systemFont(size, weight);
}

double timerWidth(const QFont &font)
{
    // The frames are sized to the width of the exact text that drawTimer paints.
    return QFontMetricsF(font).horizontalAdvance(FrozenReplica::sampleTime);
}

double lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

// The surface, its shadow and the red outline the compact replicas share.
PaintKit::CardStyle surface(const QColor &border, double borderWidth)
{
    // The shadow colour is black at 0.15 × 255 = 38.25, which rounds to alpha 38.
    return { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(0.15 * 255)), 5, QPointF(0, 2), border,
        borderWidth };
}
PaintKit::CardStyle redOutlinedSurface()
{
    return surface(withOpacity(Theme::Colors::red(), 0.4), 1.5);
}

void drawTimer(QPainter &painter, const QRectF &rect, const QFont &font, Qt::Alignment alignment = Qt::AlignLeft)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(Theme::Colors::primaryLabel());
    painter.drawText(rect.adjusted(0, 0, 1, 0), alignment | Qt::AlignVCenter, FrozenReplica::sampleTime);
    painter.restore();
}

QPainterPath circle(QPointF centre, double diameter)
{
    QPainterPath path;
    path.addEllipse(centre, diameter / 2.0, diameter / 2.0);
    return path;
}

// The row is centred on centre.x() by starting it half its width to the left. The lambda reads
// heights by reference, so the vector must outlive the call.
double paintBars(QPainter &painter, QPointF centre, const std::vector<double> &heights, const LevelBars::Look &look)
{
    const int count = static_cast<int>(heights.size());
    return LevelBars::paint(
        painter, centre.x() - LevelBars::rowWidth(count, look) / 2.0, centre.y(), count,
        [&heights](int i) { return heights[static_cast<std::size_t>(i)]; }, look, Theme::Colors::red());
}

// dotBars is used by style b's disk and barBars by style c's eight-bar row.
constexpr LevelBars::Look dotBars { 4.0, 3.0, 1.5 };
constexpr LevelBars::Look barBars { 3.0, 2.0, 1.0 };

const QFont &pillFont()
{
    // As a function-local static, the font is built on first use rather than during static
    // initialisation, then shared by the size calculation and the painting.
    static const QFont font = timerFont(14, QFont::Medium);
    return font;
}
const QFont &smallTimerFont()
{
    static const QFont font = timerFont(13, QFont::Medium);
    return font;
}
constexpr double badgeSymbolSize = 13;

} // namespace

// ---- a: Pill

FrozenPillIndicator::FrozenPillIndicator(QWidget *parent)
    : FrozenReplica(
        QSizeF(14 + 8 + 6 + timerWidth(pillFont()) + 14, std::max(8.0, lineHeight(pillFont())) + 18), parent)
{
    // The frame is 14 padding + 8 dot + 6 gap + the time + 14 padding wide. Its height is the
    // taller of the dot and a text line, plus 9 above and 9 below, which paintReplica's
    // adjusted(14, 9, -14, -9) removes again.
    setObjectName(QStringLiteral("frozenPillIndicator"));
}

void FrozenPillIndicator::paintReplica(QPainter &painter, const QRectF &frame) const
{
    PaintKit::drawCard(painter, PaintKit::capsule(frame), redOutlinedSurface());
    const QRectF content = frame.adjusted(14, 9, -14, -9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Colors::red());
    // The top of the 8 × 8 dot is the content's middle minus 4, which centres it vertically.
    painter.drawEllipse(QRectF(content.left(), content.center().y() - 4, 8, 8));
    // The time starts 14 in: the 8-wide dot plus the 6 gap counted in the constructor.
    drawTimer(painter, content.adjusted(14, 0, 0, 0), pillFont());
}

// ---- b: Dot

FrozenDotIndicator::FrozenDotIndicator(QWidget *parent)
    : FrozenReplica(QSizeF(56, 56), parent)
{
    setObjectName(QStringLiteral("frozenDotIndicator"));
}

const std::vector<double> &FrozenDotIndicator::barHeights()
{
    // Five symmetric heights, with the tallest in the middle.
    static const std::vector<double> heights { 10, 18, 26, 18, 10 };
    return heights;
}

void FrozenDotIndicator::paintReplica(QPainter &painter, const QRectF &frame) const
{
    // The 56 disk exactly fills the 56 × 56 frame, so its outline and shadow fall in the widget's
    // margin.
    PaintKit::drawCard(painter, circle(frame.center(), 56), redOutlinedSurface());
    paintBars(painter, frame.center(), barHeights(), dotBars);
}

// ---- c: Bar

FrozenBarIndicator::FrozenBarIndicator(QWidget *parent)
    : FrozenReplica(QSizeF(14 + LevelBars::rowWidth(8, barBars) + 8 + timerWidth(smallTimerFont()) + 14,
                        std::max(22.0, lineHeight(smallTimerFont())) + 18),
        parent)
{
    // The width is 14 + the row width of eight barBars + 8 gap + the time + 14. The height is the
    // taller of 22 and a text line, plus 18. paintReplica uses the same 14/9 insets and the same 8
    // gap.
    setObjectName(QStringLiteral("frozenBarIndicator"));
}

const std::vector<double> &FrozenBarIndicator::barHeights()
{
    static const std::vector<double> heights { 6, 14, 20, 16, 12, 18, 14, 8 };
    return heights;
}

void FrozenBarIndicator::paintReplica(QPainter &painter, const QRectF &frame) const
{
    PaintKit::drawCard(painter, PaintKit::continuousRoundedRect(frame, 10), redOutlinedSurface());
    const QRectF content = frame.adjusted(14, 9, -14, -9);
    const double barsWidth = LevelBars::rowWidth(8, barBars);
    // The bar row's centre is placed half its width in from the content edge, so the row starts
    // exactly at that edge.
    paintBars(painter, QPointF(content.left() + barsWidth / 2.0, content.center().y()), barHeights(), barBars);
    drawTimer(painter, content.adjusted(barsWidth + 8, 0, 0, 0), smallTimerFont());
}

// ---- d: Badge

FrozenBadgeIndicator::FrozenBadgeIndicator(QWidget *parent)
    : FrozenReplica(QSizeF(12 + badgeSymbolSize + 6 + timerWidth(smallTimerFont()) + 12,
                        std::max(badgeSymbolSize, lineHeight(smallTimerFont())) + 14),
        parent)
{
    setObjectName(QStringLiteral("frozenBadgeIndicator"));
}

void FrozenBadgeIndicator::paintReplica(QPainter &painter, const QRectF &frame) const
{
    // Unlike the other compact styles, the outline uses the secondary label colour at 30% with a
    // 0.5 line instead of red.
    PaintKit::drawCard(
        painter, PaintKit::capsule(frame), surface(withOpacity(Theme::Colors::secondaryLabel(), 0.3), 0.5));
    const QRectF content = frame.adjusted(12, 7, -12, -7);
    // The 13 × 13 microphone is centred vertically. The time then starts 13 + 6 in, matching the
    // constructor's sum.
    const QRectF mic(content.left(), content.center().y() - badgeSymbolSize / 2.0, badgeSymbolSize, badgeSymbolSize);
    Icons::paint(painter, QStringLiteral("mic.fill"), mic, Theme::Colors::red());
    drawTimer(painter, content.adjusted(badgeSymbolSize + 6, 0, 0, 0), smallTimerFont());
}

// ---- e: Ring

FrozenRingIndicator::FrozenRingIndicator(QWidget *parent)
    : FrozenReplica(QSizeF(56, 56), parent)
{
    setObjectName(QStringLiteral("frozenRingIndicator"));
}

void FrozenRingIndicator::paintReplica(QPainter &painter, const QRectF &frame) const
{
    const QPointF centre = frame.center();
    painter.save();
    painter.translate(centre);
    // The sweep starts at the top and runs clockwise: turn Qt's counter-clockwise
    // gradient over, then a quarter turn back.
    painter.rotate(-90);
    painter.scale(1, -1);
    // The colour stops run from transparent at 0 to full red at 1, so after the turn above the
    // ring brightens along its sweep.
    QConicalGradient gradient(QPointF(0, 0), 0);
    const QColor red = Theme::Colors::red();
    gradient.setColorAt(0.0, withOpacity(red, 0.0));
    gradient.setColorAt(0.4, withOpacity(red, 0.3));
    gradient.setColorAt(0.7, withOpacity(red, 0.7));
    gradient.setColorAt(1.0, red);
    painter.setPen(QPen(QBrush(gradient), 4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // A radius of 28 puts the centre of the 4-wide stroke on the edge of the 56 frame, so the
    // outer 2 pixels of the stroke fall in the shadow margin.
    painter.drawEllipse(QPointF(0, 0), 28, 28);
    painter.restore();

    // A 46 disk covers the ring's inner part. It has a lighter shadow (0.1 × 255 rounds to alpha
    // 26) and a transparent, zero-width outline, and the time is centred in its 46 × 46 square.
    PaintKit::drawCard(painter, circle(centre, 46),
        { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(0.1 * 255)), 3, QPointF(0, 1), Qt::transparent,
            0 });
    drawTimer(
        painter, QRectF(centre.x() - 23, centre.y() - 23, 46, 46), timerFont(12, QFont::DemiBold), Qt::AlignHCenter);
}

// ---- f: Radar

FrozenRadarIndicator::FrozenRadarIndicator(QWidget *parent)
    : FrozenReplica(QSizeF(36, 36), parent)
{
    setObjectName(QStringLiteral("frozenRadarIndicator"));
}

void FrozenRadarIndicator::paintReplica(QPainter &painter, const QRectF &frame) const
{
    const QPointF centre = frame.center();
    painter.setPen(QPen(withOpacity(Theme::Colors::red(), 0.2), 2));
    painter.setBrush(Qt::NoBrush);
    // A radius of 18 matches the 36 frame. The dot's red shadow is drawn before its fill so the
    // fill lies on top.
    painter.drawEllipse(centre, 18, 18);
    const QPainterPath dot = circle(centre, 12);
    PaintKit::drawShadow(painter, dot, withOpacity(Theme::Colors::red(), 0.5), 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::Colors::red());
    painter.drawPath(dot);
}
