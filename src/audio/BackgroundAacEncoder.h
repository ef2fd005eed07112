#pragma once

#include "audio/DecodedLevelMeter.h"

#include <QString>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct SwrContext;
class AacFileWriter;

// Encodes mono float samples into an AAC/M4A file on a thread of its own.
// The audio thread only copies its blocks in (push() takes a lock held for a
// copy, never for encoding or the disk), so a slow disk or encoder delays the
// file, not the sound server. Samples at another rate are resampled to the
// file's rate as the upload conversion does, so a file made here has the same
// audio as one converted afterwards.
class BackgroundAacEncoder final
{
public:
    struct Outcome
    {
        bool ok = false;
        QString error;        // why it failed, when it did
        qint64 inputFrames = 0; // samples pushed, at the input rate
        // The finished file's level, when measureDecodedLevels() was asked.
        std::optional<DecodedLevelMeter::Levels> levels;
    };

    BackgroundAacEncoder();
    // Abandons an unfinished file (and removes it).
    ~BackgroundAacEncoder();
    BackgroundAacEncoder(const BackgroundAacEncoder &) = delete;
    BackgroundAacEncoder &operator=(const BackgroundAacEncoder &) = delete;

    // Creates the file and starts the thread; false (and `error`) when the
    // file or the encoder cannot be set up, and nothing is left on disk then.
    // `codecProblem` is set when it was the encoder, not the file.
    bool open(const QString &path, int inputRate, int outputRate, int bitRate, QString *error = nullptr,
        bool *codecProblem = nullptr);
    // Asked before open(): see AacFileWriter::measureDecodedLevels().
    void measureDecodedLevels() { m_measureLevels = true; }
    QString path() const { return m_path; }
    int inputRate() const { return m_inputRate; }

    // The audio thread's way in: a copy under a short lock, never a wait.
    // False once encoding or writing the file has failed: the samples are dropped.
    bool push(const float *samples, qsizetype frames);
    // A producer faster than the encoder (a file being decoded): waits while
    // more than `maxQueuedFrames` are still to be encoded. False once the
    // encoder has failed, so the producer can stop.
    bool pushWaiting(const float *samples, qsizetype frames, qsizetype maxQueuedFrames);
    // No more input: the thread encodes what is left, flushes and finalises
    // the file. Returns at once; the outcome follows.
    std::shared_future<Outcome> finish();
    // Stops the thread and removes the file, finished or not.
    void abandon();
    // Every frame pushed, once finish() has been asked and as long as
    // nothing was dropped: the length of the input. None before that.
    std::optional<qint64> finishedInputFrames() const;

private:
    void run();
    bool encode(const float *samples, qsizetype frames);
    bool resample(const float *samples, qsizetype frames);
    bool flush(QString *error);

    QString m_path;
    int m_inputRate = 0;
    int m_outputRate = 0;
    std::unique_ptr<AacFileWriter> m_writer;
    bool m_measureLevels = false;
    SwrContext *m_resampler = nullptr;
    std::vector<float> m_resampled;

    mutable std::mutex m_queueLock;
    std::condition_variable m_wake;  // the encoder thread: input or the end
    std::condition_variable m_drained; // a waiting producer: room in the queue
    std::vector<float> m_queue;
    qint64 m_pushedFrames = 0;
    bool m_abandoned = false;
    bool m_failed = false;
    bool m_running = false; // the thread was started

    std::promise<Outcome> m_outcome;
    std::shared_future<Outcome> m_finished;
    bool m_finishRequested = false;
    std::thread m_thread;
};
