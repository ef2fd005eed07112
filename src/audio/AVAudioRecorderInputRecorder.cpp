#include "audio/AVAudioRecorderInputRecorder.h"

#include "audio/AudioLevel.h"
#include "audio/AudioRecordingError.h"
#include "audio/BackgroundCall.h"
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
    co_return co_await runInBackground([this] { return startRecordingBlocking(); });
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
        {
            std::lock_guard encoderLock(m_encoderLock);
            m_writer.abandon();
        }
        m_capture.reset();
        // An unfinished file holds no recording.
        RecordingFiles::removeQuietly(path);
        throw AudioRecordingError(AudioRecordingError::Code::failedToStart);
    };

    QString error;
    bool opened = false;
    {
        std::lock_guard encoderLock(m_encoderLock);
        m_averagePower = AudioLevel::idleLevel;
        opened = m_writer.open(path, sampleRate, bitRate, &error);
    }
    if (!opened)
        fail(error);
    AudioCaptureRequest request; // the default input, wherever it moves
    request.sampleRate = sampleRate;
    request.channels = 1;
    AudioCaptureHandlers handlers;
    handlers.onSamples = [this](const float *samples, qsizetype frames, quint32 channels) {
        handleSamples(samples, frames, channels);
    };
    // With no input left the file would end early and the level would freeze
    // at its last value: the recording cannot go on.
    handlers.onFailed = [this] {
        if (!isRecording())
            return;
        fileLog(QStringLiteral("🔴 [LegacyRec] Input stream ended — cancelling recording"));
        cancelRecording();
        NotificationCenter::defaultCenter().post(audioRecordingInterruptedNotification());
    };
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
    const float power = std::clamp(AudioLevel::decibels(AudioLevel::rms(samples, frames)), -160.0f, 0.0f);
    std::lock_guard encoderLock(m_encoderLock);
    m_writer.write(samples, frames);
    m_averagePower = power;
}

std::optional<QString> AVAudioRecorderInputRecorder::stopRecording()
{
    std::lock_guard lock(m_stateLock);
    if (!m_isRecording.load() || !m_capture)
        return std::nullopt;
    m_capture.reset();
    {
        std::lock_guard encoderLock(m_encoderLock);
        QString error;
        if (!m_writer.finish(&error))
            fileLog(QStringLiteral("🔴 [LegacyRec] finishing the file failed: %1").arg(error));
        m_averagePower = AudioLevel::idleLevel;
    }
    m_isRecording.store(false);
    const std::optional<QString> result = std::exchange(m_currentURL, std::nullopt);
    if (result)
        fileLog(QStringLiteral("✅ [LegacyRec] Recording stopped — %1").arg(QFileInfo(*result).fileName()));
    return result;
}

void AVAudioRecorderInputRecorder::cancelRecording()
{
    if (const auto path = stopRecording()) {
        RecordingFiles::removeQuietly(*path);
        fileLog(QStringLiteral("🗑️ [LegacyRec] Recording cancelled and deleted"));
    }
}

float AVAudioRecorderInputRecorder::getCurrentLevel() const
{
    std::lock_guard lock(m_stateLock);
    if (!m_isRecording.load() || !m_capture)
        return AudioLevel::idleLevel;
    std::lock_guard encoderLock(m_encoderLock);
    return m_averagePower;
}
