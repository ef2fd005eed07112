/*
 * Exception type for speech-to-text failures: a Kind plus optional detail fields. Because the
 * constructor is private, it is created only through the static factories. Each factory fills the
 * fields that apply to its kind and leaves the others at their defaults (status 0, empty strings,
 * no NetworkError, providers openAI and groq). what() returns a cached UTF-8 copy of
 * localizedDescription(), so code that catches std::exception logs the same text the user sees.
 */
#pragma once

#include "pipeline/NetworkError.h"
#include "pipeline/TranscriptionModelCatalogue.h"

#include <QColor>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

// Every failure the speech-to-text client recognises. Each case carries what
// the user is shown (message, symbol, colour); the technical detail (status,
// reply body) is only for the logs and the crash reports.
class TranscriptionError : public std::runtime_error
{
public:
    enum class Kind {
        fileNotFound,
        apiError,
        fallbackUnavailable,
        networkError,
        missingAPIKey,
        invalidResponse,
        invalidResponseFormat,
        unknownError,
    };

    static TranscriptionError fileNotFound(const QString &filePath);
    static TranscriptionError apiError(int statusCode, const QString &message);
    static TranscriptionError fallbackUnavailable(TranscriptionProvider primary, TranscriptionProvider fallback);
    static TranscriptionError networkError(const NetworkError &error);
    static TranscriptionError missingAPIKey() { return TranscriptionError(Kind::missingAPIKey); }
    static TranscriptionError invalidResponse() { return TranscriptionError(Kind::invalidResponse); }
    static TranscriptionError invalidResponseFormat() { return TranscriptionError(Kind::invalidResponseFormat); }
    static TranscriptionError unknownError() { return TranscriptionError(Kind::unknownError); }

    Kind kind() const { return m_kind; }
    QString filePath() const { return m_filePath; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    std::optional<NetworkError> network() const { return m_network; }
    TranscriptionProvider primaryProvider() const { return m_primary; }
    TranscriptionProvider fallbackProvider() const { return m_fallback; }

    // The user-facing text; never empty.
    QString localizedDescription() const;
    QString errorDescription() const { return localizedDescription(); }
    QString icon() const;
    QColor color() const;

    // Points into m_what, so the pointer stays valid while this object lives and is not described
    // again.
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    explicit TranscriptionError(Kind kind);
    TranscriptionError &described();

    Kind m_kind;
    // Backing store for what(); runtime_error's own message is only the fixed placeholder.
    std::string m_what;
    QString m_filePath;
    // Set only by apiError(); 0 for every other kind.
    int m_statusCode = 0;
    QString m_message;
    std::optional<NetworkError> m_network;
    // Meaningful only after fallbackUnavailable(); for every other kind these defaults are
    // returned unchanged.
    TranscriptionProvider m_primary = TranscriptionProvider::openAI;
    TranscriptionProvider m_fallback = TranscriptionProvider::groq;
};
