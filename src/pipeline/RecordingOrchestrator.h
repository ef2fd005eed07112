#pragma once

#include "audio/MicrophoneAvailabilityChecker.h"
#include "history/TranscriptionEntry.h"
#include "pipeline/SendGate.h"
#include "platform/CancelToken.h"
#include "platform/RunningApplication.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AudioRecordingServiceProtocol;
class FloatingRecordingWindowManager;
class HistoryService;
class RecordingStateManager;
class TextInsertionServiceProtocol;
class TranscriptionError;
class TranscriptionServiceProtocol;
struct AppSettings;

// Runs one dictation from the hot-key press that starts it to the text that
// ends it: guards and starts the recorder, watches the first second of input
// for a dead microphone, stops and converts the recording, checks it for
// silence, sends it to speech-to-text, stores the result in the history and
// types it into the application that had the focus (or keeps it for paste
// last when the user has clicked away). A failed dictation stays in the
// history for a later retry.
//
// Every long step runs in a task of its own with its own CancelToken, and
// every wait is on the platform clock. Each dictation's own values (target
// application, settings, files, trace id) live in its run; a run that is no
// longer the current one changes nothing that a newer dictation owns.
//
// Main thread only.
class RecordingOrchestrator final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessingTranscription READ isProcessingTranscription NOTIFY isProcessingTranscriptionChanged)

public:
    // What the orchestrator is built over. Every member left empty is made as
    // the program makes it: the recorder by the settings' useAUHALRecorder
    // (the shared stream recorder, else a new alternative recorder), the
    // fallback recorder the shared call recorder, a speech-to-text client over
    // a configuration without an API key (the launch replaces it through
    // configure with one that has the keychain's key), a new text insertion
    // service, and the shared history, state record and indicator.
    struct Dependencies
    {
        std::shared_ptr<AudioRecordingServiceProtocol> audioService;
        std::shared_ptr<AudioRecordingServiceProtocol> vpioService;
        std::shared_ptr<TranscriptionServiceProtocol> transcriptionService;
        std::shared_ptr<TextInsertionServiceProtocol> textInsertionService;
        HistoryService *historyService = nullptr;
        RecordingStateManager *recordingState = nullptr;
        FloatingRecordingWindowManager *indicator = nullptr;
        // The microphone questions of a start; none: the shared availability checker.
        std::function<QCoro::Task<MicrophoneAvailabilityChecker::MicrophoneStatus>()> checkAvailability;
        std::function<bool()> isCallActive;
        // A retry's conversion of a kept recording into its upload file:
        // blocking, run off the main thread; none:
        // AudioRecordingService::convertToUploadFormat.
        std::function<QString(const QString &recordingPath)> convertKeptRecording;
    };

    static constexpr float deadMicThresholdDB = -120.0f;
    static constexpr float lowVolumeThresholdDB = -50.0f;
    // A recording shorter than this by the clock is discarded at the stop.
    static constexpr double shortestRecordingSeconds = 0.5;
    // A start flag older than this no longer blocks a new start.
    static constexpr double stuckStartSeconds = 10.0;

    static RecordingOrchestrator &shared();

    RecordingOrchestrator();
    explicit RecordingOrchestrator(Dependencies dependencies, QObject *parent = nullptr);
    // Tasks refer to the orchestrator: destroy one only once runningTaskCount()
    // is 0. The shared instance lives as long as the program.
    ~RecordingOrchestrator() override;

    // Replaces the four services; the recorder of the current or last
    // recording stays until the next start chooses again.
    void configure(std::shared_ptr<AudioRecordingServiceProtocol> audioService,
        std::shared_ptr<TranscriptionServiceProtocol> transcriptionService,
        std::shared_ptr<TextInsertionServiceProtocol> textInsertionService, HistoryService &historyService);

    bool isRecording() const { return m_isRecording; }
    bool isProcessingTranscription() const { return m_isProcessingTranscription; }
    bool isStartingRecording() const { return m_isStartingRecording; }

    // Stops a running recording or starts a new one.
    void toggleRecording();
    // Checks, then hands the slow part of the start to a task.
    void startRecording();
    // `requestTime` is when the user asked (the hot key's press); none from the indicator.
    void stopRecording(std::optional<QDateTime> requestTime = std::nullopt);
    // Ends the running recording at once and deletes its file; also ends a start in progress.
    void cancelRecording();
    // The cancel hot key: a second press within 3 seconds cancels the
    // recording, or the transcription when no recording runs.
    void cancelTranscription();
    // Types again the text of the last insertion or click-away.
    void pasteLastTranscription();
    // Sends a failed entry's kept audio again; on success the entry becomes a
    // success and its audio is deleted. Never throws. A second retry of an
    // entry whose retry is still running is refused: its later outcome would
    // overwrite the first one's, whose audio may be gone by then. The entry
    // counts as retrying from the call on, before the task first suspends.
    // An entry the user deletes before its audio is on the wire (while the
    // retry waits for the device identifier, for the network or between
    // attempts) ends the retry there: nothing is sent, stored or announced.
    // So does one whose row is gone. One deleted while its audio is sent has
    // the outcome stored, for the undo its deletion offers, and not announced;
    // nothing is sent again for it.
    QCoro::Task<void> retryTranscription(TranscriptionEntry entry);
    // The pages' Retry. The entry counts as retrying from this call on, so a
    // deletion in the same turn of the event loop ends the retry like any
    // later one that comes before its audio is sent; the retry itself runs as
    // runRetry on a later turn, and `ended` runs once it has ended in any of
    // its ways. False, and nothing starts, while a retry of the entry is asked
    // for or running.
    bool startRetry(TranscriptionEntry entry, std::function<void()> ended = {});
    // Asked for or running: what every deletion of the entry asks.
    bool isRetrying(const QUuid &entryId) const { return m_retryingEntries.contains(entryId); }
    QSet<QUuid> retryingEntries() const;
    // Runs `deletion` at once when no retry of the entry runs, or when its
    // retry has not put the audio on the wire yet: that retry ends now,
    // without sending anything. Otherwise as soon as the running retry has
    // stored its outcome, so that a deletion never takes the row from under
    // the retry (whose result would be lost), and the retry sends nothing
    // more. `deletion` answers whether it removed the row. While it waits, the
    // entry is noted on disk, so that neither a quit nor a crash brings it
    // back (runDeletionsAfterRetry). The note is taken off before `deletion`
    // runs, so that an undo it offers is never overruled by the note; when the
    // settings file refuses that, the entry is deleted with its audio instead,
    // and `deletion` does not run. One that fails after the retry is
    // reported and waits for the quit. False when nothing was deleted and
    // nothing waits because the note could not be written (the settings file
    // refused it), and the user must not be told it is done; a `deletion` run
    // at once reports its own failure.
    [[nodiscard]] bool deleteAfterRetry(const QUuid &entryId, std::function<bool()> deletion);
    // The same for one deletion of several entries (a selection, the whole
    // history): those of `entryIds` whose retry has its audio on the wire are
    // noted in one write, so that a refused write leaves none of them noted
    // or waiting and no retry ended, and false says that nothing at all may
    // be deleted. The retries of the others end at once. Entries without a
    // running retry (now) are the caller's to delete once this has answered true.
    [[nodiscard]] bool deleteAfterRetries(
        const QList<QUuid> &entryIds, const std::function<bool(const QUuid &)> &deletion);
    // The same, where one write of the history deletes the entries (Clear
    // All): `write` deletes the rows but those of `waiting` (the entries of
    // `entryIds` whose deletion waits for a retry with its audio on the
    // wire), and calls `noted` before its deletion is for good; `noted`
    // writes the notes of those, and when it answers false `write` must
    // delete nothing. No retry changes before `write` has answered true: a
    // refusal of either file leaves every retry running, and nothing noted
    // or waiting. Then, in the same turn of the event loop, so that no retry
    // can send after its row is gone, those that had sent nothing end and
    // the others send nothing more.
    enum class JointDeletion { done, notNoted, notWritten };
    using HistoryWrite = std::function<bool(const QSet<QUuid> &waiting, const std::function<bool()> &noted)>;
    [[nodiscard]] JointDeletion deleteWithRetries(
        const QList<QUuid> &entryIds, const std::function<bool(const QUuid &)> &deletion, const HistoryWrite &write);
    // What the pages say when deleteAfterRetry could not note a deletion.
    static QString unnotedDeletionText()
    {
        return QStringLiteral("Couldn't delete — the settings file could not be written");
    }
    // A deletion of the entry waits (for its retry, or for the quit after it
    // failed); the pages no longer show it.
    bool isDeletionWaiting(const QUuid &entryId) const { return m_deletionsAfterRetry.contains(entryId); }
    // Deletes now, with their audio, the entries whose deletion waits, as
    // noted on disk: the program quits (a retry still running can store
    // nothing any more) or starts (a crash cut the wait short). What cannot be
    // deleted stays noted for the next start, and so does an entry whose retry
    // still runs: its conversion may put an upload in place after the quit,
    // which the retry's end or the next start removes.
    void runDeletionsAfterRetry();
    // The defaults key of the entries whose deletion waits.
    static QString deletionsAfterRetryKey() { return QStringLiteral("deletionsAfterRetry"); }

    // The recorder ended the recording on its own. A recording it kept (its
    // path under interruptedRecordingPathKey()) becomes a failed history
    // entry with its audio, so it can be retried. One whose file refused a
    // write (interruptedRecordingWriteErrorKey()) is told as such.
    void handleAudioInterruption(const QVariantMap &info = {});
    // The toast of a recording that ended because its file refused a write.
    static QString recordingNotWrittenMessage()
    {
        return QStringLiteral("Recording stopped — it couldn't be written to disk. Free up space and try again.");
    }
    // The same, when nothing of it could be kept (its file could not be
    // created, or what it holds cannot be read).
    static QString recordingNotKeptMessage()
    {
        return QStringLiteral(
            "Recording stopped — it couldn't be written to disk, and nothing of it was kept. Free up space and try "
            "again.");
    }
    void showMicrophoneUnavailable(const QString &message);
    // The one way the dictation pipeline posts a desktop notification;
    // nothing when the settings switch notifications off.
    void postUserNotification(const QString &title, const QString &body);
    // The indicator's Finish and Cancel buttons.
    void postFinishRecording();
    void postCancelRecording();

    AudioRecordingServiceProtocol &audioService() const { return *m_audioService; }
    AudioRecordingServiceProtocol &vpioService() const { return *m_vpioService; }
    AudioRecordingServiceProtocol &activeRecorder() const { return *m_activeRecorder; }
    TranscriptionServiceProtocol &transcriptionService() const { return *m_transcriptionService; }
    TextInsertionServiceProtocol &textInsertionService() const { return *m_textInsertionService; }
    HistoryService &historyService() const { return *m_historyService; }

    // The application the current (or starting) recording will type into.
    std::optional<RunningApplication> targetApplication() const;
    std::optional<QString> currentRecordingURL() const { return m_currentRecordingURL; }
    int consecutiveAudioHardwareFailures() const { return m_consecutiveAudioHardwareFailures; }
    bool hasRetriedDeadMic() const { return m_hasRetriedDeadMic; }
    // Tasks of this orchestrator that have not ended yet (starts, checks,
    // transcriptions, retries, paste last); for observers that wait for quiet.
    int runningTaskCount() const { return *m_runningTasks; }

Q_SIGNALS:
    void isRecordingChanged(bool value);
    void isProcessingTranscriptionChanged(bool value);
    // A retry of the entry started or ended.
    void retryingEntriesChanged();

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;

    // Start.
    QCoro::Task<void> runStart(RunPtr run);
    void beginRecording(const RunPtr &run, const QString &url);
    void handleStartFailure(const RunPtr &run, const QString &errorText);
    void endStart(const RunPtr &run);

    // Early dead-microphone check.
    void startEarlyMicDetection(const RunPtr &run);
    void cancelEarlyMicDetection();
    QCoro::Task<void> runEarlyMicDetection(RunPtr run, CancelToken token);
    QCoro::Task<void> startFallbackRecorder(RunPtr run);
    void stopForDeadMicrophone(const RunPtr &run);

    // Stop and transcription.
    QCoro::Task<void> processRecording(RunPtr run);
    QCoro::Task<void> transcribeRecording(RunPtr run);
    void handleSilence(const RunPtr &run);
    QCoro::Task<void> handleTranscriptionResult(RunPtr run, QString text);
    void handleTranscriptionError(const RunPtr &run, std::exception_ptr error);
    void endProcessing(const RunPtr &run);
    // `writeError`: the recording ended because its file refused a write (a full disk).
    QCoro::Task<void> keepInterruptedRecording(RunPtr run, std::optional<QString> writeError);
    void endCancelledRun(const RunPtr &run);
    // The upload is made: the disk is waited for beside the request, off the
    // main thread, and the recording goes once it holds the upload. The run
    // (and the note of its files) lasts until then.
    void settleUploadBeside(const RunPtr &run);
    QCoro::Task<void> settleUpload(RunPtr run);
    // Deletes the upload and the recording, which nothing wants any more.
    void discardUpload(const RunPtr &run);

    // Delivery and failure reporting.
    QCoro::Task<void> insertTranscription(RunPtr run, QString text);
    void handleFailedTranscription(const RunPtr &run, const TranscriptionError &error);
    void saveFailedTranscription(const RunPtr &run, const QString &errorText);
    // True once the entry is stored.
    bool saveFailedEntry(const RunPtr &run, const QString &errorMessage);
    // A recording whose upload could not be made stays, as it is, in a failed entry.
    bool keepUnconvertedRecording(const RunPtr &run, const QString &conversionError);
    // The text is delivered but stored nowhere: paste last keeps it, and the user is told.
    void reportUnstoredText(const QString &text);
    // Ends the transcribing state, unless a retry still shows it.
    void endTranscribingState();
    // A retry that showed the transcribing state has ended (and left the
    // retrying entries): the state and its indicator end with the last one
    // that shows them, unless a dictation is being transcribed.
    void endRetryTranscribingState();
    // Retry.
    // Counts the entry as retrying, with the gate its requests go out
    // through; none when it already is.
    std::optional<SendGate> claimRetry(const QUuid &entryId);
    // The retry of an entry claimed; ends the claim however it ends, unless
    // a deletion ended it first (endRetryBeforeItSends).
    QCoro::Task<void> runRetry(TranscriptionEntry entry, SendGate gate);
    // A deletion came while nothing of the entry's retry is out: the retry
    // ends now, sends nothing and leaves the entry to the deletion. False
    // when no retry runs or its audio is on the wire (or being converted).
    bool endRetryBeforeItSends(const QUuid &entryId);
    // The claim `gate` belongs to still holds (no deletion ended it).
    bool holdsRetry(const QUuid &entryId, const SendGate &gate) const;
    // The claim ends: deletions that waited for the retry go now, over what it stored.
    void endRetry(const QUuid &entryId, const QString &retriedAudio);
    // The user deleted the entry (its deletion waits for the retry, or the
    // quit took it), or its row is gone: there is nothing to send it for.
    bool isGoneForRetry(const QUuid &entryId);
    // The deletion that waited for the entry's retry, now that it has ended.
    void runWaitingDeletion(const QUuid &entryId, const QString &retriedAudio);
    // Deletes the file unless some entry still names it as its audio.
    void removeUnreferencedAudio(const std::optional<QString> &path);

    // Shared state, touched only on behalf of the run that owns it.
    void setIsRecording(bool value);
    void setIsProcessingTranscription(bool value);
    bool isCurrentRecording(const RunPtr &run) const;
    bool isCurrentProcessing(const RunPtr &run) const;
    void showIndicator(const RunPtr &run);
    void hideIndicatorFor(const RunPtr &run);
    void endRecordingState(); // the fields a recording clears when it ends without a stop
    void spawnTask(const QString &label, std::function<QCoro::Task<void>()> factory);
    void postRecordingStateChanged(bool isRecording);
    void postTranscribingStateChanged(bool isTranscribing);

    std::shared_ptr<AudioRecordingServiceProtocol> m_audioService;
    std::shared_ptr<AudioRecordingServiceProtocol> m_vpioService;
    std::shared_ptr<AudioRecordingServiceProtocol> m_activeRecorder;
    std::shared_ptr<TranscriptionServiceProtocol> m_transcriptionService;
    std::shared_ptr<TextInsertionServiceProtocol> m_textInsertionService;
    HistoryService *m_historyService;
    RecordingStateManager &m_recordingState;
    FloatingRecordingWindowManager &m_indicator;
    std::function<QCoro::Task<MicrophoneAvailabilityChecker::MicrophoneStatus>()> m_checkAvailability;
    std::function<bool()> m_isCallActive;
    std::function<QString(const QString &)> m_convertKeptRecording;

    bool m_isRecording = false;
    bool m_isProcessingTranscription = false;
    bool m_isStartingRecording = false;
    std::optional<std::chrono::nanoseconds> m_startingRecordingTimestamp; // platform clock
    std::optional<QString> m_currentRecordingURL;
    int m_consecutiveAudioHardwareFailures = 0;
    bool m_hasRetriedDeadMic = false;

    // The start in progress, the recording that runs, and the stopped
    // recording being transcribed: three runs at most, each its own.
    RunPtr m_startingRun;
    RunPtr m_recordingRun;
    RunPtr m_processingRun;
    // The run whose indicator is on screen; only it may hide it.
    RunPtr m_indicatorRun;
    // The running early check.
    std::optional<CancelToken> m_earlyMicDetectionTask;
    quint64 m_nextRunId = 1;
    // Retries asked for or running, from the request to their end.
    struct Retry
    {
        SendGate gate;
        bool shown = false; // its transcribing state is on
    };
    QHash<QUuid, Retry> m_retryingEntries;
    struct WaitingDeletion
    {
        QList<std::function<bool()>> deletions; // none once one has failed
        std::optional<QString> audioPath;       // the audio the entry had when it was deleted
    };
    QHash<QUuid, WaitingDeletion> m_deletionsAfterRetry;
    // Entries deleted at the quit while their retry still ran: it stores nothing for them.
    QSet<QUuid> m_deletedUnderRetry;
    // Shared with the running tasks, which may end after the orchestrator.
    std::shared_ptr<int> m_runningTasks = std::make_shared<int>(0);
};
