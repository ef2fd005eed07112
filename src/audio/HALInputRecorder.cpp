/*
 * Records the microphone into a WAV file and feeds a level meter, with one capture stream shared
 * between preview and recording. Blocking starts run on the worker pool under m_startLock.
 * m_stateLock guards the stream and the mode flags, and m_fileLock guards the file, the upload
 * encoder and its backlog; where both locks are taken, m_stateLock comes first. Capture blocks
 * reach handleSamples(), which applies gain, sets the level, writes the file and feeds the
 * background AAC encoder. endRecording() serves stop, cancel and interruption, and the stream is
 * released only when no preview holds it.
 */
#include "audio/HALInputRecorder.h"

#include "audio/AudioFormatResolver.h"
#include "audio/AudioLevel.h"
#include "audio/AudioRecordingError.h"
#include "audio/AudioRecordingService.h"
#include "audio/BackgroundAacEncoder.h"
#include "platform/BackgroundCall.h"
#include "audio/PreparedUploads.h"
#include "audio/RecordingFiles.h"
#include "platform/Async.h"
#include "platform/AudioInput.h"
#include "platform/NumberText.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// How long endRecording() keeps capturing after a stop, when it is asked for a tail.
constexpr auto stopTail = std::chrono::milliseconds(300);

void fileLog(const QString &message)
{
    FileLogger::shared().log(message);
}

} // namespace

// Monitor sources and unknown names give none.
std::optional<quint32> audioDeviceIDForUID(const QString &uid)
{
    const auto device = Platform::service<AudioSystem>().sourceNamed(uid);
    if (!device || device->isMonitor)
        return std::nullopt;
    return device->index;
}

HALInputRecorder &HALInputRecorder::shared()
{
    return *sharedInstance();
}

// Created once on first use; shared() returns a reference to this same object.
std::shared_ptr<HALInputRecorder> HALInputRecorder::sharedInstance()
{
    static const std::shared_ptr<HALInputRecorder> instance = std::make_shared<HALInputRecorder>();
    return instance;
}

// The buffer's size is the largest block handleSamples() accepts; larger blocks are dropped there.
HALInputRecorder::HALInputRecorder()
    : m_renderBuffer(static_cast<size_t>(maxBlockFrames))
{
    SystemLog::write(QStringLiteral("🔵 [HALRec] HALInputRecorder singleton initialized"));
    fileLog(QStringLiteral("🔵 [HALRec] Singleton init — AUHAL mode"));
}

// Waits first for a pending startUploadEncoder(), which uses this object. The stream is then
// released before the file is closed.
HALInputRecorder::~HALInputRecorder()
{
    uploadEncoderStart().waitForFinished();
    std::lock_guard lock(m_stateLock);
    stopCaptureLocked();
    std::lock_guard fileLock(m_fileLock);
    m_audioFile.close();
}

// An absent or empty id falls back to the saved microphone choice. A choice that is unknown or a
// monitor falls back to the default microphone, and when there is no default,
// deviceSelectionFailed is thrown.
AudioDevice HALInputRecorder::resolveDevice(const std::optional<QString> &deviceUid)
{
    std::optional<QString> uid = deviceUid;
    if (!uid || uid->isEmpty())
        uid = AppSettings::load().selectedMicrophoneID();
    AudioSystem &audioSystem = Platform::service<AudioSystem>();
    if (uid) {
        if (const auto device = audioSystem.sourceNamed(*uid); device && !device->isMonitor) {
            fileLog(QStringLiteral("🔵 [HALRec] Device resolution: UID=%1 → ID %2").arg(*uid).arg(device->index));
            return *device;
        }
    }
    fileLog(QStringLiteral(
        "🔵 [HALRec] Device resolution: System Default, querying kAudioHardwarePropertyDefaultInputDevice"));
    const auto device = audioSystem.defaultMicrophone();
    if (!device) {
        fileLog(QStringLiteral("🔴 [HALRec] Could not resolve default input device: status=%1")
                    .arg(audioSystem.isConnected() ? 0 : -1));
        throw AudioRecordingError(AudioRecordingError::Code::deviceSelectionFailed);
    }
    fileLog(QStringLiteral("🔵 [HALRec] System default input resolved to: %1 (ID:%2)")
                .arg(device->description.isEmpty() ? QStringLiteral("unknown") : device->description)
                .arg(device->index));
    return *device;
}

// Called with m_stateLock held. The rate comes from AudioFormatResolver for the device's rate, but
// during a recording the file's rate wins, so a stream rebuilt mid-recording keeps the rate of the
// WAV file already begun. One channel is requested in every case, which handleSamples() requires.
AudioCaptureRequest HALInputRecorder::captureRequestLocked(const AudioDevice &device)
{
    fileLog(QStringLiteral("🔵 [HALRec] Starting AU on device %1").arg(device.index));
    if (device.channels >= 2) {
        fileLog(QStringLiteral(
            "🟡 [HALRec] Device reports %1ch (likely a call/voice-processing app) — requesting mono down-mix")
                    .arg(device.channels));
    }
    const auto format = AudioFormatResolver::resolve(device.sampleRate);
    if (!format) {
        fileLog(QStringLiteral("🔴 [HALRec] Could not resolve client format for %1Hz/%2ch")
                    .arg(NumberText::describe(static_cast<double>(device.sampleRate)))
                    .arg(device.channels));
        throw AudioRecordingError(AudioRecordingError::Code::failedToStart);
    }
    fileLog(QStringLiteral("🔵 [HALRec] Device format: %1ch, %2Hz, bits=%3")
                .arg(format->channelCount)
                .arg(NumberText::describe(format->sampleRate))
                .arg(format->bitsPerChannel));

    AudioCaptureRequest request;
    request.sourceName = device.name;
    request.sampleRate = static_cast<quint32>(format->sampleRate);
    {
        // A stream rebuilt during a recording keeps the rate of the file already begun.
        std::lock_guard fileLock(m_fileLock);
        if (m_recordingActive && m_fileSampleRate > 0)
            request.sampleRate = m_fileSampleRate;
    }
    request.channels = 1;
    return request;
}

// Blocks go to handleSamples() and stream failures to handleDeviceLost(). Any exception from
// opening is logged and turned into failedToStart.
std::unique_ptr<AudioCapture> HALInputRecorder::openCapture(const AudioCaptureRequest &request)
{
    AudioCaptureHandlers handlers;
    handlers.onSamples = [this](const float *samples, qsizetype frames, quint32 channels) {
        handleSamples(samples, frames, channels);
    };
    handlers.onFailed = [this] { handleDeviceLost(); };
    try {
        return Platform::service<AudioInput>().open(request, std::move(handlers));
    } catch (const std::exception &error) {
        fileLog(QStringLiteral("🔴 [HALRec] AudioOutputUnitStart failed: %1").arg(QString::fromUtf8(error.what())));
        throw AudioRecordingError(AudioRecordingError::Code::failedToStart);
    }
}

// Called with m_stateLock held. Clearing m_captureDelivered makes recordingSource() report nothing
// until the new stream delivers a block. The file rate is taken from what the stream reports, not
// from the request. The device-list connection made here is removed by stopCaptureLocked().
void HALInputRecorder::installCaptureLocked(std::unique_ptr<AudioCapture> capture, const AudioDevice &device)
{
    const quint32 rate = capture->sampleRate();
    m_captureDelivered.store(false);
    m_capture = std::move(capture);
    m_device = device;
    {
        std::lock_guard fileLock(m_fileLock);
        m_fileSampleRate = rate;
    }
    m_audioSystem = Platform::servicePtr<AudioSystem>();
    m_deviceListener = QObject::connect(
        m_audioSystem.get(), &AudioSystem::devicesChanged, m_audioSystem.get(), [this] { handleDeviceListChanged(); });
    fileLog(QStringLiteral("✅ [HALRec] AU running on device %1").arg(device.index));
}

// Without a stream this does nothing, so callers may call it whether or not one is open.
void HALInputRecorder::stopCaptureLocked()
{
    if (!m_capture)
        return;
    QObject::disconnect(m_deviceListener);
    m_audioSystem.reset();
    m_capture.reset();
    m_device.reset();
    fileLog(QStringLiteral("🔵 [HALRec] AU stopped and released"));
}

// Takes the generation at call time, so a stopPreview() before the blocking start runs turns that
// start into a no-op.
QCoro::Task<void> HALInputRecorder::startPreview(std::optional<QString> deviceUid)
{
    co_await startPreviewUnlessStopped(std::move(deviceUid), m_previewGeneration.load());
}

// The blocking part returns its error inside PreviewStart instead of throwing. That way a lost
// recording is still ended here, on the awaiting thread, before the error is rethrown.
QCoro::Task<void> HALInputRecorder::startPreviewUnlessStopped(std::optional<QString> deviceUid, quint64 generation)
{
    // Made apart from the co_await: see runInBackground on GCC 12 and
    // temporaries with captures.
    QCoro::Task<PreviewStart> starting
        = runInBackground([this, deviceUid, generation] { return startPreviewBlocking(deviceUid, generation); });
    const PreviewStart result = co_await std::move(starting);
    if (result.recordingLost) {
        // The recording's stream is gone and could not be rebuilt: it can
        // receive no more audio, so it ends as if the device had vanished.
        interruptRecording();
    }
    if (result.error)
        std::rethrow_exception(result.error);
}

// Runs on the worker pool under m_startLock, so preview and recording starts never overlap.
// m_stateLock is released while the device is resolved and the stream opened, and stale() is
// checked again after each reacquire. Example: generation 5 is captured, stopPreview() makes it 6,
// and the start returns without opening anything.
HALInputRecorder::PreviewStart HALInputRecorder::startPreviewBlocking(
    std::optional<QString> deviceUid, quint64 generation)
{
    std::lock_guard startLock(m_startLock);
    const auto stale = [&] {
        // stopPreview came while this start waited: the meters that asked are
        // gone, so nothing may be opened for them.
        return generation != m_previewGeneration.load();
    };
    {
        std::lock_guard lock(m_stateLock);
        if (stale())
            return {};
        if (m_isPreviewActive) {
            fileLog(QStringLiteral("🔵 [HALRec] startPreview — already active, no-op"));
            return {};
        }
    }
    PreviewStart result;
    bool rebuilding = false;
    bool recordingLostItsStream = false;
    try {
        const AudioDevice device = resolveDevice(deviceUid);
        AudioCaptureRequest request;
        {
            std::lock_guard lock(m_stateLock);
            if (stale())
                return {};
            if (m_capture && m_device && m_device->index == device.index) {
                fileLog(QStringLiteral("🔵 [HALRec] Preview mode: AU already running on correct device"));
                m_isPreviewActive = true;
                return {};
            }
            if (m_capture) {
                fileLog(QStringLiteral("🔵 [HALRec] Preview mode: device change, rebuilding AU (%1 → %2)")
                            .arg(m_device ? m_device->index : 0)
                            .arg(device.index));
                rebuilding = true;
                // Moving to another device drops the stream a running recording is using. This is
                // noted so that the recording can be ended if the new stream fails to open.
                recordingLostItsStream = m_isRecording.load();
                stopCaptureLocked();
            }
            request = captureRequestLocked(device);
        }
        std::unique_ptr<AudioCapture> capture;
        try {
            capture = openCapture(request);
        } catch (...) {
            // Told only while that recording still runs: a stop meanwhile ended it whole.
            std::lock_guard lock(m_stateLock);
            result.recordingLost = recordingLostItsStream && m_isRecording.load();
            throw;
        }
        std::lock_guard lock(m_stateLock);
        // A start overtaken by a stop still installs the stream when a recording runs meanwhile,
        // because the recording needs it; the preview is then left inactive.
        const bool wanted = !stale();
        if (!wanted && !m_isRecording.load()) {
            fileLog(QStringLiteral("🔵 [HALRec] Preview stopped while its stream started — released"));
            capture.reset();
            return result;
        }
        installCaptureLocked(std::move(capture), device);
        if (!rebuilding)
            fileLog(QStringLiteral("🔵 [HALRec] Preview mode started (new AU)"));
        m_isPreviewActive = wanted;
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

// The generation goes up before the lock, so starts that are waiting see they are stale. The
// stream stays open while a recording uses it.
void HALInputRecorder::stopPreview()
{
    ++m_previewGeneration;
    std::lock_guard lock(m_stateLock);
    if (!m_isPreviewActive)
        return;
    m_isPreviewActive = false;
    fileLog(QStringLiteral("🔵 [HALRec] Preview mode stopped"));
    if (!m_isRecording.load())
        stopCaptureLocked();
}

QCoro::Task<void> HALInputRecorder::restartPreview(std::optional<QString> deviceUid)
{
    stopPreview();
    // A stop during the pause belongs to meters that are gone by now: the
    // start after it must open nothing, as any start overtaken by a stop.
    const quint64 generation = m_previewGeneration.load();
    co_await Async::sleepFor(std::chrono::milliseconds(100));
    co_await startPreviewUnlessStopped(std::move(deviceUid), generation);
}

// NaN becomes unity gain; any other value is clamped to the range from 0 to maxInputGain. Example:
// -0.5 becomes 0.
void HALInputRecorder::setInputGain(float gain)
{
    m_inputGain.store(std::isnan(gain) ? 1.0f : std::clamp(gain, 0.0f, maxInputGain));
}

float HALInputRecorder::getCurrentLevel() const
{
    std::lock_guard lock(m_meterLock);
    return m_currentMeterLevel;
}

// None until the current stream has delivered a block during a recording, so a name is given only
// for a stream that has produced audio.
std::optional<QString> HALInputRecorder::recordingSource() const
{
    std::lock_guard lock(m_stateLock);
    if (!m_isRecording.load() || !m_capture || !m_captureDelivered.load())
        return std::nullopt;
    return m_capture->sourceName();
}

bool HALInputRecorder::isPreviewActive() const
{
    std::lock_guard lock(m_stateLock);
    return m_isPreviewActive;
}

std::optional<quint32> HALInputRecorder::currentDeviceID() const
{
    std::lock_guard lock(m_stateLock);
    if (!m_capture || !m_device)
        return std::nullopt;
    return m_device->index;
}

QCoro::Task<QString> HALInputRecorder::startRecording()
{
    QString path = co_await runInBackground([this] { return startRecordingBlocking(); });
    m_refusal.startHandedOver();
    co_return path;
}

// Throws alreadyRecording when a recording runs. Otherwise it reuses a stream on the same device,
// such as one opened for preview, or rebuilds the stream. Any leftover file at the new path is
// removed first. The encoder setup starts on the pool after recording has begun, so samples wait
// in the backlog meanwhile.
QString HALInputRecorder::startRecordingBlocking()
{
    std::lock_guard startLock(m_startLock);
    {
        std::lock_guard lock(m_stateLock);
        if (m_isRecording.load())
            throw AudioRecordingError(AudioRecordingError::Code::alreadyRecording);
    }
    QElapsedTimer started;
    started.start();
    const AudioDevice device = resolveDevice(std::nullopt);
    const QString path = RecordingFiles::newRecordingPath(QStringLiteral("halrec_"), QStringLiteral(".wav"));
    RecordingFiles::removeQuietly(path);
    std::optional<AudioCaptureRequest> request;
    quint32 sampleRate = 0;
    {
        std::lock_guard lock(m_stateLock);
        if (m_capture && m_device && m_device->index == device.index) {
            fileLog(
                QStringLiteral("🔵 [HALRec] Recording: reusing AU already running on device %1").arg(device.index));
            sampleRate = beginRecordingLocked(path);
        } else {
            if (m_capture) {
                fileLog(QStringLiteral("🔵 [HALRec] Recording: device changed, rebuilding AU (%1 → %2)")
                            .arg(m_device ? m_device->index : 0)
                            .arg(device.index));
                stopCaptureLocked();
            }
            request = captureRequestLocked(device);
        }
    }
    if (request) {
        std::unique_ptr<AudioCapture> capture = openCapture(*request);
        std::lock_guard lock(m_stateLock);
        installCaptureLocked(std::move(capture), device);
        // Begun only after installCaptureLocked(), so the rate returned is the new stream's rate.
        sampleRate = beginRecordingLocked(path);
    }
    // Set up beside the recording, not before the start returns: a start is
    // when the user begins to speak.
    uploadEncoderStart().waitForFinished(); // the previous recording's, long done
    // Kept under its own lock, so endRecording() and the destructor can wait on it from other
    // threads.
    QFuture<void> starting = QtConcurrent::run([this, path, sampleRate] { startUploadEncoder(path, sampleRate); });
    {
        std::lock_guard lock(m_uploadEncoderStartLock);
        m_uploadEncoderStart = starting;
    }
    const QString elapsed = RecordingFiles::millisecondsText(started.nsecsElapsed());
    SystemLog::write(
        QStringLiteral("✅ [HALRec] Recording started in %1ms — %2").arg(elapsed, QFileInfo(path).fileName()));
    fileLog(QStringLiteral("✅ [HALRec] Recording started in %1ms").arg(elapsed));
    return path;
}

// Called with m_stateLock held. It resets warm-up and the backlog for the new file;
// m_uploadStarting makes handleSamples() buffer samples until startUploadEncoder() takes them. The
// WAV file is opened later, by the first block written. Returns the rate the file will use.
quint32 HALInputRecorder::beginRecordingLocked(const QString &path)
{
    std::lock_guard fileLock(m_fileLock);
    m_currentRecordingURL = path;
    m_warmupBuffersSkipped = 0;
    m_warmupPassed = false;
    m_uploadBacklog.clear();
    m_uploadStarting = true;
    m_refusal.reset();
    m_recordingActive = true;
    m_isRecording.store(true);
    return m_fileSampleRate;
}

// The encoder is kept only if its recording is still the current one. Otherwise it is abandoned
// outside the lock, because abandon() joins a thread and removes its partial file. The backlog is
// pushed under m_fileLock before any new block can arrive, so the encoder gets samples in the
// order the file did.
void HALInputRecorder::startUploadEncoder(const QString &path, quint32 sampleRate)
{
    // Set up outside every lock (it creates a file); what the recording
    // wrote meanwhile waits in the backlog.
    auto encoder = std::make_shared<BackgroundAacEncoder>();
    encoder->measureDecodedLevels(); // the silence check after the stop reads the level from here
    QString error;
    const bool opened = encoder->open(PreparedUploads::partialPathFor(path), static_cast<int>(sampleRate),
        AudioRecordingService::uploadSampleRate, AudioRecordingService::uploadBitRate, &error);
    std::shared_ptr<BackgroundAacEncoder> unused;
    {
        std::lock_guard fileLock(m_fileLock);
        if (opened && m_recordingActive && m_currentRecordingURL == path) {
            encoder->push(m_uploadBacklog.data(), static_cast<qsizetype>(m_uploadBacklog.size()));
            m_uploadEncoder = std::move(encoder);
        } else {
            unused = std::move(encoder);
        }
        m_uploadBacklog.clear();
        m_uploadBacklog.shrink_to_fit();
        m_uploadStarting = false;
    }
    if (!opened) // the conversion after the stop makes the upload instead
        fileLog(QStringLiteral("🟡 [HALRec] Upload encoder not started: %1").arg(error));
    if (unused)
        unused->abandon();
}

QFuture<void> HALInputRecorder::uploadEncoderStart() const
{
    std::lock_guard lock(m_uploadEncoderStartLock);
    return m_uploadEncoderStart;
}

// Shared by stop, cancel and interruption. The tail sleep holds no lock, so handleSamples() keeps
// writing. Under both locks the upload encoder moves into the result and every recording field is
// reset, so later blocks are not written. A write refusal is reported in preference to a close
// error.
std::optional<HALInputRecorder::StoppedRecording> HALInputRecorder::endRecording(bool tail)
{
    QElapsedTimer stopping;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_isRecording.load())
            return std::nullopt;
        stopping.start();
    }
    // Capture goes on meanwhile, so the last words reach the file.
    if (tail)
        std::this_thread::sleep_for(stopTail);
    // An encoder still being set up (a moment after the start) is waited
    // for, so that no partial upload outlives the recording's end.
    uploadEncoderStart().waitForFinished();

    std::optional<StoppedRecording> result;
    bool previewHoldsStream = false;
    {
        std::lock_guard lock(m_stateLock);
        {
            std::lock_guard fileLock(m_fileLock);
            if (m_currentRecordingURL)
                result = StoppedRecording { *m_currentRecordingURL, std::move(m_uploadEncoder) };
            m_uploadEncoder.reset();
            m_uploadBacklog.clear();
            m_uploadStarting = false;
            m_recordingActive = false;
            m_currentRecordingURL.reset();
            const bool closed = m_audioFile.close();
            std::optional<QString> writeError = m_refusal.take();
            if (!closed && !writeError)
                writeError = m_audioFile.errorString();
            if (result)
                result->writeError = writeError;
        }
        m_isRecording.store(false);
        previewHoldsStream = m_isPreviewActive;
        if (!previewHoldsStream) {
            // The stream first: a block it delivers meanwhile would set a level again.
            stopCaptureLocked();
            std::lock_guard meterLock(m_meterLock);
            m_currentMeterLevel = AudioLevel::idleLevel;
        }
    }
    if (result) {
        const QString elapsed = RecordingFiles::millisecondsText(stopping.nsecsElapsed());
        SystemLog::write(QStringLiteral("✅ [HALRec] Recording stopped in %1ms — %2")
                             .arg(elapsed, QFileInfo(result->path).fileName()));
        fileLog(QStringLiteral("✅ [HALRec] Recording stopped in %1ms (AU still alive: %2)")
                    .arg(elapsed, previewHoldsStream ? QStringLiteral("true") : QStringLiteral("false")));
        RecordingFiles::logFileSize(result->path);
    }
    return result;
}

// Returns the path only for a recording written without error; one with a write error is reported
// as an interruption and gives none.
std::optional<QString> HALInputRecorder::stopRecording()
{
    std::optional<StoppedRecording> stopped = endRecording(true);
    if (!stopped)
        return std::nullopt;
    if (stopped->writeError) {
        // Part of what was said is missing from the file: not a dictation to
        // transcribe, but a failed recording, kept as far as it got.
        reportInterruption(std::move(*stopped));
        return std::nullopt;
    }
    if (stopped->upload) {
        // Finishes on its own thread; the conversion of this recording takes it.
        stopped->upload->finish();
        PreparedUploads::add(stopped->path, std::move(stopped->upload));
    }
    return stopped->path;
}

// Uses the same tail as a stop, then abandons the partial upload and removes the recording file.
void HALInputRecorder::cancelRecording()
{
    if (std::optional<StoppedRecording> stopped = endRecording(true)) {
        if (stopped->upload)
            stopped->upload->abandon();
        RecordingFiles::removeQuietly(stopped->path);
        SystemLog::write(QStringLiteral("🗑️ [HALRec] Recording cancelled and deleted"));
    }
}

void HALInputRecorder::interruptRecording()
{
    // No more audio can come: no tail.
    if (std::optional<StoppedRecording> stopped = endRecording(false))
        reportInterruption(std::move(*stopped));
}

// The upload is kept only when the WAV file exists, since the later conversion needs that file.
// The interruption is posted in every case, with the write error when there is one.
void HALInputRecorder::reportInterruption(StoppedRecording stopped)
{
    if (QFileInfo(stopped.path).isFile()) {
        if (stopped.upload) {
            stopped.upload->finish();
            PreparedUploads::add(stopped.path, std::move(stopped.upload));
        }
        fileLog(QStringLiteral("🟡 [HALRec] Recording interrupted — kept what was recorded: %1")
                    .arg(QFileInfo(stopped.path).fileName()));
    } else if (stopped.upload) {
        // Nothing reached the file: there is nothing to keep.
        stopped.upload->abandon();
    }
    RecordingFileRefusal::postInterruption(QStringLiteral("[HALRec]"), stopped.path, stopped.writeError);
}

void HALInputRecorder::handleWriteFailure()
{
    // A stop since then has already told of it, and a newer recording is not the one that failed.
    if (!isRecording() || !m_refusal.isRefused())
        return;
    interruptRecording();
}

// Runs on the capture thread. Blocks that are empty, larger than the render buffer or not mono are
// dropped. Gain is applied into the reused m_renderBuffer, and the level is measured on the gained
// samples. At most maxWarmupBuffersToSkip quiet blocks at the start are left out of the file; the
// first loud block, or the block after that limit, ends warm-up for the rest of the recording.
void HALInputRecorder::handleSamples(const float *samples, qsizetype frames, quint32 channels)
{
    if (frames <= 0 || frames > maxBlockFrames || channels != 1)
        return;
    m_captureDelivered.store(true);
    float *block = m_renderBuffer.data();
    const float gain = m_inputGain.load();
    if (gain == 1.0f) {
        std::copy(samples, samples + frames, block);
    } else {
        for (qsizetype i = 0; i < frames; ++i)
            block[i] = samples[i] * gain;
    }
    const float rms = AudioLevel::rms(block, frames);

    std::lock_guard fileLock(m_fileLock);
    if (m_recordingActive && !m_warmupPassed) {
        if (rms < warmupNoiseFloorRMS && m_warmupBuffersSkipped < maxWarmupBuffersToSkip) {
            // The first blocks of a fresh stream are often empty; they are not speech.
            ++m_warmupBuffersSkipped;
            storeLevel(rms);
            return;
        }
        m_warmupPassed = true;
    }
    storeLevel(rms);
    // A file that could not be created is not tried again: the recording ends.
    if (!m_recordingActive || !m_currentRecordingURL || m_refusal.isRefused())
        return;
    // The file is opened at the first block written after warm-up, at m_fileSampleRate. A failed
    // open refuses the file for the rest of the recording.
    if (!m_audioFile.isOpen() && !m_audioFile.open(*m_currentRecordingURL, m_fileSampleRate, 1)) {
        SystemLog::write(QStringLiteral("🔴 [HALRec] Failed to create AVAudioFile at %1").arg(*m_currentRecordingURL));
        m_refusal.refuse(m_audioFile.errorString());
        return;
    }
    if (!m_audioFile.write(block, frames)) {
        // A full disk: the rest of the dictation would be lost unseen. The
        // main thread ends the recording; the upload keeps what the file has.
        m_refusal.refuse(m_audioFile.errorString());
        return;
    }
    // Only blocks the WAV file accepted reach the encoder or the backlog, so the upload holds the
    // same samples as the file.
    if (m_uploadEncoder)
        m_uploadEncoder->push(block, frames);
    else if (m_uploadStarting)
        m_uploadBacklog.insert(m_uploadBacklog.end(), block, block + frames);
}

void HALInputRecorder::storeLevel(float rms)
{
    std::lock_guard meterLock(m_meterLock);
    m_currentMeterLevel = AudioLevel::decibels(rms);
}

// Acts only while a stream is open. If that stream's device index is no longer among the sources,
// the device is treated as lost.
void HALInputRecorder::handleDeviceListChanged()
{
    std::optional<quint32> current = currentDeviceID();
    if (!current)
        return;
    for (const AudioDevice &source : Platform::service<AudioSystem>().sources()) {
        if (source.index == *current)
            return;
    }
    handleDeviceLost();
}

// Reached from the stream's failure handler and from device-list changes. A recording is ended
// first, keeping what it wrote, and then the preview.
void HALInputRecorder::handleDeviceLost()
{
    if (!currentDeviceID())
        return;
    fileLog(QStringLiteral("🔴 [HALRec] Active device disappeared mid-session"));
    if (isRecording())
        interruptRecording();
    // A preview cannot go on without its device either.
    if (isPreviewActive())
        stopPreview();
}
