#pragma once

#include "platform/MainThreadCall.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// How every recorder ends a recording whose file the disk refuses (it cannot
// be created, its header does not fit, a write fails: a full disk). The
// thread that meets the refusal notes it here and writes nothing more; the
// main thread then ends the recording at once as an interruption that gives
// the system's reason (postInterruption). A refusal met before the start has
// handed the recording to its caller waits for that, so the pipeline knows
// the recording it is told of. Thread-safe.
class RecordingFileRefusal final
{
public:
    // `endRecording` runs on the main thread: it ends the running recording,
    // when one runs and its refusal is still noted (take() not called yet).
    explicit RecordingFileRefusal(std::function<void()> endRecording);
    RecordingFileRefusal(const RecordingFileRefusal &) = delete;
    RecordingFileRefusal &operator=(const RecordingFileRefusal &) = delete;

    // A recording is starting: nothing is refused, and it is not handed over yet.
    void reset();
    // On the main thread, as the start hands the recording to its caller.
    void startHandedOver();
    // Any thread: the file refused, for `reason`; a later refusal keeps the first reason.
    void refuse(const QString &reason);
    bool isRefused() const { return m_refused.load(); }
    // The reason, which goes with it: whoever ends the recording tells of it once.
    std::optional<QString> take();

    // Tells the pipeline that a recording ended on its own
    // ("audioRecordingInterrupted"): with `writeError` when its file refused,
    // and with the file at `path` only when it is there to be kept. Main thread.
    static void postInterruption(const QString &logTag, const QString &path, const std::optional<QString> &writeError);

private:
    mutable std::mutex m_lock;
    std::optional<QString> m_reason;
    std::atomic<bool> m_refused = false;
    std::atomic<bool> m_handedOver = false;
    MainThreadCall m_end;
};
