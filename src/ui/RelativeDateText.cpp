#include "ui/RelativeDateText.h"

#include <cmath>

namespace RelativeDateText {

namespace {

struct Unit
{
    qint64 seconds;
    const char *singular;
    const char *plural;
};

constexpr qint64 day = 86400;
// Months and years as their average lengths in the Gregorian calendar.
constexpr Unit units[] = {
    { 365 * day + day / 4, "yr.", "yr." },
    { (365 * day + day / 4) / 12, "mo.", "mo." },
    { 7 * day, "wk.", "wk." },
    { day, "day", "days" },
    { 3600, "hr.", "hr." },
    { 60, "min.", "min." },
    { 1, "sec.", "sec." },
};

} // namespace

QString abbreviated(const QDateTime &date, const QDateTime &now)
{
    const qint64 difference = date.secsTo(now);
    const qint64 magnitude = std::llabs(difference);
    const Unit *chosen = &units[std::size(units) - 1];
    for (const Unit &unit : units) {
        if (magnitude >= unit.seconds) {
            chosen = &unit;
            break;
        }
    }
    const qint64 count = magnitude / chosen->seconds;
    const QString amount
        = QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? chosen->singular : chosen->plural));
    // The very moment counts as past: a result added just now reads "0 sec. ago", not "in 0 sec.".
    return difference >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

} // namespace RelativeDateText
