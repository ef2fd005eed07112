#include "audio/AVAudioRecorderInputRecorder.h"

#include "audio/AudioLevel.h"
#include "audio/AudioRecordingError.h"
#include "audio/BackgroundAacEncoder.h"
#include "platform/BackgroundCall.h"
#include "audio/RecordingFiles.h"
#include "platform/AudioInput.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "core/FileLogger.h"

#include <QFileInfo>

#include <algorithm>

namespace {

void fileLog(const QString &message)
{
    FileLogger::shared().log(message);
}

} // namespace

AVAudioRecorderInputRecorder &AVAudioRecorderInputRecorder::shared()
{
    static AVAudioRecorderInputRecorder instance;
    return instance;
}

AVAudioRecorderInputRecorder::AVAudioRecorderInputRecorder() = default;

AVAudioRecorderInputRecorder::~AVAudioRecorderInputRecorder()
{
    std::lock_guard lock(m_stateLock);
    m_capture.reset();
}

QCoro::Task<QString> AVAudioRecorderInputRecorder::startRecording()
{
    QString path = co_await runInBackground([this] { return startRecordingBlocking(); });
    m_refusal.startHandedOver();
    co_return path;
}

QString AVAudioRecorderInputRecorder::startRecordingBlocking()
{
    std::lock_guard lock(m_stateLock);
    if (m_isRecording.load())
        throw AudioRecordingError(AudioRecordingError::Code::alreadyRecording);
    const QString path = RecordingFiles::newRecordingPath(QStringLiteral("legacy_"), QStringLiteral(".m4a"));
    RecordingFiles::removeQuietly(path);

    auto fail = [&](const QString &printed) {
        fileLog(QStringLiteral("🔴 [LegacyRec] start failed: %1").arg(printed));
        m_capture.reset();
        if (m_encoder)
            m_encoder->abandon(); // an unfinished file holds no recording
        m_encoder.reset();
        RecordingFiles::removeQuietly(path);
        throw AudioRecordingError(AudioRecordingError::Code::failedToStart);
    };

    m_averagePower.store(AudioLevel::idleLevel);
    m_captureDelivered.store(false);
    m_refusal.reset();
    auto encoder = std::make_shared<BackgroundAacEncoder>();
    QString error;
    bool codecProblem = false;
    if (encoder->open(path, sampleRate, sampleRate, bitRate, &error, &codecProblem)) {
        m_encoder = std::move(encoder);
    } else if (codecProblem) {
        fail(error);
    } else {
        // A full disk, as any refused write: the recording ends as soon as it has begun.
        fileLog(QStringLiteral("🔴 [LegacyRec] Could not create the file: %1").arg(error));
        m_refusal.refuse(error);
    }
    AudioCaptureRequest request; // the default input, wherever it moves
    request.sampleRate = sampleRate;
    request.channels = 1;
    AudioCaptureHandlers handlers;
    handlers.onSamples = [this](const float *samples, qsizetype frames, quint32 channels) {
        handleSamples(samples, frames, channels);
    };
    // With no input left the file would end early and the level would freeze
    // at its last value: the recording cannot go on.
    handlers.onFailed = [this] { handleInputLost(); };
    try {
        m_capture = Platform::service<AudioInput>().open(request, std::move(handlers));
    } catch (const AudioInputError &) {
        fileLog(QStringLiteral("🔴 [LegacyRec] AVAudioRecorder.record() returned false"));
        fail(QStringLiteral("failedToStart"));
    }
    m_currentURL = path;
    m_isRecording.store(true);
    fileLog(QStringLiteral("✅ [LegacyRec] Recording started (AVAudioRecorder, 16kHz mono AAC) — %1")
                .arg(QFileInfo(path).fileName()));
    return path;
}

void AVAudioRecorderInputRecorder::handleSamples(const float *samples, qsizetype frames, quint32 channels)
{
    if (channels != 1 || frames <= 0)
        return;
    m_captureDelivered.store(true);
    m_averagePower.store(std::clamp(AudioLevel::decibels(AudioLevel::rms(samples, frames)), -160.0f, 0.0f));
    // Only a copy here: the encoder's own thread encodes and writes. When the
    // file refused what was encoded (a full disk), the rest of the dictation
    // would be lost unseen: the main thread ends the recording, and the
    // finish of the encoder tells why.
    if (m_encoder && !m_encoder->push(samples, frames))
        m_refusal.refuse(QStringLiteral("the encoded audio could not be written"));
}

std::optional<AVAudioRecorderInputRecorder::EndedRecording> AVAudioRecorderInputRecorder::endRecording()
{
    std::lock_guard lock(m_stateLock);
    if (!m_isRecording.load() || !m_capture)
        return std::nullopt;
    // No handler runs once the capture is gone, so the encoder can be let go.
    m_capture.reset();
    const std::shared_ptr<BackgroundAacEncoder> encoder = std::exchange(m_encoder, nullptr);
    std::optional<QString> writeError = m_refusal.take();
    if (encoder) {
        // The file is complete when the stop returns; only the last blocks are left to encode.
        const BackgroundAacEncoder::Outcome outcome = encoder->finish().get();
        if (!outcome.ok) {
            fileLog(QStringLiteral("🔴 [LegacyRec] finishing the file failed: %1").arg(outcome.error));
            writeError = outcome.error;
        }
    }
    m_averagePower.store(AudioLevel::idleLevel);
    m_isRecording.store(false);
    const std::optional<QString> path = std::exchange(m_currentURL, std::nullopt);
    if (!path)
        return std::nullopt;
    fileLog(QStringLiteral("✅ [LegacyRec] Recording stopped — %1").arg(QFileInfo(*path).fileName()));
    return EndedRecording { *path, writeError };
}

std::optional<QString> AVAudioRecorderInputRecorder::stopRecording()
{
    const std::optional<EndedRecording> ended = endRecording();
    if (!ended)
        return std::nullopt;
    if (ended->writeError) {
        // Not a dictation to transcribe: a failed recording, which the pipeline is told of.
        reportInterruption(*ended);
        return std::nullopt;
    }
    return ended->path;
}

void AVAudioRecorderInputRecorder::cancelRecording()
{
    if (const std::optional<EndedRecording> ended = endRecording()) {
        RecordingFiles::removeQuietly(ended->path);
        fileLog(QStringLiteral("🗑️ [LegacyRec] Recording cancelled and deleted"));
    }
}

void AVAudioRecorderInputRecorder::handleInputLost()
{
    if (!isRecording())
        return;
    fileLog(QStringLiteral("🔴 [LegacyRec] Input stream ended — keeping what was recorded"));
    if (const std::optional<EndedRecording> ended = endRecording())
        reportInterruption(*ended);
    else
        NotificationCenter::defaultCenter().post(audioRecordingInterruptedNotification());
}

void AVAudioRecorderInputRecorder::handleWriteFailure()
{
    // A stop since then has already told of it, and a newer recording is not the one that failed.
    if (!isRecording() || !m_refusal.isRefused())
        return;
    if (const std::optional<EndedRecording> ended = endRecording())
        reportInterruption(*ended);
}

void AVAudioRecorderInputRecorder::reportInterruption(const EndedRecording &ended)
{
    if (ended.writeError)
        RecordingFiles::removeQuietly(ended.path); // no moov: nothing in it can be read
    RecordingFileRefusal::postInterruption(QStringLiteral("[LegacyRec]"), ended.path, ended.writeError);
}

std::optional<QString> AVAudioRecorderInputRecorder::recordingSource() const
{
    std::lock_guard lock(m_stateLock);
    if (!m_isRecording.load() || !m_capture || !m_captureDelivered.load())
        return std::nullopt;
    return m_capture->sourceName();
}

float AVAudioRecorderInputRecorder::getCurrentLevel() const
{
    std::lock_guard lock(m_stateLock);
    if (!m_isRecording.load() || !m_capture)
        return AudioLevel::idleLevel;
    return m_averagePower.load();
}
