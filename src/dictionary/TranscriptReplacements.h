#pragma once

#include "dictionary/DictionaryEntry.h"

#include <QList>
#include <QString>

// Rewrites a finished transcript with the enabled trigger→expansion pairs: each
// trigger matches as a whole word in any letter case, optionally followed by a
// plural or possessive ending ('s, s, es) that is kept as spoken.
namespace TranscriptReplacements {

QString apply(const QList<DictionaryEntry> &entries, const QString &transcript);

} // namespace TranscriptReplacements
