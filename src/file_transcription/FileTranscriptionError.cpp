/*
 * Builds the three user-facing failures of the file endpoint, each pairing a status code with its
 * message text.
 */
#include "file_transcription/FileTranscriptionError.h"

FileTranscriptionError::FileTranscriptionError(int code, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_code(code)
{
}

FileTranscriptionError FileTranscriptionError::noResponse()
{
    return FileTranscriptionError(-1, QStringLiteral("No response from server."));
}

FileTranscriptionError FileTranscriptionError::noText()
{
    // Code 200: the answer was HTTP OK but held no usable text.
    return FileTranscriptionError(200, QStringLiteral("Server returned no text."));
}

FileTranscriptionError FileTranscriptionError::httpStatus(int code)
{
    return FileTranscriptionError(
        code, QStringLiteral("Transcription service error (HTTP %1). Please try again.").arg(code));
}
