#pragma once

#include "audio/AudioRecordingServiceProtocol.h"
#include "audio/RecordingFileRefusal.h"
#include "audio/WavFileWriter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class AudioCapture;
struct AppSettings;

// The alternative recorder: a record stream that follows the default input and
// writes every block, in the device's own channel count and rate, into a float
// WAV file ("recording_…wav"). To record the chosen microphone it makes that
// microphone the default input for the recording and puts the previous
// default back afterwards. A move of the stream to another source counts as a
// configuration change: two are survived, the third ends the recording.
class AudioRecordingService final : public AudioRecordingServiceProtocol
{
public:
    explicit AudioRecordingService(const AppSettings &settings);
    ~AudioRecordingService() override;
    AudioRecordingService(const AudioRecordingService &) = delete;
    AudioRecordingService &operator=(const AudioRecordingService &) = delete;

    bool isRecording() const override { return m_isRecording.load(); }
    QCoro::Task<QString> startRecording() override;
    std::optional<QString> stopRecording() override;
    void cancelRecording() override;
    float getCurrentLevel() const override;
    std::optional<QString> recordingSource() const override;

    // The recordings folder, created when missing. Any thread.
    static QString recordingsDirectory();

    // Turns a finished recording into the upload file: the same name with
    // ".m4a", AAC at 16 kHz mono and 32000 bit/s, and deletes the recording.
    // Blocking (run it off the main thread); any thread. Throws AudioFileError
    // when a file cannot be read or written and AudioRecordingError
    // (conversionFailed) when the audio cannot be converted. The recording is
    // left as it was when anything fails.
    static QString convertToUploadFormat(const QString &recordingPath);
    // The same in two steps, for a dictation that should not wait for the
    // disk: makeUpload() puts the upload in place, to be read and sent at
    // once, and leaves the recording; settleUpload() then waits until the
    // disk holds the upload (its data, then its name) and only then deletes
    // the recording, so that a power cut between them leaves the recording.
    // Both blocking; any thread. makeUpload() throws as convertToUploadFormat;
    // settleUpload() is false, with both files left, when the disk does not
    // confirm the upload.
    static QString makeUpload(const QString &recordingPath);
    static bool settleUpload(const QString &recordingPath);
    // Where convertToUploadFormat puts the upload file of `recordingPath`.
    static QString uploadPathFor(const QString &recordingPath);
    static constexpr int uploadSampleRate = 16000;
    static constexpr int uploadBitRate = 32000;

    static constexpr int maxConfigChangeRecoveries = 2;

private:
    struct EndedRecording
    {
        QString path;
        std::optional<QString> writeError; // why the file stopped taking audio, when it did
    };

    QString startRecordingBlocking();
    void handleSamples(const float *samples, qsizetype frames, quint32 channels);
    void handleConfigurationChange();
    void handleStreamFailed();
    // On the main thread, after the audio thread found the file refused.
    void handleWriteFailure();
    void abandonRecording();
    void reportInterruption(const std::optional<EndedRecording> &ended);
    // Ends the recording and keeps its file; `tail` keeps capturing for the last words first.
    std::optional<EndedRecording> endRecording(bool tail);
    void restorePreviousDefaultInput(bool logResult);

    mutable std::mutex m_stateLock; // the fields below, between the start's worker and the main thread
    std::unique_ptr<AudioCapture> m_capture;
    std::optional<QString> m_currentRecordingURL;
    std::optional<QString> m_previousDefaultInput; // source name to put back
    int m_configChangeRecoveryAttempts = 0;
    std::atomic<bool> m_isRecording = false;

    mutable std::mutex m_fileLock; // shared with the audio thread
    WavFileWriter m_audioFile;
    std::optional<QString> m_filePath;
    quint32 m_fileSampleRate = 0;
    quint32 m_fileChannels = 0;
    qint64 m_bufferCount = 0;

    mutable std::mutex m_meterLock;
    float m_currentMeterLevel = -160.0f;

    // The file refused to be created or written: nothing more goes to it, and the recording ends.
    RecordingFileRefusal m_refusal { [this] { handleWriteFailure(); } };
};
