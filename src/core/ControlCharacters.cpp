#include "core/ControlCharacters.h"

#include <algorithm>

namespace ControlCharacters {

namespace {

bool isControl(QChar character)
{
    const char16_t code = character.unicode();
    if (code == u'\n' || code == u'\t')
        return false;
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
}

} // namespace

QString removed(const QString &text)
{
    // Most texts hold none: they are handed back without a copy.
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar character = text.at(i);
        if (character == u'\r') {
            // A line break written the old Mac way, or the first half of CR LF,
            // whose line feed follows and stands for both.
            if (i + 1 >= text.size() || text.at(i + 1) != u'\n')
                kept.append(u'\n');
            continue;
        }
        if (!isControl(character))
            kept.append(character);
    }
    return kept;
}

} // namespace ControlCharacters
