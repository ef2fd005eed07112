/*
 * Formats numbers as locale-free text with std::to_chars. describeNumber chooses fixed or
 * scientific notation from the magnitude, writes the shortest digits that read back to the same
 * value, and appends ".0" when fixed text has no point. The two describe overloads differ only in
 * the magnitude where exponent form starts. fixed formats a set number of decimals.
 */
#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

template<typename Number>
QString describeNumber(Number value, double exponentAbove)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    char buffer[64];
    const double magnitude = std::fabs(static_cast<double>(value));
    // Zero always stays fixed and gives "0.0"; 0.00005 is below 1e-4, so it takes the scientific
    // path.
    const bool exponential = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= exponentAbove);
    if (!exponential) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        std::string text(buffer, result.ptr);
        if (text.find('.') == std::string::npos)
            text += ".0";
        return QString::fromStdString(text);
    }

    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // to_chars writes "1e-05" already; make sure a two-digit exponent always shows.
    const auto e = text.find('e');
    if (e != std::string::npos && text.size() - e == 3)
        text.insert(e + 2, "0");
    return QString::fromStdString(text);
}

} // namespace

namespace NumberText {

QString describe(double value)
{
    // From 2^53 up, not every integer is exactly a double, so 1e16 reads "1e+16" rather than a
    // long run of digits.
    return describeNumber(value, 9007199254740992.0); // 2^53
}

QString describe(float value)
{
    return describeNumber(value, 16777216.0); // 2^24
}

QString fixed(double value, int decimals)
{
    // Non-finite values go to describe and come out as "nan", "inf" or "-inf".
    if (!std::isfinite(value))
        return describe(value);
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace NumberText
