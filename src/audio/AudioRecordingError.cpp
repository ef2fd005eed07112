/*
 * Maps each error code to a fixed English message and to the code's own name. The constructor
 * hands that message to std::runtime_error, so what() and localizedDescription() give the same
 * text. caseName() gives the short form that log lines print.
 */
#include "audio/AudioRecordingError.h"

AudioRecordingError::AudioRecordingError(Code code)
    : std::runtime_error(descriptionFor(code).toStdString())
    , m_code(code)
{
}

QString AudioRecordingError::localizedDescription() const
{
    return descriptionFor(m_code);
}

QString AudioRecordingError::descriptionFor(Code code)
{
    switch (code) {
    case Code::alreadyRecording:
        return QStringLiteral("Recording is already in progress");
    case Code::failedToStart:
        return QStringLiteral("Failed to start audio recording");
    case Code::deviceSelectionFailed:
        return QStringLiteral("Failed to select the specified microphone");
    case Code::conversionFailed:
        return QStringLiteral("Failed to convert audio to upload format");
    }
    // Reached only for a value outside the four named codes, and then the message is empty, as it
    // is in caseName below.
    return {};
}

QString AudioRecordingError::caseName() const
{
    switch (m_code) {
    case Code::alreadyRecording:
        return QStringLiteral("alreadyRecording");
    case Code::failedToStart:
        return QStringLiteral("failedToStart");
    case Code::deviceSelectionFailed:
        return QStringLiteral("deviceSelectionFailed");
    case Code::conversionFailed:
        return QStringLiteral("conversionFailed");
    }
    return {};
}
