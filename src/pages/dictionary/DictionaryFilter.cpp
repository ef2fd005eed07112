/*
 * Maps each DictionaryFilter to its segment title and back; fromRaw searches the cases that
 * allCases lists, so a title rawValue knows is found only if its case is in that list.
 */
#include "pages/dictionary/DictionaryFilter.h"

namespace DictionaryFilters {

const QList<DictionaryFilter> &allCases()
{
    static const QList<DictionaryFilter> cases { DictionaryFilter::all, DictionaryFilter::customWords,
        DictionaryFilter::replacements };
    return cases;
}

QString rawValue(DictionaryFilter filter)
{
    switch (filter) {
    case DictionaryFilter::all:
        return QStringLiteral("All");
    case DictionaryFilter::customWords:
        return QStringLiteral("Custom Words");
    case DictionaryFilter::replacements:
        return QStringLiteral("Replacements");
    }
    return {};
}

// Titles must match exactly, so "custom words" in lower case gives nullopt.
std::optional<DictionaryFilter> fromRaw(const QString &raw)
{
    for (DictionaryFilter filter : allCases()) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

} // namespace DictionaryFilters
