#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A running capture of 32-bit float samples. Destroying it stops the capture;
// once the destructor returns no handler of it runs any more. Destroy it from
// any thread but the one that delivers its samples.
class AudioCapture
{
public:
    virtual ~AudioCapture() = default;

    virtual quint32 sourceIndex() const = 0;
    virtual QString sourceName() const = 0;
    virtual quint32 sampleRate() const = 0;
    virtual quint32 channels() const = 0;
};

struct AudioCaptureRequest
{
    // The source to record; none records the default source and follows it
    // when the default changes.
    std::optional<QString> sourceName;
    quint32 sampleRate = 0; // 0: the source's own rate
    quint32 channels = 0;   // 0: the source's own channel count
    // Samples arrive in blocks of at most this length, so a block is a fixed
    // slice of time whatever the server's buffering.
    std::chrono::milliseconds blockDuration { 10 };
};

struct AudioCaptureHandlers
{
    // Interleaved samples, on the audio thread. Must not block for long and must
    // not touch QObjects.
    std::function<void(const float *samples, qsizetype frames, quint32 channels)> onSamples;
    // On the main thread: the capture ended on its own (the source or the
    // server went away). No samples follow.
    std::function<void()> onFailed;
    // On the main thread: a capture that follows the default moved to another
    // source.
    std::function<void()> onMoved;
};

class AudioInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Opens record streams on the sound server.
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    // Starts a capture and returns once samples are flowing. Blocks the calling
    // thread (not the audio thread); throws AudioInputError when the source is
    // unknown, the server is unreachable or the stream fails to start.
    virtual std::unique_ptr<AudioCapture> open(const AudioCaptureRequest &request, AudioCaptureHandlers handlers) = 0;
};
