#pragma once

#include "audio/AudioRecordingServiceProtocol.h"
#include "audio/InputLevelPreview.h"
#include "audio/WavFileWriter.h"
#include "platform/AudioSystem.h"

#include <QMetaObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AudioCapture;

// The index of the microphone whose source name is `uid`; none when no such
// microphone is connected (monitors are not microphones).
std::optional<quint32> audioDeviceIDForUID(const QString &uid);

// The default recorder: a record stream on the chosen microphone that writes
// one-channel float WAV files ("halrec_…wav") and measures the level. The
// same stream serves the level meters as a preview; a recording that starts
// while the preview runs on the same microphone reuses it, and the end of a
// recording leaves it running while the preview holds it.
//
// Starts run their blocking part on the worker pool under the state lock; the
// sample handler runs on the audio thread and takes only the file and meter
// locks, never the state lock.
class HALInputRecorder final : public AudioRecordingServiceProtocol, public InputLevelPreview
{
public:
    static HALInputRecorder &shared();
    // The same instance, for holders that keep it by shared pointer (the level meters).
    static std::shared_ptr<HALInputRecorder> sharedInstance();

    HALInputRecorder();
    ~HALInputRecorder() override;
    HALInputRecorder(const HALInputRecorder &) = delete;
    HALInputRecorder &operator=(const HALInputRecorder &) = delete;

    // InputLevelPreview
    QCoro::Task<void> startPreview(std::optional<QString> deviceUid) override;
    void stopPreview() override;
    float getCurrentLevel() const override;
    // Stops the preview, pauses 0.1 s and starts it on `deviceUid`.
    QCoro::Task<void> restartPreview(std::optional<QString> deviceUid);

    // AudioRecordingServiceProtocol
    bool isRecording() const override { return m_isRecording.load(); }
    QCoro::Task<QString> startRecording() override;
    std::optional<QString> stopRecording() override;
    void cancelRecording() override;

    float inputGain() const { return m_inputGain.load(); }
    void setInputGain(float gain) { m_inputGain.store(gain); }

    bool isPreviewActive() const;
    // The index of the source the stream runs on; none without a stream.
    std::optional<quint32> currentDeviceID() const;

    static constexpr float warmupNoiseFloorRMS = 0.000001f;
    static constexpr int maxWarmupBuffersToSkip = 20;
    // Blocks longer than this are not processed (the buffers are preallocated).
    static constexpr qsizetype maxBlockFrames = 4096;

private:
    struct PreviewStart
    {
        bool recordingLost = false;
        std::exception_ptr error;
    };

    // Starts the preview unless stopPreview was called since `generation` was read.
    QCoro::Task<void> startPreviewUnlessStopped(std::optional<QString> deviceUid, quint64 generation);
    AudioDevice resolveDevice(const std::optional<QString> &deviceUid);
    void startCaptureLocked(const AudioDevice &device);
    void stopCaptureLocked();
    PreviewStart startPreviewBlocking(std::optional<QString> deviceUid, quint64 generation);
    QString startRecordingBlocking();
    void handleSamples(const float *samples, qsizetype frames, quint32 channels);
    void storeLevel(float rms);
    void handleDeviceListChanged();
    void handleDeviceLost();

    mutable std::mutex m_stateLock; // starts, stops, build and teardown of the stream
    std::unique_ptr<AudioCapture> m_capture;
    std::optional<AudioDevice> m_device;
    std::shared_ptr<AudioSystem> m_audioSystem; // whose device list is watched
    QMetaObject::Connection m_deviceListener;
    bool m_isPreviewActive = false;
    std::atomic<quint64> m_previewGeneration = 0; // moves on at every stopPreview
    std::atomic<bool> m_isRecording = false;

    // Shared with the audio thread.
    std::mutex m_fileLock; // guards the recording fields, the file and the warm-up state
    bool m_recordingActive = false;
    std::optional<QString> m_currentRecordingURL;
    WavFileWriter m_audioFile;
    quint32 m_fileSampleRate = 0;
    int m_warmupBuffersSkipped = 0;
    bool m_warmupPassed = false;
    std::vector<float> m_renderBuffer;

    mutable std::mutex m_meterLock;
    float m_currentMeterLevel = -160.0f;
    std::atomic<float> m_inputGain = 1.0f;
};
