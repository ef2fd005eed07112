#pragma once

#include "audio/AacFileWriter.h"
#include "audio/AudioRecordingServiceProtocol.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class AudioCapture;

// The call and fallback recorder: the default input at 16 kHz mono, encoded to
// AAC in M4A ("legacy_…m4a") while it records. Its level is the average power
// of the latest block in dB, between -160 and 0. It stops at once, without a
// tail. When its input goes away it cancels and posts the interruption.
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

    static constexpr int sampleRate = 16000;
    static constexpr int bitRate = 32000;

private:
    QString startRecordingBlocking();
    void handleSamples(const float *samples, qsizetype frames, quint32 channels);

    mutable std::mutex m_stateLock; // start, stop and the level reading
    std::unique_ptr<AudioCapture> m_capture;
    std::optional<QString> m_currentURL;
    std::atomic<bool> m_isRecording = false;

    mutable std::mutex m_encoderLock; // shared with the audio thread
    AacFileWriter m_writer;
    float m_averagePower = -160.0f;
};
