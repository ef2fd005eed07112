#pragma once

#include <QString>

// The recordings folder and the names of the files the recorders write there:
// a recorder's prefix, the start time as seconds since 1970 and the extension.
namespace RecordingFiles {

// The folder, created (with its parents) when missing, and it and "Zembra"
// made private (0700); a failure to create it surfaces when a recorder creates its file.
QString recordingsDirectory();

// Seconds since 1970 as the shortest decimal that reads back to the same
// value, never with an exponent, always with a fraction ("1765700000.0").
QString timeText(double secondsSince1970);

// "<folder>/<prefix><now><extension>" at the platform clock's wall time;
// `extension` includes its dot.
QString newRecordingPath(const QString &prefix, const QString &extension);

// Whether the file starts as a recording of its name does: a ".wav"
// recording with its WAV header. Without one (its first block lost to a
// power cut or a failing disk) nothing tells how its samples are laid out,
// and a decoder left to guess from the bytes reads them as another format.
// Other names are not looked into.
bool hasRecordingHeader(const QString &path);

// Removes a file; a missing file or a failure is ignored.
void removeQuietly(const QString &path);

// Milliseconds with no decimals, as the recorders' log lines show durations.
QString millisecondsText(qint64 nanoseconds);

// Writes "📊 File size: <KB> KB" to the system log when the file exists.
void logFileSize(const QString &path);

} // namespace RecordingFiles
