#include "core/ControlCharacters.h"

#include <algorithm>

namespace ControlCharacters {

namespace {

bool isRemoved(QChar character)
{
    const char16_t code = character.unicode();
    if (code == u'\n' || code == u'\t')
        return false;
    return code < 0x20 || (code >= 0x80 && code <= 0x9F);
}

} // namespace

QString removed(const QString &text)
{
    // Most texts hold none: they are handed back without a copy.
    if (std::none_of(text.cbegin(), text.cend(), isRemoved))
        return text;
    QString kept;
    kept.reserve(text.size());
    for (const QChar character : text) {
        if (!isRemoved(character))
            kept.append(character);
    }
    return kept;
}

} // namespace ControlCharacters
