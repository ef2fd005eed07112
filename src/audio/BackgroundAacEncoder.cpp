/*
 * Runs one encoder thread per instance. open() sets up the optional resampler and the
 * AacFileWriter, then starts run(). Producers append samples to m_queue under m_queueLock and wake
 * the thread with m_wake; run() swaps the whole queue out under the lock, encodes outside it, and
 * signals m_drained so that pushWaiting() can go on. finish() and abandon() both set
 * m_finishRequested. On its last pass the thread flushes and fulfils m_outcome, unless m_abandoned
 * made it return early, in which case abandon() fulfils it. The promise can be set only once, so
 * later attempts catch std::future_error.
 */
#include "audio/BackgroundAacEncoder.h"

#include "audio/AacFileWriter.h"
#include "audio/RecordingFiles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace {

// About a second of 48 kHz input: the audio thread's copies rarely have to grow the queue.
constexpr size_t queueReserve = 48000;

} // namespace

// The shared future is taken before any thread exists, so finish() can hand out copies while run()
// or abandon() later set the single promise.
BackgroundAacEncoder::BackgroundAacEncoder()
    : m_finished(m_outcome.get_future().share())
{
}

// Without an earlier finish(), this abandons: it stops the thread and removes the partial file.
// After finish() it only waits for the thread, so a finished file stays for whoever took it.
BackgroundAacEncoder::~BackgroundAacEncoder()
{
    bool requested = false;
    {
        std::lock_guard lock(m_queueLock);
        requested = m_finishRequested;
    }
    if (!requested)
        abandon();
    if (m_thread.joinable())
        m_thread.join();
    swr_free(&m_resampler);
}

// m_running is false when open() failed or was never called, so an unopened encoder reports no
// length. A failed or abandoned one reports none because the frames pushed after that point were
// not counted.
std::optional<qint64> BackgroundAacEncoder::finishedInputFrames() const
{
    std::lock_guard lock(m_queueLock);
    if (!m_finishRequested || m_abandoned || m_failed || !m_running)
        return std::nullopt;
    return m_pushedFrames;
}

// Every failure goes through fail, which undoes what was set up and removes the file at path, so
// false leaves nothing on disk. codec starts true and only the writer's open() changes it, so a
// missing rate or a resampler failure is reported as a codec problem.
bool BackgroundAacEncoder::open(
    const QString &path, int inputRate, int outputRate, int bitRate, QString *error, bool *codecProblem)
{
    m_path = path;
    m_inputRate = inputRate;
    m_outputRate = outputRate;
    bool codec = true;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        if (codecProblem)
            *codecProblem = codec;
        m_writer.reset();
        swr_free(&m_resampler);
        RecordingFiles::removeQuietly(path);
        return false;
    };
    if (inputRate <= 0)
        return fail(QStringLiteral("no input rate"));
    // With equal rates m_resampler stays null, and encode() uses that to hand samples straight to
    // the writer. Example: 48000 in and 16000 out makes a mono float-to-float converter at a ratio
    // of 3 to 1.
    if (inputRate != outputRate) {
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        if (swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_FLT, outputRate, &mono, AV_SAMPLE_FMT_FLT,
                inputRate, 0, nullptr)
                < 0
            || swr_init(m_resampler) < 0)
            return fail(QStringLiteral("the resampler did not open"));
    }
    m_writer = std::make_unique<AacFileWriter>();
    // The flag is read only here, so measureDecodedLevels() has an effect only when it is called
    // before open().
    if (m_measureLevels)
        m_writer->measureDecodedLevels();
    QString why;
    if (!m_writer->open(path, outputRate, bitRate, &why, &codec))
        return fail(why);
    m_queue.reserve(queueReserve);
    // Set before the thread starts and not cleared by any shown code, so it records only that the
    // thread was launched.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

// Returns false only once the encoder has failed, so the audio thread can stop feeding it. After
// finish() or abandon(), or before open(), the block is silently dropped and true is returned. The
// notify comes after the lock is released, so the woken thread does not block on it at once.
bool BackgroundAacEncoder::push(const float *samples, qsizetype frames)
{
    if (frames <= 0)
        return true;
    {
        std::lock_guard lock(m_queueLock);
        if (m_failed)
            return false;
        if (m_finishRequested || m_abandoned || !m_running)
            return true;
        m_queue.insert(m_queue.end(), samples, samples + frames);
        m_pushedFrames += frames;
    }
    m_wake.notify_one();
    return true;
}

// Blocks on m_drained until the queue holds at most maxQueuedFrames; run() signals that after each
// swap. Unlike push(), samples arriving after finish() give false. Example: with a limit of 48000
// and 60000 queued, the caller waits until the thread takes the queue.
bool BackgroundAacEncoder::pushWaiting(const float *samples, qsizetype frames, qsizetype maxQueuedFrames)
{
    {
        std::unique_lock lock(m_queueLock);
        m_drained.wait(lock, [&] {
            return static_cast<qsizetype>(m_queue.size()) <= maxQueuedFrames || m_failed || m_abandoned;
        });
        if (m_failed || m_abandoned || m_finishRequested || !m_running)
            return false;
        m_queue.insert(m_queue.end(), samples, samples + frames);
        m_pushedFrames += frames;
    }
    m_wake.notify_one();
    return true;
}

// Only the first call of finish() or abandon() takes effect; later calls return the same shared
// future. A never-opened encoder has no thread to set the promise, so it is set here with a failed
// outcome. The catch covers a repeated finish() on such an encoder.
std::shared_future<BackgroundAacEncoder::Outcome> BackgroundAacEncoder::finish()
{
    bool running = false;
    {
        std::lock_guard lock(m_queueLock);
        if (!m_finishRequested && !m_abandoned) {
            m_finishRequested = true;
            running = m_running;
        }
    }
    if (running) {
        m_wake.notify_one();
    } else if (!m_running) {
        // Never opened: there is nothing to finish.
        try {
            m_outcome.set_value(Outcome { false, QStringLiteral("the file is not open"), 0, std::nullopt });
        } catch (const std::future_error &) {
        }
    }
    return m_finished;
}

// Setting both flags makes run() return at its next wake without setting the outcome, and wakes a
// producer stuck in pushWaiting(). The thread may already have set its own outcome after
// finishing; the catch keeps that one. The file is removed either way.
void BackgroundAacEncoder::abandon()
{
    {
        std::lock_guard lock(m_queueLock);
        m_abandoned = true;
        m_finishRequested = true;
    }
    m_wake.notify_one();
    m_drained.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    try {
        m_outcome.set_value(Outcome { false, QStringLiteral("abandoned"), m_pushedFrames, std::nullopt });
    } catch (const std::future_error &) {
        // The thread had already told its outcome.
    }
    if (m_writer)
        m_writer->abandon();
    if (!m_path.isEmpty())
        RecordingFiles::removeQuietly(m_path);
}

// Swapping vectors takes everything queued at once, so the lock is held only for the swap and
// producers append to the emptied vector. ending is read in the same locked section, so samples
// queued before finish() are in the last batch encoded.
void BackgroundAacEncoder::run()
{
    std::vector<float> batch;
    batch.reserve(queueReserve);
    bool ok = true;
    QString error;
    while (true) {
        bool ending = false;
        {
            std::unique_lock lock(m_queueLock);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_finishRequested; });
            if (m_abandoned)
                return;
            batch.swap(m_queue);
            ending = m_finishRequested;
        }
        // Sent outside the lock after every swap: the queue is now empty, which is the condition a
        // waiting pushWaiting() checks.
        m_drained.notify_all();
        // After a failure the rest is dropped: the outcome already says the file is bad.
        if (ok && !batch.empty() && !encode(batch.data(), static_cast<qsizetype>(batch.size()))) {
            ok = false;
            // An empty writer error means the resampler, not the writer, returned the failure.
            error = m_writer->lastError().isEmpty() ? QStringLiteral("the resampler failed") : m_writer->lastError();
            std::lock_guard lock(m_queueLock);
            // Set under the lock so that push() and pushWaiting() see it and return false from
            // then on.
            m_failed = true;
        }
        batch.clear();
        if (!ending)
            continue;
        // Only a clean run is flushed and finalised; a failed one has its writer abandoned
        // instead.
        if (ok && !flush(&error))
            ok = false;
        if (!ok)
            m_writer->abandon();
        qint64 frames = 0;
        {
            std::lock_guard lock(m_queueLock);
            frames = m_pushedFrames;
        }
        // Levels are reported only for a file that was finalised successfully.
        m_outcome.set_value(Outcome { ok, error, frames, ok ? m_writer->decodedLevels() : std::nullopt });
        return;
    }
}

bool BackgroundAacEncoder::encode(const float *samples, qsizetype frames)
{
    if (!m_resampler)
        return m_writer->write(samples, frames);
    return resample(samples, frames);
}

// The output buffer is sized from swr_get_out_samples plus a margin of 32. Example: 4800 frames
// from 48 kHz to 16 kHz need about 1600 outputs, so capacity is about 1632. A null samples pointer
// with zero count makes swr_convert drain what it still holds. Zero outputs is success with
// nothing written.
bool BackgroundAacEncoder::resample(const float *samples, qsizetype frames)
{
    const int count = static_cast<int>(frames);
    const int capacity = swr_get_out_samples(m_resampler, count) + 32;
    m_resampled.resize(static_cast<size_t>(std::max(capacity, 0)));
    auto *out = reinterpret_cast<uint8_t *>(m_resampled.data());
    const auto *in = reinterpret_cast<const uint8_t *>(samples);
    const int produced = swr_convert(m_resampler, &out, capacity, samples ? &in : nullptr, count);
    if (produced < 0)
        return false;
    return produced == 0 || m_writer->write(m_resampled.data(), produced);
}

bool BackgroundAacEncoder::flush(QString *error)
{
    // What the resampler still holds, then the encoder's own tail.
    if (m_resampler && !resample(nullptr, 0)) {
        *error = QStringLiteral("the resampler failed");
        return false;
    }
    return m_writer->finish(error);
}
