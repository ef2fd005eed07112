#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The drawing pieces the indicator styles, the error card and the toast card share.

// The time base of the continuous animations (glows, spinners, rotations). In
// normal runs it follows a monotonic timer; tests and screenshots freeze it, so
// every frame is drawn at a known phase.
class AnimationClock final
{
public:
    static double seconds();
    // Freezes the clock at `seconds`; std::nullopt lets it run again.
    static void freezeAt(std::optional<double> seconds);
    static bool isFrozen();

    AnimationClock() = delete;
};

namespace Curves {
double linear(double t);
// The timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1), at progress t.
double cubicBezier(double t, double x1, double y1, double x2, double y2);
double easeIn(double t);
double easeOut(double t);
double easeInOut(double t);
// A critically-damped-ish spring step response, `response` seconds long.
double spring(double elapsedSeconds, double responseSeconds, double dampingFraction);
// Position 0…1 of an animation repeating forever and reversing on every
// repeat, `duration` seconds each way, with the ease-in-out curve.
double autoreversing(double elapsedSeconds, double durationSeconds);
// Fraction 0…1 of an animation repeating forever without reversing.
double repeating(double elapsedSeconds, double durationSeconds);
// The eased progress 0…1 of a one-shot change that began `elapsed` seconds ago.
double transition(double elapsedSeconds, double durationSeconds, double (*curve)(double));
} // namespace Curves

namespace PaintKit {

double lerp(double from, double to, double t);
QColor withOpacity(QColor colour, double opacity);
QColor mix(const QColor &from, const QColor &to, double t);
// The colour with `amount` (0…1) added to each of its red, green and blue parts.
QColor brightened(const QColor &colour, double amount);

// A rounded rectangle with the other platform's continuous ("squircle") corners.
QPainterPath continuousRoundedRect(const QRectF &rect, double radius);
// A rounded rectangle with its own radius per corner (top-left, top-right, bottom-right, bottom-left).
QPainterPath unevenRoundedRect(
    const QRectF &rect, double topLeft, double topRight, double bottomRight, double bottomLeft);
QPainterPath capsule(const QRectF &rect);

// Blurs an ARGB32 premultiplied image in place (three box passes ≈ a gaussian of `radius`).
void blur(QImage &image, double radius);
// Draws `path` stroked, blurred by `blurRadius`, at `opacity`.
void drawBlurredStroke(QPainter &painter, const QPainterPath &path, const QColor &colour, double lineWidth,
    double blurRadius, double opacity = 1.0);
// Draws the soft shadow a filled `path` casts (drawn under the shape; the shape itself is not filled).
void drawShadow(QPainter &painter, const QPainterPath &path, const QColor &colour, double radius, QPointF offset = {});

// A filled card: its soft shadow, the fill, then the border stroked on its outline.
struct CardStyle
{
    QColor fill;
    QColor shadowColour;
    double shadowRadius;
    QPointF shadowOffset;
    QColor borderColour;
    double borderWidth;
};
void drawCard(QPainter &painter, const QPainterPath &shape, const CardStyle &style);

// An indeterminate spinner of `diameter` (12 spokes turning once a second).
void drawSpinner(QPainter &painter, QPointF centre, double diameter, const QColor &colour, double timeSeconds);
// The spinner colour of the transcribing look: blue, brightened.
QColor spinnerColour();

// "m:ss" from a duration in seconds: whole seconds truncated toward zero, minutes
// not wrapped into hours (3725 → "62:05").
QString elapsedTimeText(double seconds);

// Draws `text` in one line within `rect`, elided at the end when it does not fit.
void drawElidedText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &colour,
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

} // namespace PaintKit
