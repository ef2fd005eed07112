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
// entries can feed each other and double the text with each one; past this
// the remaining entries are not applied. About 16,000 words, nearly two hours
// of speech without a pause, or a ten-minute dictation in which every word
// grew tenfold: no dictation comes near it, and the work and the log lines up
// to it take a moment.
inline constexpr qsizetype maximumLength = 100'000;

QString apply(const QList<DictionaryEntry> &entries, const QString &transcript);

} // namespace TranscriptReplacements
