#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the dictation pipeline needs of a microphone recorder. Every member is
// called on the main thread.
class AudioRecordingServiceProtocol
{
public:
    virtual ~AudioRecordingServiceProtocol() = default;

    // True from a successful start until the following stop or cancel.
    virtual bool isRecording() const = 0;
    // Starts capture into a new file in the recordings folder and returns its
    // path once audio flows. Throws AudioRecordingError (alreadyRecording while
    // a recording runs) or the platform's error.
    virtual QCoro::Task<QString> startRecording() = 0;
    // Ends capture, closes the file and returns its path; none when idle.
    // None also when the file was refused (it could not be created or
    // written): the recording has then ended as an interruption (below),
    // posted before this returns.
    virtual std::optional<QString> stopRecording() = 0;
    // Ends capture like stopRecording and deletes the file.
    virtual void cancelRecording() = 0;
    // The input level in dB full scale; -160 when idle and before the first measurement.
    virtual float getCurrentLevel() const = 0;
    // The sound server's name of the source the running recording's stream
    // records from, once that stream has delivered samples; none when idle
    // and while the stream has delivered nothing.
    virtual std::optional<QString> recordingSource() const = 0;
};

// Posted by a recorder whose running recording ended on its own (its device
// or the sound server went away, or its file was refused); the recording
// is already ended when it is posted. What was captured up to then is kept in
// the file named under interruptedRecordingPathKey(); without that key
// nothing was kept. A file that could not be created or written (a full
// disk) gives the system's reason under interruptedRecordingWriteErrorKey().
inline QString audioRecordingInterruptedNotification()
{
    return QStringLiteral("audioRecordingInterrupted");
}

inline QString interruptedRecordingPathKey()
{
    return QStringLiteral("recordingURL");
}

inline QString interruptedRecordingWriteErrorKey()
{
    return QStringLiteral("writeError");
}
