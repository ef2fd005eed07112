#pragma once

#include "dictionary/DictionaryEntry.h"

#include <QList>
#include <QString>

// The prompt sent with each speech-to-text request of a dictation: the style
// passage of the request language, then the dictionary's written forms. The
// service's request field takes at most `maxPromptBytes` of UTF-8.
namespace WhisperPromptBuilder {

inline constexpr qsizetype maxPromptBytes = 800;

// The prompt for `languageCode` (empty: automatic detection) from the enabled
// entries that match it. Logs how it was assembled to the system log.
QString build(const QList<DictionaryEntry> &entries, const QString &languageCode);

// A size figure for the dictionary page: the English passage plus every enabled
// entry's written form, in user-perceived characters, whatever the language.
int characterCount(const QList<DictionaryEntry> &entries);

// UTF-8 length of `text` without converting it.
qsizetype utf8Size(const QString &text);
// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString &text);

} // namespace WhisperPromptBuilder
