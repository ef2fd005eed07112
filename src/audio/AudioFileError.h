#pragma once

#include <QString>

#include <stdexcept>

// A recording or upload file that cannot be opened, read or written; carries
// the library's own explanation.
class AudioFileError : public std::runtime_error
{
public:
    explicit AudioFileError(const QString &description)
        : std::runtime_error(description.toStdString())
    {
    }
    QString localizedDescription() const { return QString::fromStdString(what()); }
};
