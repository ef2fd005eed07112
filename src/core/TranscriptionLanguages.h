#pragma once

#include <QList>
#include <QString>

// One row of the transcription-language pickers: the code sent with each
// speech-to-text request (empty means automatic detection) and the English name shown.
struct TranscriptionLanguage
{
    QString code;
    QString name;
};

// The 87 offered languages: automatic detection first, English second, then the
// rest by name. Built once on first use; safe to read from any thread.
const QList<TranscriptionLanguage> &supportedLanguages();
