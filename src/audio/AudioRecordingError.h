#pragma once

#include <QString>

#include <stdexcept>

// The error of the recorders and of the upload conversion.
class AudioRecordingError : public std::runtime_error
{
public:
    enum class Code { alreadyRecording, failedToStart, deviceSelectionFailed, conversionFailed };

    explicit AudioRecordingError(Code code);

    Code code() const { return m_code; }
    QString localizedDescription() const;
    // The case's name, as log lines print the error ("failedToStart").
    QString caseName() const;

    static QString descriptionFor(Code code);

    friend bool operator==(const AudioRecordingError &a, const AudioRecordingError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};
