#pragma once

#include <QString>

#include <stdexcept>

// The relay's file endpoint answered, but not with a transcript. Domain
// "FileTranscription"; the code is the HTTP status, or -1 when the answer was
// not HTTP. what() is the text for the user (UTF-8).
class FileTranscriptionError : public std::runtime_error
{
public:
    static FileTranscriptionError noResponse();         // -1
    static FileTranscriptionError noText();             // 200
    static FileTranscriptionError httpStatus(int code); // any status but 200

    static QString domain() { return QStringLiteral("FileTranscription"); }
    int code() const { return m_code; }
    QString localizedDescription() const { return QString::fromUtf8(what()); }

private:
    FileTranscriptionError(int code, const QString &description);

    int m_code;
};
