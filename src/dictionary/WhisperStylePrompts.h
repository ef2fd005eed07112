#pragma once

#include <QString>
#include <QStringList>

// The style passage of each transcription language: the same six conversational
// sentences (filler, questions, an exclamation, full punctuation) in every
// language, so the recogniser keeps that language's punctuation and tone. The
// texts live in one data file compiled into the program.
class WhisperStylePrompts final
{
public:
    static QString english();
    // The passage for exactly `code` (case-sensitive, no region part); empty for
    // the empty code and for a code without passage. Never falls back to English.
    static QString prompt(const QString &code);
    // The codes in the data file's order ("en" first).
    static QStringList codes();

    WhisperStylePrompts() = delete;
};
