#pragma once

#include <QList>
#include <QString>

#include <optional>

// Which kind of entries the Dictionary page lists.
enum class DictionaryFilter { all, customWords, replacements };

namespace DictionaryFilters {

// In the order the segments stand on screen.
const QList<DictionaryFilter> &allCases();
// The segment's title: "All", "Custom Words", "Replacements".
QString rawValue(DictionaryFilter filter);
// Exactly one of the three titles (case-sensitive); anything else is none.
std::optional<DictionaryFilter> fromRaw(const QString &raw);

} // namespace DictionaryFilters
