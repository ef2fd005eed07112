#pragma once

#include "audio/AudioRecordingServiceProtocol.h"
#include "pipeline/PipelineContracts.h"
#include "support/TestGate.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <vector>

// A 440 Hz tone of `amplitude`, mono at 16 kHz, as the microphone would
// deliver it.
std::vector<float> toneSamples(qsizetype frames, double amplitude = 0.3);
// A real WAV recording of that tone, as the recorder writes one.
bool writeToneRecording(const QString &path, double seconds, double amplitude = 0.3);

// A recorder whose every answer the test scripts. A start creates the file; a
// stop fills it with a real WAV recording (a 440 Hz tone of `amplitude`, or
// digital silence at 0) of `secondsOfAudio`; a cancel deletes it.
class ScriptedRecorder final : public QObject, public AudioRecordingServiceProtocol
{
    Q_OBJECT

public:
    explicit ScriptedRecorder(QString prefix, QString folder);

    bool isRecording() const override { return m_isRecording; }
    QCoro::Task<QString> startRecording() override;
    std::optional<QString> stopRecording() override;
    void cancelRecording() override;
    // The next scripted level; the last one repeats.
    float getCurrentLevel() const override;
    std::optional<QString> recordingSource() const override { return m_isRecording ? source : std::nullopt; }

    // Control surface.
    QList<float> levels { -20.0f };
    double secondsOfAudio = 1.0;
    double amplitude = 0.3;
    bool failStarts = false;
    bool holdStarts = false; // a start waits for releaseStarts()
    bool stopReturnsNothing = false;
    bool writeGarbage = false; // the "recording" is not audio at all
    bool leaveNoFile = false;  // the stop hands on a path with no file behind it
    // The source a running recording's stream records from; none: a stream
    // that has delivered nothing yet.
    std::optional<QString> source;
    void releaseStarts();

    int starts = 0;
    int stops = 0;
    int cancels = 0;
    mutable int levelReads = 0;
    QStringList createdFiles;
    std::optional<QString> currentFile() const { return m_file; }

Q_SIGNALS:
    void startsReleased();

private:
    QString m_prefix;
    QString m_folder;
    bool m_isRecording = false;
    std::optional<QString> m_file;
};

// Answers each transcription from the script; can hold calls until released
// one by one (calls are numbered from 0 in the order they arrive). A call is
// a request on the wire from its start to its answer: a closed gate refuses
// it, and a gate closed while it is held does not end it. As with the real
// service, only a text is an answer: a call that fails after its gate was
// closed ends as cancelled.
class FakeTranscriptionService final : public QObject, public TranscriptionServiceProtocol
{
    Q_OBJECT

public:
    QCoro::Task<QString> transcribe(QString audioFilePath, CancelToken token, SendGate gate) override;

    QString text = QStringLiteral("hello world");
    std::exception_ptr error;             // thrown instead of answering
    QMap<int, std::exception_ptr> errors; // per call, before `error`
    bool hold = false;
    void release(int call, std::exception_ptr failure = nullptr);
    int finished = 0;
    QList<int> cancelledCalls; // ended by their token, in the order they ended

    QStringList calls;
    QList<bool> fileExistedAtCall;

Q_SIGNALS:
    void released();

private:
    QSet<int> m_released;
};

// The insertion contract with a scripted desktop.
class FakeTextInsertionService final : public TextInsertionServiceProtocol
{
public:
    QCoro::Task<void> insertText(QString text) override;
    QCoro::Task<void> insertFromFallbackClipboard() override;
    void storeInFallback(const QString &text) override { fallback = text; }
    bool isOwnAppFrontmost() const override { return ownAppFrontmost; }
    bool checkAccessibilityPermission() const override
    {
        ++accessibilityChecks;
        return accessibility;
    }
    bool requestAccessibilityPermission() override { return accessibility; }
    std::optional<RunningApplication> currentTargetApplication() const override { return current; }
    void restoreClipboardBeforeRecording() override { ++clipboardRestores; }

    bool ownAppFrontmost = false;
    bool accessibility = true;
    bool insertFails = false;
    // Insertions wait behind this gate, as a paste waits for the clipboard, while set.
    TestGate *holdInsertions = nullptr;
    int insertionsStarted = 0;
    std::optional<RunningApplication> current;
    std::optional<QString> fallback;
    QStringList inserted;
    int clipboardRestores = 0;
    mutable int accessibilityChecks = 0;
};

RunningApplication application(const QString &name, const QString &bundleIdentifier);
