#pragma once

#include <QString>

// Numbers as log lines and headers show them, independent of the user's locale:
// the shortest text that reads back to the same value, always with a fraction
// ("1.0", "48000.0", "0.6"), and exponent form for very large or very small
// magnitudes ("1e-05", "1e+16").
namespace NumberText {

QString describe(double value);
QString describe(float value);
// Fixed number of decimals with a '.' separator whatever the locale ("400.0").
QString fixed(double value, int decimals);

} // namespace NumberText
