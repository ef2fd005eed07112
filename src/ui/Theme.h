#pragma once

#include <QColor>
#include <QFont>

// Shared design constants: fonts, spacings, radii, sizes and colours. Lengths
// are device-independent pixels (one point of the design is one pixel here).
//
// The other platform's named system colours map to the Qt palette: control
// background → Base, separator → Mid, primary label → Text, secondary label →
// Text at half alpha. Fixed colours (red, orange, …) are the design's own.
namespace Theme {

namespace Typography {
QFont largeTitle();
QFont title();
QFont headline();
QFont body();
QFont bodyLarge();
QFont subheadline();
QFont caption();
// The system font at a pixel size and weight; digits have equal widths (the
// bundled DejaVu Sans draws tabular digits), so a running timer does not jitter.
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);
} // namespace Typography

namespace Spacing {
inline constexpr double xs = 4;
inline constexpr double sm = 8;
inline constexpr double md = 12;
inline constexpr double lg = 16;
inline constexpr double xl = 24;
inline constexpr double xxl = 32;
} // namespace Spacing

namespace Layout {
inline constexpr double cornerRadiusSmall = 8;
inline constexpr double cornerRadiusMedium = 12;
inline constexpr double cornerRadiusLarge = 16;
inline constexpr double cornerRadiusXLarge = 20;
inline constexpr double iconSize = 22;
} // namespace Layout

namespace Colors {
QColor textBackground();
QColor quaternaryLabel();
QColor shadeStrong();
QColor shadeLight();

// System colours of the current palette.
QColor controlBackground();
QColor separator();
QColor primaryLabel();
QColor secondaryLabel();

// The fixed named colours.
QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor blue();
QColor purple();
} // namespace Colors

namespace ComponentSize {
inline constexpr double buttonSize = 32;
inline constexpr double medium = 32;
inline constexpr double small = 28;
inline constexpr double large = 80;
} // namespace ComponentSize

} // namespace Theme
