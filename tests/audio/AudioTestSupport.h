#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioSystem.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <type_traits>
#include <vector>

// How long a test waits for the sound server to show a change: far longer
// than it takes, so a busy machine does not fail the test.
inline constexpr std::chrono::seconds serverPatience { 15 };

// Stores `uid` (none: the system default) as the chosen microphone.
void selectMicrophone(std::optional<QString> uid);
// Stores whether the recording cues play, and how loud.
void setSoundEffects(bool enabled, float volume);

// A fake clock and defaults, and a scripted sound server installed for a test.
struct FakeAudioServices
{
    TestPlatform platform;
    std::shared_ptr<FakeAudioSystem> system = std::make_shared<FakeAudioSystem>();
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>(system);
    ScopedService<AudioSystem> systemService { system };
    ScopedService<AudioInput> inputService { input };
};

// What a float WAV file holds, read independently of the writer under test.
struct WavContents
{
    quint16 format = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
    std::vector<float> samples; // interleaved
};

std::optional<WavContents> readFloatWav(const QString &path);

// RMS of a stretch of samples.
double rmsOf(const std::vector<float> &samples, size_t begin = 0, size_t end = SIZE_MAX);

// Every file of the recordings folder, hidden ones (partial uploads) included.
QStringList recordingsFolderFiles();
// Removes them, so a test sees only its own.
void clearRecordingsFolder();

// The recording an interruption kept, from its notification's user info.
QString keptRecording(const QVariantMap &info);

// A constant block: every sample `value`.
std::vector<float> constantBlock(qsizetype frames, float value);

class AudioRecordingServiceProtocol;

// The disks of the WAV recorders' full-disk tests: one that fills up
// mid-dictation (about a second of 48 kHz audio fits) and one that refuses
// even the 58 bytes of a file's header, each found by the audio thread, which
// has the main thread end the recording, or first by the stop.
struct FullDisk
{
    const char *what;
    qint64 fileBytes;
    bool stopAtOnce;
    bool refusesHeader() const { return fileBytes < 58; }
};
QList<FullDisk> fullDisks();

// Two seconds of steady audio (0.5, in blocks of `blockFrames`) reach the
// running recording while files may grow to `fileBytes` only, as on a disk
// that fills up. The recording then ends at the stop (`stopAtOnce`), which
// hands back nothing and has told of the interruption before it returns, or
// on the main thread once the audio thread has asked for it. Checks that it
// ended once, with its stream closed, and returns what the interruption said.
QVariantMap recordOntoAFullDisk(AudioRecordingServiceProtocol &recorder, FakeAudioInput &input, qsizetype blockFrames,
    qint64 fileBytes, bool stopAtOnce);

// Counts the posts of one notification for as long as it lives.
class NotificationCounter
{
public:
    explicit NotificationCounter(const QString &name);
    ~NotificationCounter();
    int count() const { return m_count; }
    QVariantMap lastInfo() const { return m_lastInfo; }

private:
    NotificationCenter::ObserverId m_id;
    int m_count = 0;
    QVariantMap m_lastInfo;
};
