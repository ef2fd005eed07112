#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the speech-to-text client is built with. Not stored anywhere itself:
// it is loaded when a client is built, so a key put into the keychain while
// the program runs takes effect with the next client (in practice the next
// launch). The program only reads the key item; it never writes it.
struct APIConfiguration
{
    enum class WhisperModel { whisper1 };

    QString openAIAPIKey; // empty when no key is stored
    WhisperModel whisperModel = WhisperModel::whisper1;
    std::optional<QString> whisperLanguage; // none: automatic detection
    double requestTimeout = 120.0;          // seconds, for a whole transfer
    int maxRetries = 3;                     // attempts of one request

    static QString rawValue(WhisperModel model);
    static std::optional<WhisperModel> whisperModelFromRaw(const QString &raw);

    static QString apiKeyAccount() { return QStringLiteral("openai_api_key"); }

    // Reads the key from the keychain (asynchronous on this platform) and the
    // language from a fresh AppSettings::load(). Never fails.
    static QCoro::Task<APIConfiguration> load();
    // Everything but the key: the language from a fresh AppSettings::load().
    static APIConfiguration loadWithoutKey();
    // The key item's text without surrounding blanks and line breaks; none
    // when the item is missing, the keychain fails, or the item is not valid
    // UTF-8 or holds a control character. Nothing is logged.
    static QCoro::Task<std::optional<QString>> loadAPIKey();
};
