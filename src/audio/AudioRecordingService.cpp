/*
 * Records the default input into a float WAV file through a capture stream opened for each
 * recording. When the chosen microphone differs from the default, the start first makes it the
 * default and remembers the old one, and the failed-start, stop and destructor paths put that old
 * one back. startRecording runs the blocking start on a worker thread, and samples then arrive on
 * the audio thread in handleSamples, which opens the file on the first block, updates the meter
 * and writes, all under m_fileLock. Stream moves, stream failures and file refusals end the
 * recording through abandonRecording, which keeps the file and posts an interruption.
 * stopRecording and cancelRecording go through endRecording, which waits a short tail, drops the
 * capture, restores the default and closes the file.
 */
#include "audio/AudioRecordingService.h"

#include "audio/AudioLevel.h"
#include "audio/AudioRecordingError.h"
#include "platform/BackgroundCall.h"
#include "audio/RecordingFiles.h"
#include "platform/AudioInput.h"
#include "platform/AudioSystem.h"
#include "platform/NumberText.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// endRecording(true) sleeps this long on the calling thread before it drops the stream.
constexpr auto stopTail = std::chrono::milliseconds(300);
// Only blocks 1 to 5 of a recording each log a peak-sample line; later blocks log nothing.
constexpr qint64 diagnosticBuffers = 5;

void fileLog(const QString &message)
{
    FileLogger::shared().log(message);
}

QString rateText(quint32 rate)
{
    return NumberText::describe(static_cast<double>(rate));
}

// A missing device, or one with an empty description, logs as "unknown".
QString nameOf(const std::optional<AudioDevice> &device)
{
    return device && !device->description.isEmpty() ? device->description : QStringLiteral("unknown");
}

} // namespace

// The settings are not kept; each start reads the selected microphone afresh through
// AppSettings::load().
AudioRecordingService::AudioRecordingService(const AppSettings &)
{
    SystemLog::write(QStringLiteral("🔵 [Audio] AudioRecordingService initialized (per-session engine)"));
    fileLog(QStringLiteral("🔵 [Audio] Service init — per-session engine mode"));
}

// Drops the stream first, then closes the file under its own lock, then puts back any default
// input this recorder swapped, without logging the result.
AudioRecordingService::~AudioRecordingService()
{
    {
        std::lock_guard lock(m_stateLock);
        m_capture.reset();
    }
    {
        std::lock_guard fileLock(m_fileLock);
        m_audioFile.close();
    }
    restorePreviousDefaultInput(false);
}

QString AudioRecordingService::recordingsDirectory()
{
    return RecordingFiles::recordingsDirectory();
}

// Nests m_fileLock inside m_stateLock. m_bufferCount stays 0 until the first block arrives, so a
// stream that opened but has delivered nothing reports no source.
std::optional<QString> AudioRecordingService::recordingSource() const
{
    std::lock_guard lock(m_stateLock);
    if (!m_isRecording.load() || !m_capture)
        return std::nullopt;
    {
        std::lock_guard fileLock(m_fileLock);
        if (m_bufferCount == 0)
            return std::nullopt;
    }
    return m_capture->sourceName();
}

float AudioRecordingService::getCurrentLevel() const
{
    std::lock_guard lock(m_meterLock);
    return m_currentMeterLevel;
}

// If the worker's start throws, the exception leaves through the co_await and startHandedOver() is
// never called; it runs only for a start that returned a path.
QCoro::Task<QString> AudioRecordingService::startRecording()
{
    QString path = co_await runInBackground([this] { return startRecordingBlocking(); });
    m_refusal.startHandedOver();
    co_return path;
}

QString AudioRecordingService::startRecordingBlocking()
{
    // A unique_lock, so that failStart can release it before restoring the default input;
    // restorePreviousDefaultInput takes m_stateLock itself, and std::mutex cannot be locked twice
    // by one thread.
    std::unique_lock lock(m_stateLock);
    if (m_isRecording.load())
        throw AudioRecordingError(AudioRecordingError::Code::alreadyRecording);
    QElapsedTimer started;
    started.start();
    AudioSystem &audioSystem = Platform::service<AudioSystem>();

    const std::optional<QString> uid = AppSettings::load().selectedMicrophoneID();
    auto useSystemDefault = [] {
        SystemLog::write(QStringLiteral("🔵 [Audio] Using system default mic"));
        fileLog(QStringLiteral("🔵 [Audio] No mic selected in settings, using system default"));
    };
    // A saved ID that names no source, or that names a monitor source, leaves target empty, and
    // the recording then falls back to the system default.
    std::optional<AudioDevice> target = uid ? audioSystem.sourceNamed(*uid) : std::nullopt;
    if (target && target->isMonitor)
        target.reset();
    if (!uid) {
        useSystemDefault();
    } else if (!target) {
        SystemLog::write(QStringLiteral("⚠️ [Audio] Could not find device for UID: %1").arg(*uid));
        useSystemDefault();
    } else {
        const std::optional<QString> currentName = audioSystem.defaultSourceName();
        const auto current = currentName ? audioSystem.sourceNamed(*currentName) : std::nullopt;
        fileLog(QStringLiteral("🔵 [Audio] Device swap: current default=%1 (ID:%2), target=%3 (ID:%4)")
                    .arg(nameOf(current))
                    .arg(current ? current->index : 0)
                    .arg(nameOf(target))
                    .arg(target->index));
        // When the current default cannot be read, this is treated like a match: no swap is tried
        // and no name is remembered.
        if (!current || current->name == target->name) {
            SystemLog::write(QStringLiteral("🔵 [Audio] Selected mic is already the system default"));
            fileLog(QStringLiteral("🔵 [Audio] Selected mic %1 is already system default").arg(nameOf(target)));
        } else {
            // Only the first swap knows the user's own default; a later one
            // must not replace it with a default this recorder set itself.
            const bool remembered = !m_previousDefaultInput;
            if (remembered)
                m_previousDefaultInput = current->name;
            if (audioSystem.setDefaultSource(target->name)) {
                SystemLog::write(
                    QStringLiteral("✅ [Audio] Swapped system default input → %1 (will restore after recording)")
                        .arg(target->name));
                fileLog(QStringLiteral("✅ [Audio] Swapped system default input → %1").arg(nameOf(target)));
            } else {
                SystemLog::write(
                    QStringLiteral("⚠️ [Audio] Failed to swap system default input. Using current default."));
                fileLog(QStringLiteral("🔴 [Audio] Failed to swap system default input!"));
                // A failed swap forgets the name only if this start stored it, so a default
                // remembered by an earlier start survives.
                if (remembered)
                    m_previousDefaultInput.reset();
            }
        }
    }

    // Every failure from here on puts the user's default input back.
    auto failStart = [&](auto error) {
        // failStart never returns: it unlocks, restores any swapped default and then throws its
        // own copy of the error.
        lock.unlock();
        restorePreviousDefaultInput(true);
        throw error;
    };

    // The format is read from whatever is the default now, after any swap, so a failed swap
    // records in the old default's format.
    const std::optional<QString> defaultName = audioSystem.defaultSourceName();
    const auto device = defaultName ? audioSystem.sourceNamed(*defaultName) : std::nullopt;
    const quint32 channels = device ? device->channels : 0;
    const quint32 rate = device ? device->sampleRate : 0;
    SystemLog::write(QStringLiteral("🔵 [Audio] Hardware format: %1ch, %2Hz").arg(channels).arg(rateText(rate)));
    fileLog(QStringLiteral("🔵 [Audio] Hardware format: %1ch, %2Hz").arg(channels).arg(rateText(rate)));
    // A missing default source gives 0 channels and 0 Hz, and the start ends here with
    // failedToStart.
    if (rate == 0 || channels == 0) {
        SystemLog::write(
            QStringLiteral("🔴 [Audio] Invalid input format — ch=%1, rate=%2").arg(channels).arg(rateText(rate)));
        fileLog(QStringLiteral("🔴 [Audio] Invalid format — ch=%1, rate=%2").arg(channels).arg(rateText(rate)));
        failStart(AudioRecordingError(AudioRecordingError::Code::failedToStart));
    }

    // Any file already at the new path is deleted. The WAV itself is created only when the first
    // block arrives in handleSamples.
    const QString path = RecordingFiles::newRecordingPath(QStringLiteral("recording_"), QStringLiteral(".wav"));
    RecordingFiles::removeQuietly(path);
    {
        // These fields are set before the stream is opened, because handleSamples drops every
        // block while m_filePath is empty.
        std::lock_guard fileLock(m_fileLock);
        m_filePath = path;
        m_fileSampleRate = rate;
        m_fileChannels = channels;
        m_bufferCount = 0;
        m_refusal.reset();
    }

    AudioCaptureRequest request; // no source: the stream follows the default input
    request.sampleRate = rate;
    request.channels = channels;
    AudioCaptureHandlers handlers;
    handlers.onSamples
        = [this](const float *samples, qsizetype frames, quint32 count) { handleSamples(samples, frames, count); };
    handlers.onMoved = [this] { handleConfigurationChange(); };
    handlers.onFailed = [this] { handleStreamFailed(); };
    try {
        // m_capture is assigned while m_stateLock is still held. A move callback takes that lock,
        // so it waits for the start to finish, and a move during the start then finds the
        // recording running.
        m_capture = Platform::service<AudioInput>().open(request, std::move(handlers));
    } catch (const AudioInputError &error) {
        fileLog(QStringLiteral("🔴 [Audio] installTap failed: %1").arg(QString::fromUtf8(error.what())));
        {
            std::lock_guard fileLock(m_fileLock);
            // Clearing the path turns any block still arriving into a no-op before the open error
            // is rethrown.
            m_filePath.reset();
        }
        failStart(error);
    }
    SystemLog::write(QStringLiteral("🟢 [Audio] Tap installed (format: nil → hardware native %1ch, %2Hz)")
                         .arg(channels)
                         .arg(rateText(rate)));
    fileLog(QStringLiteral("🟢 [Audio] Tap installed (%1ch, %2Hz)").arg(channels).arg(rateText(rate)));
    // Where the server actually put the stream, which need not be the default read above.
    const QString usingLine = QStringLiteral("🔍 [Audio] DIAG: Engine actually using device=%1 (ID:%2)")
                                  .arg(nameOf(audioSystem.sourceNamed(m_capture->sourceName())))
                                  .arg(m_capture->sourceIndex());
    fileLog(usingLine);
    SystemLog::write(usingLine);

    // m_isRecording turns true last, still under the lock, so stop and the callbacks see a running
    // recording only once the capture and path are in place; each recording starts with a fresh
    // move count.
    m_currentRecordingURL = path;
    m_configChangeRecoveryAttempts = 0;
    m_isRecording.store(true);
    const QString elapsed = RecordingFiles::millisecondsText(started.nsecsElapsed());
    SystemLog::write(QStringLiteral("✅ [Audio] Recording started in %1ms — %2 (%3Hz)")
                         .arg(elapsed, QFileInfo(path).fileName(), rateText(rate)));
    fileLog(QStringLiteral("✅ [Audio] Recording started in %1ms — %2Hz").arg(elapsed, rateText(rate)));
    return path;
}

// Runs on the audio thread, holding m_fileLock for the whole block. Samples are interleaved, so
// frame i of channel 0 is samples[i * channels].
void AudioRecordingService::handleSamples(const float *samples, qsizetype frames, quint32 channels)
{
    std::lock_guard fileLock(m_fileLock);
    if (!m_filePath || frames <= 0 || channels == 0)
        return;
    // The count rises even while the file is refused, so recordingSource still sees that the
    // stream delivers.
    ++m_bufferCount;
    // A file that could not be created is not tried again: the recording ends.
    if (!m_audioFile.isOpen() && !m_refusal.isRefused()) {
        SystemLog::write(QStringLiteral("🔵 [Audio] Tap delivering: %1ch, %2Hz, frames=%3, floatData=true")
                             .arg(channels)
                             .arg(rateText(m_fileSampleRate))
                             .arg(frames));
        // The file header takes the channel count of this first block but the rate stored at the
        // start.
        if (!m_audioFile.open(*m_filePath, m_fileSampleRate, channels)) {
            SystemLog::write(QStringLiteral("🔴 [Audio] Failed to create audio file!"));
            m_refusal.refuse(m_audioFile.errorString());
        }
    }
    if (m_bufferCount <= diagnosticBuffers) {
        float maxSample = 0.0f;
        // The peak covers channel 0 of at most the first 100 frames.
        for (qsizetype i = 0; i < std::min<qsizetype>(frames, 100); ++i)
            maxSample = std::max(maxSample, std::fabs(samples[i * channels]));
        SystemLog::write(QStringLiteral("🔵 [Audio] Tap #%1: frames=%2, floatData=true, maxSample=%3")
                             .arg(m_bufferCount)
                             .arg(frames)
                             .arg(NumberText::describe(maxSample)));
    }
    // The level is that of the first channel.
    float sum = 0.0f;
    // Example: with 2 channels and channel-0 values 0.5 and -0.5, the RMS is 0.5 and the meter
    // reads about -6 dB; an all-zero block hits the floor and reads -200.
    for (qsizetype i = 0; i < frames; ++i)
        sum += samples[i * channels] * samples[i * channels];
    {
        std::lock_guard meterLock(m_meterLock);
        // The meter lock nests inside the file lock only for this store, and getCurrentLevel takes
        // just the meter lock, so the meter is never blocked for the length of a disk write.
        m_currentMeterLevel = AudioLevel::decibels(std::sqrt(sum / static_cast<float>(frames)));
    }
    // A full disk: the rest of the dictation would be lost unseen. The main
    // thread ends the recording, keeping what the file has.
    if (m_audioFile.isOpen() && !m_refusal.isRefused() && !m_audioFile.write(samples, frames))
        m_refusal.refuse(m_audioFile.errorString());
}

// Counts each stream move under m_stateLock, and a move that arrives once the recording has ended
// returns without counting.
void AudioRecordingService::handleConfigurationChange()
{
    int attempts = 0;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isRecording.load() || !m_capture)
            return;
        attempts = ++m_configChangeRecoveryAttempts;
    }
    SystemLog::write(QStringLiteral("⚠️ [Audio] AVAudioEngineConfigurationChange during recording (attempt %1/%2)")
                         .arg(attempts)
                         .arg(maxConfigChangeRecoveries));
    fileLog(QStringLiteral("⚠️ [Audio] Config change during recording — attempting recovery (attempt %1)")
                .arg(attempts));
    // With maxConfigChangeRecoveries at 2, attempts 1 and 2 return here and attempt 3 falls
    // through to abandonRecording.
    if (attempts <= maxConfigChangeRecoveries) {
        // The stream moved on its own and keeps its format: nothing to restart.
        SystemLog::write(QStringLiteral("🟢 [Audio] Engine restarted after config change — recording continues"));
        fileLog(QStringLiteral("🟢 [Audio] Engine recovered after config change"));
        return;
    }
    SystemLog::write(QStringLiteral("🔴 [Audio] Too many config changes (%1) — giving up").arg(attempts));
    fileLog(QStringLiteral("🔴 [Audio] Config change recovery exhausted — cancelling recording"));
    abandonRecording();
}

void AudioRecordingService::handleStreamFailed()
{
    // The flag is read without a lock, and a failure that arrives after the recording ended is
    // ignored.
    if (!m_isRecording.load())
        return;
    const QString reason = QStringLiteral("the input stream ended");
    SystemLog::write(QStringLiteral("🔴 [Audio] Engine restart failed: %1 — cancelling recording").arg(reason));
    fileLog(QStringLiteral("🔴 [Audio] Engine restart failed: %1").arg(reason));
    abandonRecording();
}

void AudioRecordingService::handleWriteFailure()
{
    // A stop since then has already told of it, and a newer recording is not the one that failed.
    if (!m_isRecording.load() || !m_refusal.isRefused())
        return;
    abandonRecording();
}

// Resets the move count, then ends the recording without the stop tail, so the stream is closed at
// once.
void AudioRecordingService::abandonRecording()
{
    {
        std::lock_guard lock(m_stateLock);
        m_configChangeRecoveryAttempts = 0;
    }
    // What was captured up to here is kept: the pipeline saves it for a retry.
    reportInterruption(endRecording(false));
}

// When there is no ended recording, the interruption is posted with an empty path and no write
// error.
void AudioRecordingService::reportInterruption(const std::optional<EndedRecording> &ended)
{
    RecordingFileRefusal::postInterruption(
        QStringLiteral("[Audio]"), ended ? ended->path : QString(), ended ? ended->writeError : std::nullopt);
}

// A refused file turns a stop into a posted interruption and an empty result, so the caller gets
// no path to transcribe.
std::optional<QString> AudioRecordingService::stopRecording()
{
    const std::optional<EndedRecording> ended = endRecording(true);
    if (!ended)
        return std::nullopt;
    if (ended->writeError) {
        // Part of what was said is missing from the file: not a dictation to
        // transcribe, but a failed recording, kept as far as it got.
        reportInterruption(ended);
        return std::nullopt;
    }
    return ended->path;
}

// Shared by stop, cancel and abandon. A second call finds m_isRecording false and returns none.
std::optional<AudioRecordingService::EndedRecording> AudioRecordingService::endRecording(bool tail)
{
    QElapsedTimer stopping;
    stopping.start();
    if (!m_isRecording.load()) {
        SystemLog::write(QStringLiteral("⚠️ stopRecording called but not recording"));
        return std::nullopt;
    }
    // Capture goes on meanwhile, so the last words reach the file.
    if (tail)
        std::this_thread::sleep_for(stopTail);

    std::optional<QString> path;
    {
        std::lock_guard lock(m_stateLock);
        m_capture.reset();
        path = m_currentRecordingURL;
        m_currentRecordingURL.reset();
    }
    // This runs after the state lock is released, because restorePreviousDefaultInput takes that
    // lock itself.
    restorePreviousDefaultInput(true);
    std::optional<QString> writeError;
    {
        std::lock_guard fileLock(m_fileLock);
        // A refusal reason from the audio thread takes precedence; only when there is none does a
        // failed close supply the writer's error string.
        const bool closed = m_audioFile.close();
        writeError = m_refusal.take();
        if (!closed && !writeError)
            writeError = m_audioFile.errorString();
        m_filePath.reset();
    }
    m_isRecording.store(false);
    {
        std::lock_guard meterLock(m_meterLock);
        // The meter returns to the idle -160 dB, which is the level that getCurrentLevel reports
        // while idle.
        m_currentMeterLevel = AudioLevel::idleLevel;
    }
    // Without a stored path, nothing is logged or returned, even though the stream, file and flags
    // have all been reset.
    if (!path)
        return std::nullopt;
    SystemLog::write(QStringLiteral("✅ [Audio] Recording stopped in %1ms — %2")
                         .arg(RecordingFiles::millisecondsText(stopping.nsecsElapsed()), QFileInfo(*path).fileName()));
    RecordingFiles::logFileSize(*path);
    return EndedRecording { *path, writeError };
}

void AudioRecordingService::cancelRecording()
{
    // A cancel waits for the tail like a stop, then deletes the kept file, and any write error is
    // dropped along with it.
    if (const std::optional<EndedRecording> ended = endRecording(true)) {
        RecordingFiles::removeQuietly(ended->path);
        SystemLog::write(QStringLiteral("🗑️ [Audio] Recording cancelled and deleted"));
    }
}

void AudioRecordingService::restorePreviousDefaultInput(bool logResult)
{
    std::optional<QString> previous;
    {
        std::lock_guard lock(m_stateLock);
        // std::exchange empties the remembered name under the lock, so each swap is put back at
        // most once, even when the destructor and a stop both call this.
        previous = std::exchange(m_previousDefaultInput, std::nullopt);
    }
    if (!previous)
        return;
    auto audioSystem = Platform::servicePtr<AudioSystem>();
    // With no AudioSystem available, the restore counts as failed, and the remembered name is
    // already cleared either way.
    const bool restored = audioSystem && audioSystem->setDefaultSource(*previous);
    if (logResult) {
        SystemLog::write(restored ? QStringLiteral("✅ [Audio] Restored system default input device")
                                  : QStringLiteral("⚠️ [Audio] Failed to restore system default input device"));
    }
}
