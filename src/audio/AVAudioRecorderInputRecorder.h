#pragma once

#include "audio/AudioRecordingServiceProtocol.h"
#include "audio/RecordingFileRefusal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class AudioCapture;
class BackgroundAacEncoder;

// The call and fallback recorder: the default input at 16 kHz mono, encoded to
// AAC in M4A ("legacy_…m4a") while it records. Its level is the average power
// of the latest block in dB, between -160 and 0. It stops at once, without a
// tail. The audio thread only copies each block to the encoder's thread, which
// encodes and writes the file. When its input goes away it ends the recording,
// keeps what it captured and posts the interruption. When the file cannot be
// created or written (a full disk) it ends the recording and posts the
// interruption too; an M4A cut off by a failed write cannot be read, so
// nothing is kept then.
class AVAudioRecorderInputRecorder final : public AudioRecordingServiceProtocol
{
public:
    static AVAudioRecorderInputRecorder &shared();

    AVAudioRecorderInputRecorder();
    ~AVAudioRecorderInputRecorder() override;
    AVAudioRecorderInputRecorder(const AVAudioRecorderInputRecorder &) = delete;
    AVAudioRecorderInputRecorder &operator=(const AVAudioRecorderInputRecorder &) = delete;

    bool isRecording() const override { return m_isRecording.load(); }
    QCoro::Task<QString> startRecording() override;
    std::optional<QString> stopRecording() override;
    void cancelRecording() override;
    float getCurrentLevel() const override;
    std::optional<QString> recordingSource() const override;

    static constexpr int sampleRate = 16000;
    static constexpr int bitRate = 32000;

private:
    struct EndedRecording
    {
        QString path;
        std::optional<QString> writeError; // why the file could not be finished, when it could not
    };

    QString startRecordingBlocking();
    void handleSamples(const float *samples, qsizetype frames, quint32 channels);
    void handleInputLost();
    // On the main thread, after the file was refused (at the start, or by the encoder).
    void handleWriteFailure();
    std::optional<EndedRecording> endRecording();
    // Tells the pipeline the recording ended on its own; a file that could
    // not be finished is removed, since nothing can read it.
    void reportInterruption(const EndedRecording &ended);

    mutable std::mutex m_stateLock; // start, stop and the level reading
    std::unique_ptr<AudioCapture> m_capture;
    std::optional<QString> m_currentURL;
    std::atomic<bool> m_isRecording = false;

    // Set before the capture opens and cleared after it is gone, so the audio
    // thread reads it without a lock. None when the file could not be created.
    std::shared_ptr<BackgroundAacEncoder> m_encoder;
    std::atomic<float> m_averagePower = -160.0f;
    std::atomic<bool> m_captureDelivered = false; // this recording's stream has handed over samples

    // The file refused to be created or written: the recording ends.
    RecordingFileRefusal m_refusal { [this] { handleWriteFailure(); } };
};
