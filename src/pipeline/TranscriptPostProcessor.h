#pragma once

#include <QString>
#include <QStringList>

// Tidies a transcript after the dictionary replacements: strips a trailing
// caption phrase (the "thank you for watching" a model invents over silence)
// and one trailing filler, collapses doubled words, capitalises the first
// letter and the letter after each sentence end, adds a final period and
// appends one blank. Characters are user-perceived characters (grapheme
// clusters). Pure and thread-safe; each change is written to the system log.
class TranscriptPostProcessor final
{
public:
    static QString postProcess(const QString &transcript);

    // The steps, exposed for their own tests.
    static QString stripTrailingHallucination(const QString &text);
    static QString removeDoubledWords(const QString &text);

    // The grapheme clusters of `text`, in order.
    static QStringList characters(const QString &text);

    TranscriptPostProcessor() = delete;
};
