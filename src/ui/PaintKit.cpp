/*
 * Offers painting helpers for the custom-drawn views. AnimationClock gives one shared time in
 * seconds, and it can be frozen at a fixed value. Curves turns elapsed time into progress values.
 * PaintKit has colour arithmetic, rounded shape paths, cards, a spinner and elapsed-time text.
 * Blurred strokes and shadows are drawn offscreen, blurred by repeated box passes and kept in a
 * small cache keyed by what was drawn, so a cycling glow soon stops re-blurring.
 */
#include "ui/PaintKit.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::optional<double> &frozenTime()
{
    static std::optional<double> value;
    return value;
}

QElapsedTimer &runningTimer()
{
    // Started the first time it is reached, so running time counts from the first use of the
    // clock.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// One horizontal then vertical box pass over premultiplied ARGB. It runs for
// every frame of an animated glow, on the main thread: the pixels are reached
// through one pointer, not through QImage's per-line accessors, which check
// for a shared copy on every call.
void boxBlur(QImage &image, int radius)
{
    if (radius < 1 || image.isNull())
        return;
    const int width = image.width();
    const int height = image.height();
    const int window = 2 * radius + 1;
    auto *pixels = reinterpret_cast<QRgb *>(image.bits());
    const qsizetype rowStep = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    // Each line is copied out first because results are written back in place while the sliding
    // sum still needs the old values behind the current pixel.
    std::vector<QRgb> line(static_cast<std::size_t>(std::max(width, height)));
    // Four divisions by the window per pixel, done as a multiply: exact while
    // sum × window stays below 2^32, that is for any sum of at most 255 ×
    // window with a window under 4096 pixels.
    const quint64 inverse = (quint64(1) << 32) / static_cast<quint64>(window) + 1;
    const bool exactByMultiply = window < 4096;
    auto divided = [inverse, exactByMultiply, window](int sum) {
        return exactByMultiply ? static_cast<int>((static_cast<quint64>(sum) * inverse) >> 32) : sum / window;
    };
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        const qsizetype step = horizontal ? 1 : rowStep;
        for (int l = 0; l < lines; ++l) {
            QRgb *first = horizontal ? pixels + l * rowStep : pixels + l;
            for (int i = 0; i < length; ++i)
                line[static_cast<std::size_t>(i)] = first[i * step];
            int sums[4] = { 0, 0, 0, 0 };
            auto add = [&](int i, int sign) {
                // Positions outside the line add nothing, as if they were transparent, so edges
                // fade toward transparent.
                if (i < 0 || i >= length)
                    return;
                const QRgb p = line[static_cast<std::size_t>(i)];
                sums[0] += sign * qAlpha(p);
                sums[1] += sign * qRed(p);
                sums[2] += sign * qGreen(p);
                sums[3] += sign * qBlue(p);
            };
            // Before the first output the sum covers positions -radius to radius. Each step
            // removes the oldest pixel and adds the next, so output i always averages i-radius to
            // i+radius.
            for (int i = -radius; i <= radius; ++i)
                add(i, 1);
            for (int i = 0; i < length; ++i) {
                first[i * step] = qRgba(divided(sums[1]), divided(sums[2]), divided(sums[3]), divided(sums[0]));
                add(i - radius, -1);
                add(i + radius + 1, 1);
            }
        }
    };
    // Horizontal then vertical gives a separable square blur; in the vertical pass step moves one
    // whole row.
    pass(true);
    pass(false);
}

} // namespace

double AnimationClock::seconds()
{
    // When a time is frozen, every caller sees that value until freezeAt(std::nullopt) releases
    // it.
    if (frozenTime())
        return *frozenTime();
    return static_cast<double>(runningTimer().nsecsElapsed()) / 1e9;
}

void AnimationClock::freezeAt(std::optional<double> seconds)
{
    frozenTime() = seconds;
}

bool AnimationClock::isFrozen()
{
    return frozenTime().has_value();
}

namespace Curves {

double linear(double t)
{
    return std::clamp(t, 0.0, 1.0);
}

double cubicBezier(double t, double x1, double y1, double x2, double y2)
{
    // Input is clamped to 0..1 first. For easeInOut, t = 0.5 gives x = 0.5 at s = 0.5 on the first
    // Newton step, and the result is y = 0.5.
    t = linear(t);
    // Each coordinate is a cubic in the curve parameter s with ends at 0 and 1.
    auto coordinate = [](double s, double p1, double p2) {
        const double u = 1.0 - s;
        return 3.0 * u * u * s * p1 + 3.0 * u * s * s * p2 + s * s * s;
    };
    auto slope = [](double s, double p1, double p2) {
        const double u = 1.0 - s;
        return 3.0 * u * u * p1 + 6.0 * u * s * (p2 - p1) + 3.0 * s * s * (1.0 - p2);
    };
    // Find the parameter whose x is t: Newton steps, then bisection if they stall.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = coordinate(s, x1, x2) - t;
        if (std::abs(error) < 1e-7)
            return coordinate(s, y1, y2);
        const double d = slope(s, x1, x2);
        // A near-flat slope would throw Newton far off, so it gives up and bisects instead.
        if (std::abs(d) < 1e-6)
            break;
        s = std::clamp(s - error / d, 0.0, 1.0);
    }
    double low = 0.0, high = 1.0;
    s = t;
    // Forty halvings narrow the parameter to about 1e-12, well inside the tolerance.
    for (int i = 0; i < 40; ++i) {
        const double x = coordinate(s, x1, x2);
        if (std::abs(x - t) < 1e-7)
            break;
        (x < t ? low : high) = s;
        s = (low + high) / 2.0;
    }
    return coordinate(s, y1, y2);
}

// The timing curves of the other platform's named animations.
double easeIn(double t)
{
    return cubicBezier(t, 0.42, 0.0, 1.0, 1.0);
}

double easeOut(double t)
{
    return cubicBezier(t, 0.0, 0.0, 0.58, 1.0);
}

double easeInOut(double t)
{
    return cubicBezier(t, 0.42, 0.0, 0.58, 1.0);
}

double spring(double elapsedSeconds, double responseSeconds, double dampingFraction)
{
    // The spring starts at 0 and settles toward 1; times up to zero return the start.
    if (elapsedSeconds <= 0)
        return 0.0;
    // The response floor of 1e-3 avoids dividing by zero. For example, a response of 0.5 gives
    // omega = 4π, about 12.57.
    const double omega = 2.0 * M_PI / std::max(responseSeconds, 1e-3);
    const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
    // Damping is clamped to at most 1, so 1 or more takes the critically damped form, which never
    // overshoots; lower values oscillate around 1 as they decay.
    if (zeta >= 1.0)
        return 1.0 - (1.0 + omega * elapsedSeconds) * std::exp(-omega * elapsedSeconds);
    const double damped = omega * std::sqrt(1.0 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * elapsedSeconds);
    return 1.0
        - decay * (std::cos(damped * elapsedSeconds) + zeta * omega / damped * std::sin(damped * elapsedSeconds));
}

double autoreversing(double elapsedSeconds, double durationSeconds)
{
    if (durationSeconds <= 0 || elapsedSeconds <= 0)
        return 0.0;
    // cycle runs from 0 to 2 and folds back after 1. For example, duration 1 and elapsed 1.25 give
    // cycle 1.25, eased at 0.75.
    const double cycle = std::fmod(elapsedSeconds, 2.0 * durationSeconds) / durationSeconds;
    return easeInOut(cycle <= 1.0 ? cycle : 2.0 - cycle);
}

double repeating(double elapsedSeconds, double durationSeconds)
{
    if (durationSeconds <= 0 || elapsedSeconds <= 0)
        return 0.0;
    // For example, 2.5 seconds into a 1-second cycle gives 0.5.
    return std::fmod(elapsedSeconds, durationSeconds) / durationSeconds;
}

double transition(double elapsedSeconds, double durationSeconds, double (*curve)(double))
{
    // A zero or negative duration counts as already finished.
    if (durationSeconds <= 0)
        return 1.0;
    return curve(elapsedSeconds / durationSeconds);
}

} // namespace Curves

namespace PaintKit {

double lerp(double from, double to, double t)
{
    return from + (to - from) * t;
}

QColor withOpacity(QColor colour, double opacity)
{
    // Scales the existing alpha rather than replacing it: alpha 0.5 with opacity 0.85 gives 0.425.
    colour.setAlphaF(static_cast<float>(std::clamp(colour.alphaF() * opacity, 0.0, 1.0)));
    return colour;
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    // Every channel, alpha included, is interpolated in RGB after t is clamped to 0..1.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(lerp(from.redF(), to.redF(), t)),
        static_cast<float>(lerp(from.greenF(), to.greenF(), t)), static_cast<float>(lerp(from.blueF(), to.blueF(), t)),
        static_cast<float>(lerp(from.alphaF(), to.alphaF(), t)));
}

QColor brightened(const QColor &colour, double amount)
{
    // Adds the same amount to red, green and blue, each clamped to 0..1, for example 0.9 plus 0.2
    // gives 1.0. Alpha is kept.
    auto part = [amount](float value) { return static_cast<float>(std::clamp(value + amount, 0.0, 1.0)); };
    return QColor::fromRgbF(part(colour.redF()), part(colour.greenF()), part(colour.blueF()), colour.alphaF());
}

QPainterPath continuousRoundedRect(const QRectF &rect, double radius)
{
    // Each corner starts 1.28 r from the vertex and bends with cubic curves, which
    // gives the smoother continuous-curvature look of the other platform's corners.
    const double r = std::min({ radius, rect.width() / 2.0, rect.height() / 2.0 });
    // Both sizes are capped at half the shorter side. For example, radius 10 in a 100×40 rectangle
    // gives e = 12.8 and control offset c = 5.76.
    const double e = std::min({ r * 1.28, rect.width() / 2.0, rect.height() / 2.0 });
    const double c = e * 0.45;
    const double l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    QPainterPath path;
    path.moveTo(l + e, t);
    path.lineTo(rr - e, t);
    path.cubicTo(rr - c, t, rr, t + c, rr, t + e);
    path.lineTo(rr, b - e);
    path.cubicTo(rr, b - c, rr - c, b, rr - e, b);
    path.lineTo(l + e, b);
    path.cubicTo(l + c, b, l, b - c, l, b - e);
    path.lineTo(l, t + e);
    path.cubicTo(l, t + c, l + c, t, l + e, t);
    path.closeSubpath();
    return path;
}

QPainterPath unevenRoundedRect(
    const QRectF &rect, double topLeft, double topRight, double bottomRight, double bottomLeft)
{
    const double limit = std::min(rect.width(), rect.height()) / 2.0;
    // A quarter circle from the current point to `to` around the corner `vertex`, as one cubic.
    auto arcCorner = [](QPainterPath &path, QPointF vertex, QPointF to) {
        // The usual cubic approximation of a quarter circle: control points sit this fraction of
        // the way toward the corner.
        const double k = 0.5523;
        const QPointF from = path.currentPosition();
        path.cubicTo(from + (vertex - from) * k, to + (vertex - to) * k, to);
    };
    // Each corner is capped at half the shorter side, so opposite corners cannot overlap.
    const double tl = std::min(topLeft, limit), tr = std::min(topRight, limit);
    const double br = std::min(bottomRight, limit), bl = std::min(bottomLeft, limit);
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    QPainterPath path;
    path.moveTo(l + tl, t);
    path.lineTo(r - tr, t);
    arcCorner(path, { r, t }, { r, t + tr });
    path.lineTo(r, b - br);
    arcCorner(path, { r, b }, { r - br, b });
    path.lineTo(l + bl, b);
    arcCorner(path, { l, b }, { l, b - bl });
    path.lineTo(l, t + tl);
    arcCorner(path, { l, t }, { l + tl, t });
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    // A radius of half the shorter side rounds the short ends fully. For example, 80×24 gives
    // radius 12.
    const double r = std::min(rect.width(), rect.height()) / 2.0;
    path.addRoundedRect(rect, r, r);
    return path;
}

void blur(QImage &image, double radius)
{
    if (radius <= 0.01)
        return;
    // Three box passes whose combined spread matches a gaussian of sigma ≈ radius / 2.
    const int box = std::max(1, static_cast<int>(std::lround(radius / 2.0)));
    for (int i = 0; i < 3; ++i)
        boxBlur(image, box);
}

namespace {

// Blurred images recently drawn, by what was drawn. A pulsing glow cycles through
// a few dozen distinct pictures (its sizes are rounded to tenths), so after one
// cycle every frame is a lookup instead of three blur passes.
QHash<QString, QImage> &blurCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}
// When this many entries exist the whole cache is emptied before the next insert.
constexpr int blurCacheLimit = 64;

double tenth(double value)
{
    // Rounds to one decimal so near-equal sizes share a cache key: 3.14 becomes 3.1.
    return std::round(value * 10.0) / 10.0;
}

QString pathKey(const QPainterPath &path)
{
    const QRectF bounds = path.boundingRect();
    // The key covers the rounded bounds, the element count and the rounded length.
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(tenth(bounds.x()))
        .arg(tenth(bounds.y()))
        .arg(tenth(bounds.width()))
        .arg(tenth(bounds.height()))
        .arg(path.elementCount())
        .arg(tenth(path.length()));
}

// Renders `draw` into an offscreen image around `bounds`, blurs it and paints it
// back; `key` names what `draw` draws, for the cache.
template<typename Draw>
void drawBlurred(
    QPainter &painter, const QRectF &bounds, double blurRadius, double opacity, const QString &key, Draw draw)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform world = painter.worldTransform();
    // The square root of the transform's determinant is its linear scale factor. Multiplied by the
    // device ratio, it makes the offscreen image match on-screen pixels.
    const double scale = ratio * std::sqrt(std::abs(world.determinant()));
    // The margin leaves room for the blur to spread past the shape without being clipped at the
    // image edge.
    const double margin = blurRadius * 2.0 + 4.0;
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    // The key includes the blur radius and the scale, so one shape drawn at two scales gets two
    // entries.
    const QString fullKey = key + QStringLiteral("|%1|%2").arg(tenth(blurRadius)).arg(scale);
    QImage image = blurCache().value(fullKey);
    if (image.isNull()) {
        image = QImage(static_cast<int>(std::ceil(area.width() * scale)),
            static_cast<int>(std::ceil(area.height() * scale)), QImage::Format_ARGB32_Premultiplied);
        // An image that cannot be made, such as a zero-sized one, means nothing is drawn.
        if (image.isNull())
            return;
        image.fill(Qt::transparent);
        {
            QPainter offscreen(&image);
            offscreen.setRenderHint(QPainter::Antialiasing);
            offscreen.scale(scale, scale);
            offscreen.translate(-area.topLeft());
            draw(offscreen);
        }
        // The blur radius is scaled to image pixels, as the image itself is.
        blur(image, blurRadius * scale);
        if (blurCache().size() >= blurCacheLimit)
            blurCache().clear();
        blurCache().insert(fullKey, image);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // The image is drawn back into the logical area, and the painter's transform maps it to the
    // same pixels it was rendered for.
    painter.drawImage(area, image);
    painter.restore();
}

} // namespace

void drawBlurredStroke(QPainter &painter, const QPainterPath &path, const QColor &colour, double lineWidth,
    double blurRadius, double opacity)
{
    // Rounded to tenths so the stroke's key and its drawing agree and nearby values reuse the
    // cache.
    lineWidth = tenth(lineWidth);
    blurRadius = tenth(blurRadius);
    // The bounds grow by the line width so the stroke's outer half is inside the drawn area.
    const QRectF bounds = path.boundingRect().adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
    const QString key
        = QStringLiteral("stroke|") + pathKey(path) + QStringLiteral("|%1|%2").arg(colour.rgba()).arg(lineWidth);
    drawBlurred(painter, bounds, blurRadius, opacity, key, [&](QPainter &p) {
        QPen pen(colour, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    });
}

void drawShadow(QPainter &painter, const QPainterPath &path, const QColor &colour, double radius, QPointF offset)
{
    radius = tenth(radius);
    const QString key = QStringLiteral("shadow|") + pathKey(path)
        + QStringLiteral("|%1|%2|%3").arg(colour.rgba()).arg(tenth(offset.x())).arg(tenth(offset.y()));
    // The offset moves both the drawn path and its bounds and is part of the key; the shadow
    // always draws at full opacity.
    drawBlurred(painter, path.boundingRect().translated(offset), radius, 1.0, key, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(path.translated(offset));
    });
}

void drawCard(QPainter &painter, const QPainterPath &shape, const CardStyle &style)
{
    // The shadow is drawn first so the fill covers its part under the card.
    drawShadow(painter, shape, style.shadowColour, style.shadowRadius, style.shadowOffset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.fill);
    painter.drawPath(shape);
    // The border is drawn only for a positive width, over the fill.
    if (style.borderWidth > 0) {
        QPen pen(style.borderColour, style.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.restore();
}

void drawSpinner(QPainter &painter, QPointF centre, double diameter, const QColor &colour, double timeSeconds)
{
    constexpr int spokes = 12;
    // For example, 0.25 seconds gives 3; the modulo keeps the value in 0..11.
    const int lead = static_cast<int>(std::floor(Curves::repeating(timeSeconds, 1.0) * spokes)) % spokes;
    const double outer = diameter / 2.0;
    const double inner = outer * 0.48;
    const double width = std::max(1.5, diameter * 0.085);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is darkest; the trail fades behind it.
        const int age = (lead - i + spokes) % spokes;
        // Opacity falls from 1 for the leading spoke to 0.25 for the one just after it, which is
        // eleven steps behind.
        const double opacity = 1.0 - 0.75 * age / (spokes - 1);
        QPen pen(withOpacity(colour, opacity), width, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // The quarter-turn offset puts spoke 0 straight up, since y grows downward.
        const double angle = 2.0 * M_PI * i / spokes - M_PI / 2.0;
        // Ending half a line width short of the radius keeps the round cap inside the diameter.
        painter.drawLine(QPointF(std::cos(angle) * inner, std::sin(angle) * inner),
            QPointF(std::cos(angle) * (outer - width / 2), std::sin(angle) * (outer - width / 2)));
    }
    painter.restore();
}

QColor spinnerColour()
{
    return QColor(0x2f, 0x8c, 0xff);
}

QString elapsedTimeText(double seconds)
{
    // Infinity or NaN shows as "0:00".
    if (!std::isfinite(seconds))
        seconds = 0;
    // Truncates toward zero; for example 125.7 gives "2:05" and -75 gives "-1:15".
    const long long whole = static_cast<long long>(std::trunc(seconds));
    const long long minutes = whole / 60;
    const long long rest = whole - 60 * minutes;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest < 0 ? -rest : rest, 2, 10, QLatin1Char('0'));
}

void drawElidedText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &colour,
    Qt::Alignment alignment)
{
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    // TextSingleLine keeps line breaks in the text from starting a new line.
    painter.drawText(rect, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
    painter.restore();
}

} // namespace PaintKit
