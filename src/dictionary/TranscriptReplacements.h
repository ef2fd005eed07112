#pragma once

#include "dictionary/DictionaryEntry.h"

#include <QList>
#include <QString>

// Rewrites a finished transcript with the enabled trigger→expansion pairs: each
// trigger matches as a whole word in any letter case, optionally followed by a
// plural or possessive ending ('s, s, es) that is kept as spoken.
namespace TranscriptReplacements {

// The longest text the replacements may make of one transcript, in UTF-16
// units. An expansion may hold the next entry's trigger more than once, so
// entries can feed each other and double the text with each one; an entry
// that would make the text grow past this is left out, and every other entry
// still applies. A transcript that comes longer is still corrected wherever
// that does not lengthen it. About 16,000 words, nearly two hours of speech
// without a pause, or a ten-minute dictation in which every word grew
// tenfold: no dictation comes near it, and each entry's work and log lines
// on a text of this length take a moment.
inline constexpr qsizetype maximumLength = 100'000;

QString apply(const QList<DictionaryEntry> &entries, const QString &transcript);

} // namespace TranscriptReplacements
