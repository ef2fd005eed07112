#pragma once

#include <QString>

#include <optional>

// The playing time of an audio file in seconds: its first audio stream's
// length in sample frames over its sample rate. None when the file cannot be
// opened as audio or reports no positive sample rate. Reads only local files.
namespace AudioFileDuration {

std::optional<double> seconds(const QString &filePath);

} // namespace AudioFileDuration
