#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The input recorder's metering side: the level meters run it as a preview that
// measures the microphone without writing a file. The one implementation is the
// shared input recorder; the meters take this view of it so they can be tested
// with scripted levels.
class InputLevelPreview
{
public:
    virtual ~InputLevelPreview() = default;

    // Starts metering `deviceUid` (none or empty: the chosen microphone, else the
    // default input). Does nothing while a preview already runs. Throws on failure.
    virtual QCoro::Task<void> startPreview(std::optional<QString> deviceUid) = 0;
    // Stops metering unless a recording still needs the device.
    virtual void stopPreview() = 0;
    // The last metered level in decibels; -160 before anything was metered.
    virtual float getCurrentLevel() const = 0;
};
