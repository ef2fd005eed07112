#pragma once

#include <QDateTime>
#include <QString>

// A moment relative to now in short English units, as the recent list shows
// it: "12 sec. ago", "5 min. ago", "3 hr. ago", "1 day ago", "2 wk. ago",
// "4 mo. ago", "1 yr. ago"; now itself reads "0 sec. ago" and a moment ahead
// "in 5 min.". The largest unit that fits is used, counted down to whole units.
namespace RelativeDateText {

QString abbreviated(const QDateTime &date, const QDateTime &now);

} // namespace RelativeDateText
