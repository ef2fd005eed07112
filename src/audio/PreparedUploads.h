#pragma once

#include "audio/DecodedLevelMeter.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class BackgroundAacEncoder;

// Upload files encoded while their recording ran, waiting for the conversion
// of that recording to take them. Each is a hidden partial file beside its
// recording until it is taken and put in place; one whose recording is gone
// is removed. Any thread.
class PreparedUploads final
{
public:
    // `encoder` has been told to finish.
    static void add(const QString &recordingPath, std::shared_ptr<BackgroundAacEncoder> encoder);
    // The recording's prepared upload, no longer held here; none when there is none.
    static std::shared_ptr<BackgroundAacEncoder> take(const QString &recordingPath);
    // Removes the recording's prepared upload, if any.
    static void discard(const QString &recordingPath);
    // The recording's length in frames and its rate, from what its prepared
    // upload was given: known without opening the recording. None when there
    // is no prepared upload or it did not take every frame.
    static std::optional<std::pair<qint64, int>> recordingLength(const QString &recordingPath);

    // The level of an upload file measured while it was encoded, kept until
    // its silence check asks; forgotten when the file has changed since.
    static void rememberLevels(const QString &uploadPath, const DecodedLevelMeter::Levels &levels);
    static std::optional<DecodedLevelMeter::Levels> takeLevels(const QString &uploadPath);

    // "<folder>/.<recording file name>.<UUID>.partial": where an upload is
    // written before it is complete.
    static QString partialPathFor(const QString &recordingPath);

    PreparedUploads() = delete;
};
