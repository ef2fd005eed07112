/*
 * Builds the user-facing text, symbol and colour for each TranscriptionError kind, and fills in
 * the detail fields through the named factories. Each factory constructs the bare kind, sets its
 * fields, then calls described() again so that what() matches the final state. The text depends
 * only on the kind and, for network errors, on the NetworkError payload.
 */
#include "pipeline/TranscriptionError.h"

#include "ui/Theme.h"

namespace {

// Maps a kind to its message. A networkError without a payload falls back to the generic text, and
// both response-format kinds share one message.
QString descriptionOf(TranscriptionError::Kind kind, const std::optional<NetworkError> &network)
{
    switch (kind) {
    case TranscriptionError::Kind::fileNotFound:
        return QStringLiteral("Recording file missing. Please try again.");
    case TranscriptionError::Kind::apiError:
        return QStringLiteral("Transcription service error. Please try again.");
    case TranscriptionError::Kind::fallbackUnavailable:
        return QStringLiteral("Service unavailable. Check your internet connection.");
    case TranscriptionError::Kind::networkError:
        return network ? network->userMessage() : QStringLiteral("Something went wrong. Please try again.");
    case TranscriptionError::Kind::missingAPIKey:
        return QStringLiteral("Transcription service not set up. Check Settings.");
    case TranscriptionError::Kind::invalidResponse:
    case TranscriptionError::Kind::invalidResponseFormat:
        return QStringLiteral("Transcription failed. Please try again.");
    case TranscriptionError::Kind::unknownError:
        return QStringLiteral("Something went wrong. Please try again.");
    }
    // Reached only for a Kind value outside the listed cases, such as one cast from an integer; it
    // keeps the description non-empty.
    return QStringLiteral("Something went wrong. Please try again.");
}

} // namespace

TranscriptionError::TranscriptionError(Kind kind)
    : std::runtime_error("transcription error")
    , m_kind(kind)
{
    // Sets what() at once, so the parameterless factories that return straight from this
    // constructor carry their text too.
    described();
}

// Keeps what() in step with the payload, for logs of errors caught generically.
TranscriptionError &TranscriptionError::described()
{
    m_what = localizedDescription().toStdString();
    return *this;
}

TranscriptionError TranscriptionError::fileNotFound(const QString &filePath)
{
    TranscriptionError error(Kind::fileNotFound);
    error.m_filePath = filePath;
    // The path is held only in the payload; the user text for this kind does not include it.
    return error.described();
}

TranscriptionError TranscriptionError::apiError(int statusCode, const QString &message)
{
    TranscriptionError error(Kind::apiError);
    error.m_statusCode = statusCode;
    error.m_message = message;
    return error.described();
}

TranscriptionError TranscriptionError::fallbackUnavailable(
    TranscriptionProvider primary, TranscriptionProvider fallback)
{
    TranscriptionError error(Kind::fallbackUnavailable);
    error.m_primary = primary;
    error.m_fallback = fallback;
    return error.described();
}

TranscriptionError TranscriptionError::networkError(const NetworkError &network)
{
    TranscriptionError error(Kind::networkError);
    error.m_network = network;
    // Needed here: the description for this kind comes from the payload just set, so what()
    // changes from the generic text to the payload's user message.
    return error.described();
}

QString TranscriptionError::localizedDescription() const
{
    return descriptionOf(m_kind, m_network);
}

QString TranscriptionError::icon() const
{
    switch (m_kind) {
    case Kind::fileNotFound:
        return QStringLiteral("doc.badge.exclamationmark");
    case Kind::apiError:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::missingAPIKey:
        return QStringLiteral("key.slash");
    case Kind::networkError:
        // Uses the payload's own symbol when there is one; otherwise it breaks out to the default
        // circle below.
        if (m_network)
            return m_network->icon();
        break;
    case Kind::fallbackUnavailable:
    case Kind::invalidResponse:
    case Kind::invalidResponseFormat:
    case Kind::unknownError:
        break;
    }
    return QStringLiteral("exclamationmark.circle.fill");
}

QColor TranscriptionError::color() const
{
    // Only network errors that carry a payload take their colour from it; every other case gets
    // the theme's orange.
    if (m_kind == Kind::networkError && m_network)
        return m_network->color();
    return Theme::Colors::orange();
}
