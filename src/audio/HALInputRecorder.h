#pragma once

#include "audio/AudioRecordingServiceProtocol.h"
#include "audio/InputLevelPreview.h"
#include "audio/RecordingFileRefusal.h"
#include "audio/WavFileWriter.h"
#include "platform/AudioInput.h"
#include "platform/AudioSystem.h"

#include <QFuture>
#include <QMetaObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class BackgroundAacEncoder;

// The index of the microphone whose source name is `uid`; none when no such
// microphone is connected (monitors are not microphones).
std::optional<quint32> audioDeviceIDForUID(const QString &uid);

// The default recorder: a record stream on the chosen microphone that writes
// one-channel float WAV files ("halrec_…wav") and measures the level. The
// same stream serves the level meters as a preview; a recording that starts
// while the preview runs on the same microphone reuses it, and the end of a
// recording leaves it running while the preview holds it.
//
// While it records, the upload file is encoded beside the WAV on a thread of
// its own (PreparedUploads hands it to the conversion), so the stop does not
// have to convert the whole recording.
//
// Starts run their blocking part on the worker pool, one at a time; the state
// lock is never held while the sound server is waited for, so the main
// thread's calls never wait on a stream start. The sample handler runs on the
// audio thread and takes only the file and meter locks, never the state lock.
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
    std::optional<QString> recordingSource() const override;

    float inputGain() const { return m_inputGain.load(); }
    // Taken between 0 and maxInputGain whatever the settings file says, so
    // every sample stays a number the encoder takes; not a number is no gain (1).
    void setInputGain(float gain);

    bool isPreviewActive() const;
    // The index of the source the stream runs on; none without a stream.
    std::optional<quint32> currentDeviceID() const;

    // 20 dB: more only lifts the room's noise into clipping.
    static constexpr float maxInputGain = 10.0f;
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
    struct StoppedRecording
    {
        QString path;
        std::shared_ptr<BackgroundAacEncoder> upload;
        std::optional<QString> writeError; // why the file stopped taking audio, when it did
    };

    // Starts the preview unless stopPreview was called since `generation` was read.
    QCoro::Task<void> startPreviewUnlessStopped(std::optional<QString> deviceUid, quint64 generation);
    AudioDevice resolveDevice(const std::optional<QString> &deviceUid);
    // A stream is opened in three steps so the state lock is not held while
    // the server starts it (up to 3 s): the request under the lock, the open
    // without it, the installation under it again.
    AudioCaptureRequest captureRequestLocked(const AudioDevice &device);
    std::unique_ptr<AudioCapture> openCapture(const AudioCaptureRequest &request);
    void installCaptureLocked(std::unique_ptr<AudioCapture> capture, const AudioDevice &device);
    void stopCaptureLocked();
    // Returns the rate of the recording's file.
    quint32 beginRecordingLocked(const QString &path);
    void startUploadEncoder(const QString &path, quint32 sampleRate);
    // Ends the recording: `tail` keeps capturing for the last words first.
    std::optional<StoppedRecording> endRecording(bool tail);
    // The recording ended without a stop (its stream is gone, or its file
    // was refused): what it captured is kept and the pipeline is told.
    void interruptRecording();
    void reportInterruption(StoppedRecording stopped);
    // On the main thread, after the audio thread found the file refused.
    void handleWriteFailure();
    PreviewStart startPreviewBlocking(std::optional<QString> deviceUid, quint64 generation);
    QString startRecordingBlocking();
    void handleSamples(const float *samples, qsizetype frames, quint32 channels);
    void storeLevel(float rms);
    void handleDeviceListChanged();
    void handleDeviceLost();

    QFuture<void> uploadEncoderStart() const;
    mutable std::mutex m_uploadEncoderStartLock;
    QFuture<void> m_uploadEncoderStart; // the last recording's encoder being set up
    std::mutex m_startLock;         // one start at a time; never taken on the main thread
    mutable std::mutex m_stateLock; // the stream and the recording state; never held across a wait
    std::unique_ptr<AudioCapture> m_capture;
    std::optional<AudioDevice> m_device;
    std::atomic<bool> m_captureDelivered = false; // the stream in m_capture has handed over samples
    std::shared_ptr<AudioSystem> m_audioSystem;   // whose device list is watched
    QMetaObject::Connection m_deviceListener;
    bool m_isPreviewActive = false;
    std::atomic<quint64> m_previewGeneration = 0; // moves on at every stopPreview
    std::atomic<bool> m_isRecording = false;

    // Shared with the audio thread.
    std::mutex m_fileLock; // guards the recording fields, the file and the warm-up state
    bool m_recordingActive = false;
    std::optional<QString> m_currentRecordingURL;
    WavFileWriter m_audioFile;
    std::shared_ptr<BackgroundAacEncoder> m_uploadEncoder; // the upload, encoded as the file is written
    bool m_uploadStarting = false;     // the encoder is being set up: samples wait in the backlog
    std::vector<float> m_uploadBacklog;
    quint32 m_fileSampleRate = 0;
    int m_warmupBuffersSkipped = 0;
    bool m_warmupPassed = false;
    std::vector<float> m_renderBuffer;

    mutable std::mutex m_meterLock;
    float m_currentMeterLevel = -160.0f;
    std::atomic<float> m_inputGain = 1.0f;

    // The file refused to be created or written: nothing more goes to it, and the recording ends.
    RecordingFileRefusal m_refusal { [this] { handleWriteFailure(); } };
};
