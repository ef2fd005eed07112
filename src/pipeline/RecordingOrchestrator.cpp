/*
 * Runs one dictation from the hotkey to a live recording. toggleRecording either stops the current
 * recording or starts a new Run. The Run's start task checks the microphone, picks a recorder,
 * notes the paste target and starts the recorder; beginRecording then makes it the recording run.
 * Each Run has its own cancel token, and the orchestrator holds at most one starting, one
 * recording and one processing run. runStart checks the token after each await, so a run cancelled
 * or replaced in the meantime drops its result.
 */
#include "pipeline/RecordingOrchestrator.h"

#include "audio/AVAudioRecorderInputRecorder.h"
#include "audio/AudioDuckingService.h"
#include "audio/AudioRecordingError.h"
#include "audio/AudioRecordingService.h"
#include "audio/HALInputRecorder.h"
#include "audio/MicrophoneAvailabilityChecker.h"
#include "audio/SoundEffectsService.h"
#include "dictionary/DictionaryService.h"
#include "history/HistoryService.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "core/NotificationNames.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"
#include "pipeline/RecordingOrchestratorRun.h"
#include "core/RecordingStateManager.h"
#include "pipeline/TextInsertionService.h"
#include "pipeline/TranscriptionError.h"
#include "pipeline/TranscriptionService.h"
#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserNotificationCenter.h"
#include "core/FileLogger.h"

#include <QUuid>

#include <execinfo.h>

#include <cstdlib>

namespace OrchestratorText {

// Rethrows the error to recover its type. A recording error gives its case name, transcription and
// insertion errors give their localized text, any other std::exception gives what(), and a null
// pointer or a non-standard throw gives "unknown error".
QString describe(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecordingError &caught) {
        return caught.caseName();
    } catch (const TranscriptionError &caught) {
        return caught.localizedDescription();
    } catch (const TextInsertionError &caught) {
        return caught.localizedDescription();
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString rule()
{
    // Sixty copies of one character: the separator line written before each toggle in both logs.
    return QString(60, QChar(0x2501));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString seconds2(double value)
{
    return NumberText::fixed(value, 2);
}

QString decibels1(double value)
{
    return NumberText::fixed(value, 1);
}

} // namespace OrchestratorText

using namespace OrchestratorText;

namespace {

// A shared recorder that lives for the whole program, held without ownership.
template<typename Recorder>
std::shared_ptr<AudioRecordingServiceProtocol> unowned(Recorder &recorder)
{
    // The no-op deleter lets a process-wide recorder sit in the same shared_ptr fields as owned
    // ones without ever being deleted.
    return std::shared_ptr<AudioRecordingServiceProtocol>(&recorder, [](AudioRecordingServiceProtocol *) {});
}

// The first five frames of the current call stack, one per line.
QString callStackSummary()
{
    void *frames[6];
    // Six frames are asked for because frame 0 is skipped below, which leaves at most five.
    const int count = backtrace(frames, 6);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    // Frame 0 is this function itself.
    for (int index = 1; symbols && index < count; ++index)
        lines.append(QString::fromLocal8Bit(symbols[index]));
    // backtrace_symbols returns one allocated block holding every string, so it is freed once. A
    // null result is allowed, because free ignores null.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

Clock &platformClock()
{
    return Platform::service<Clock>();
}

} // namespace

RecordingOrchestrator &RecordingOrchestrator::shared()
{
    // Allocated once and never deleted, so the destructor never runs for the shared instance.
    static RecordingOrchestrator *const instance = new RecordingOrchestrator();
    return *instance;
}

RecordingOrchestrator::RecordingOrchestrator()
    : RecordingOrchestrator(Dependencies())
{
}

RecordingOrchestrator::RecordingOrchestrator(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_vpioService(
          dependencies.vpioService ? dependencies.vpioService : unowned(AVAudioRecorderInputRecorder::shared()))
    , m_historyService(dependencies.historyService ? dependencies.historyService : &HistoryService::shared())
    , m_recordingState(dependencies.recordingState ? *dependencies.recordingState : RecordingStateManager::shared())
    , m_indicator(dependencies.indicator ? *dependencies.indicator : FloatingRecordingWindowManager::shared())
{
    // Each dependency left empty falls back to the process-wide service, so a caller can replace
    // only some of them.
    m_checkAvailability = dependencies.checkAvailability ? std::move(dependencies.checkAvailability) : []() {
        return MicrophoneAvailabilityChecker::shared().checkAvailability();
    };
    m_isCallActive = dependencies.isCallActive ? std::move(dependencies.isCallActive) : []() {
        return MicrophoneAvailabilityChecker::shared().isCallActive();
    };
    m_convertKeptRecording = dependencies.convertKeptRecording
        ? std::move(dependencies.convertKeptRecording)
        : std::function<QString(const QString &)>(&AudioRecordingService::convertToUploadFormat);
    const AppSettings settings = AppSettings::load();

    // A handed-in audio service wins; otherwise the setting read at construction picks between the
    // shared HAL recorder and a new AudioRecordingService.
    if (dependencies.audioService) {
        m_audioService = dependencies.audioService;
    } else if (settings.useAUHALRecorder()) {
        FileLogger::shared().log(QStringLiteral("🔵 [Orchestrator] Using HALInputRecorder.shared (AUHAL)"));
        m_audioService = HALInputRecorder::sharedInstance();
    } else {
        SystemLog::write(
            QStringLiteral("🔵 [Orchestrator] Using AudioRecordingService (AVAudioEngine) — feature flag OFF"));
        FileLogger::shared().log(QStringLiteral("🔵 [Orchestrator] Using AudioRecordingService (AVAudioEngine)"));
        m_audioService = std::make_shared<AudioRecordingService>(settings);
    }
    // The active recorder starts as the default one; runStart replaces it for each start.
    m_activeRecorder = m_audioService;

    if (dependencies.transcriptionService) {
        m_transcriptionService = dependencies.transcriptionService;
    } else {
        // The keychain is asynchronous here, so the key cannot be read while
        // the shared instance is made; the launch hands in a client built
        // from the full configuration through configure().
        APIConfiguration configuration;
        if (!settings.transcriptionLanguage().isEmpty())
            configuration.whisperLanguage = settings.transcriptionLanguage();
        m_transcriptionService = std::make_shared<TranscriptionService>(configuration, DictionaryService::shared());
    }

    m_textInsertionService = dependencies.textInsertionService ? dependencies.textInsertionService
                                                               : std::make_shared<TextInsertionService>();

    // The handler runs for every posted interruption but returns at once unless a recording is
    // under way.
    NotificationCenter::defaultCenter().addObserver(
        audioRecordingInterruptedNotification(), this, [this](const QVariantMap &info) { handleAudioInterruption(info); });
}

RecordingOrchestrator::~RecordingOrchestrator()
{
    // Cancelling each run's token makes a task still waiting see, at its next check, that its run
    // is over.
    for (const RunPtr &run : { m_startingRun, m_recordingRun, m_processingRun })
        if (run)
            run->token.cancel();
    if (m_earlyMicDetectionTask)
        m_earlyMicDetectionTask->cancel();
}

void RecordingOrchestrator::configure(std::shared_ptr<AudioRecordingServiceProtocol> audioService,
    std::shared_ptr<TranscriptionServiceProtocol> transcriptionService,
    std::shared_ptr<TextInsertionServiceProtocol> textInsertionService, HistoryService &historyService)
{
    // Replaces the services that later starts use. A run already started keeps the recorder it
    // stored in run->recorder.
    m_audioService = std::move(audioService);
    m_transcriptionService = std::move(transcriptionService);
    m_textInsertionService = std::move(textInsertionService);
    m_historyService = &historyService;
}

std::optional<RunningApplication> RecordingOrchestrator::targetApplication() const
{
    // A recording run is asked before a starting one. A run that is only being processed has no
    // target here.
    if (m_recordingRun)
        return m_recordingRun->target;
    if (m_startingRun)
        return m_startingRun->target;
    return std::nullopt;
}

// ---- shared state -------------------------------------------------------------

void RecordingOrchestrator::setIsRecording(bool value)
{
    const bool old = m_isRecording;
    // An unchanged value returns early, so the stack trace is logged and the signal emitted only
    // on a real change.
    if (old == value)
        return;
    m_isRecording = value;
    SystemLog::write(
        QStringLiteral("🔔 [State] isRecording changed: ") + boolText(old) + QStringLiteral(" → ") + boolText(value));
    FileLogger::shared().log(QStringLiteral("🔔 [State] isRecording ") + boolText(old) + QStringLiteral(" → ")
        + boolText(value) + QStringLiteral(" | Stack:\n") + callStackSummary());
    Q_EMIT isRecordingChanged(value);
}

void RecordingOrchestrator::setIsProcessingTranscription(bool value)
{
    if (m_isProcessingTranscription == value)
        return;
    m_isProcessingTranscription = value;
    Q_EMIT isProcessingTranscriptionChanged(value);
}

bool RecordingOrchestrator::isCurrentRecording(const RunPtr &run) const
{
    // recordingEnded and a cancelled token both mark a run that has left the recording state, even
    // while the pointer still matches.
    return run && run == m_recordingRun && !run->recordingEnded && !run->token.isCancelled();
}

bool RecordingOrchestrator::isCurrentProcessing(const RunPtr &run) const
{
    return run && run == m_processingRun && !run->token.isCancelled();
}

void RecordingOrchestrator::showIndicator(const RunPtr &run)
{
    // Remembered so that hideIndicatorFor can tell this run's indicator from a newer one.
    m_indicatorRun = run;
    // The indicator's two buttons only post finishRecording and cancelRecording; the observers of
    // those notifications do the work.
    m_indicator.show(
        run->targetName(), [this]() { postFinishRecording(); }, [this]() { postCancelRecording(); });
}

void RecordingOrchestrator::hideIndicatorFor(const RunPtr &run)
{
    // A newer dictation's indicator is not this run's to close.
    if (m_indicatorRun && m_indicatorRun != run)
        return;
    m_indicatorRun.reset();
    m_indicator.hide();
}

void RecordingOrchestrator::endRecordingState()
{
    if (m_recordingRun) {
        // Marking and cancelling before the pointer is dropped makes any task still holding this
        // run see it as no longer recording.
        m_recordingRun->recordingEnded = true;
        m_recordingRun->token.cancel();
        m_recordingRun.reset();
    }
    setIsRecording(false);
    m_isStartingRecording = false;
    m_currentRecordingURL.reset();
}

void RecordingOrchestrator::spawnTask(const QString &label, std::function<QCoro::Task<void>()> factory)
{
    // The count is shared with the task: a task the destructor cancels ends on
    // a later turn, after the orchestrator is gone.
    const std::shared_ptr<int> running = m_runningTasks;
    // Counted before the spawn, so the count also includes a task that has not started yet.
    ++*running;
    Async::spawn(label, [running, factory = std::move(factory)]() -> QCoro::Task<> {
        // Decremented however the task ends; spawn catches what escapes.
        struct Finished
        {
            std::shared_ptr<int> count;
            ~Finished() { --*count; }
        } finished { running };
        // The factory is called inside the spawned coroutine, so the task it returns is made and
        // awaited there, under the Finished guard.
        QCoro::Task<void> task = factory();
        co_await std::move(task);
    });
}

void RecordingOrchestrator::postRecordingStateChanged(bool isRecording)
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("RecordingStateChanged"), { { QStringLiteral("isRecording"), isRecording } });
}

void RecordingOrchestrator::postTranscribingStateChanged(bool isTranscribing)
{
    NotificationCenter::defaultCenter().post(
        QStringLiteral("TranscribingStateChanged"), { { QStringLiteral("isTranscribing"), isTranscribing } });
}

void RecordingOrchestrator::postFinishRecording()
{
    NotificationCenter::defaultCenter().post(NotificationName::finishRecording);
}

void RecordingOrchestrator::postCancelRecording()
{
    NotificationCenter::defaultCenter().post(NotificationName::cancelRecording);
}

void RecordingOrchestrator::postUserNotification(const QString &title, const QString &body)
{
    // Settings are read on each call, so turning notifications off applies to the next one.
    if (!AppSettings::load().showNotifications())
        return;
    Platform::service<UserNotificationCenter>().add(title, body);
}

void RecordingOrchestrator::showMicrophoneUnavailable(const QString &message)
{
    SystemLog::write(QStringLiteral("🔴 [Recording] Microphone unavailable: ") + message);
    SoundEffectsService::shared().playErrorSound();
    ToastManager::shared().show(
        message, QStringLiteral("mic.slash.fill"), Theme::Colors::orange(), ToastManager::longDuration);
    postUserNotification(QStringLiteral("Microphone Unavailable"), message);
}

// ---- toggle and start ---------------------------------------------------------

void RecordingOrchestrator::toggleRecording()
{
    // Taken before any logging and passed on, so the stop is dated at the moment of the request.
    const QDateTime requestTime = platformClock().wallNow();
    SystemLog::write(QStringLiteral("\n") + rule());
    SystemLog::write(QStringLiteral("🎯 RecordingOrchestrator: Toggle requested at ")
        + NumberText::describe(static_cast<double>(requestTime.toMSecsSinceEpoch()) / 1000.0));
    FileLogger::shared().log(rule());
    FileLogger::shared().log(
        QStringLiteral("🎯 [Recording] Toggle requested (isRecording=") + boolText(m_isRecording) + QStringLiteral(")"));
    if (m_isRecording)
        stopRecording(requestTime);
    else
        startRecording();
}

void RecordingOrchestrator::startRecording()
{
    if (m_isRecording)
        return;
    if (m_isStartingRecording) {
        // A start is stuck once it has been pending longer than stuckStartSeconds on the platform
        // clock. Without a timestamp it never counts as stuck, and the hotkey is ignored.
        const bool stuck = m_startingRecordingTimestamp
            && Clock::toSeconds(platformClock().now() - *m_startingRecordingTimestamp) > stuckStartSeconds;
        if (!stuck) {
            SystemLog::write(
                QStringLiteral("⚠️ [Recording] Start already in progress — ignoring duplicate hotkey"));
            FileLogger::shared().log(
                QStringLiteral("⚠️ [Recording] Ignoring duplicate start (isStartingRecording=true)"));
            return;
        }
        SystemLog::write(QStringLiteral("🔴 [Recording] isStartingRecording stuck for >10s — force-resetting"));
        FileLogger::shared().log(QStringLiteral("🔴 [Recording] Force-resetting stuck isStartingRecording flag"));
        m_isStartingRecording = false;
        m_startingRecordingTimestamp.reset();
        // Should the stuck start ever finish, it finds itself stale and lets go of its recorder.
        if (m_startingRun) {
            m_startingRun->token.cancel();
            m_startingRun.reset();
        }
    }

    // Each new start may try the dead-microphone retry once again.
    m_hasRetriedDeadMic = false;
    m_textInsertionService->restoreClipboardBeforeRecording();

    // Both permissions are checked before any flag is set or any run is made, so a refused start
    // leaves no trace in the state.
    if (!Platform::service<Permissions>().isMicrophoneAuthorized()
        || !m_textInsertionService->checkAccessibilityPermission()) {
        FileLogger::shared().log(
            QStringLiteral("🔴 [Recording] Permission check failed — mic or accessibility not authorized"));
        return;
    }

    m_isStartingRecording = true;
    m_startingRecordingTimestamp = platformClock().now();
    auto run = std::make_shared<Run>();
    // Ids increase by one with each start that passes the checks.
    run->id = m_nextRunId++;
    m_startingRun = run;
    spawnTask(QStringLiteral("recording start"), [this, run]() { return runStart(run); });
}

QCoro::Task<void> RecordingOrchestrator::runStart(RunPtr run)
{
    using Kind = MicrophoneAvailabilityChecker::MicrophoneStatus::Kind;
    // The check runs on this run's task. The token is checked right after, because a cancel or a
    // stuck reset may happen while it is pending.
    QCoro::Task<MicrophoneAvailabilityChecker::MicrophoneStatus> check = m_checkAvailability();
    const MicrophoneAvailabilityChecker::MicrophoneStatus status = co_await std::move(check);
    if (run->token.isCancelled())
        co_return; // cancelled, or given up as stuck, while the device was checked

    std::shared_ptr<AudioRecordingServiceProtocol> recorder;
    switch (status.kind) {
    case Kind::deviceUnavailable:
        FileLogger::shared().log(QStringLiteral("🔴 [Recording] Device unavailable: ") + status.reason);
        showMicrophoneUnavailable(status.reason);
        // Each refused status clears the starting state through endStart, which changes nothing if
        // this run has already been replaced.
        endStart(run);
        co_return;
    case Kind::deviceHogged: {
        const QString message = status.hoggedBy
            ? *status.hoggedBy + QStringLiteral(" is using the microphone. End your call or switch apps.")
            : QStringLiteral("Another app is using the microphone exclusively.");
        FileLogger::shared().log(QStringLiteral("🔴 [Recording] Mic hogged: ") + message);
        showMicrophoneUnavailable(message);
        endStart(run);
        co_return;
    }
    case Kind::noInputDevices:
        FileLogger::shared().log(QStringLiteral("🔴 [Recording] No input devices found"));
        showMicrophoneUnavailable(QStringLiteral("No microphone found. Connect a microphone and try again."));
        endStart(run);
        co_return;
    case Kind::voiceProcessingActive:
        FileLogger::shared().log(
            QStringLiteral("🟡 [Recording] Call detected — recording via legacy AVAudioRecorder"));
        // While another app's voice processing is active, the recorder in m_vpioService records
        // instead of the default one.
        recorder = m_vpioService;
        break;
    case Kind::available:
        recorder = m_audioService;
        if (!m_isCallActive())
            VPIOInputRecorder::shared().releaseVoiceProcessing();
        break;
    }
    // Set before the start is awaited, so the active recorder changes even if this start then
    // fails.
    m_activeRecorder = recorder;
    run->recorder = recorder;

    run->target = m_textInsertionService->currentTargetApplication();
    if (run->target)
        SystemLog::write(QStringLiteral("🎯 Captured target app: ")
            + (run->target->localizedName.isEmpty() ? QStringLiteral("Unknown") : run->target->localizedName));

    std::optional<QString> url;
    // The exception is kept and described only after the token check, so a cancelled start neither
    // shows a failure toast nor begins recording.
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> start = recorder->startRecording();
        url = co_await std::move(start);
    } catch (...) {
        failure = std::current_exception();
    }

    if (run->token.isCancelled()) {
        // The user cancelled while the recorder was starting: the microphone
        // must not stay live for a recording nobody owns.
        if (url && !(m_recordingRun && m_recordingRun->recorder == recorder)) {
            FileLogger::shared().log(QStringLiteral("🚫 [Recording] Start finished after a cancel — recorder stopped"));
            recorder->cancelRecording();
        }
        co_return;
    }
    if (url)
        beginRecording(run, *url);
    else
        handleStartFailure(run, describe(failure));
}

void RecordingOrchestrator::endStart(const RunPtr &run)
{
    // A run that is no longer the starting one, for example one given up as stuck, leaves the
    // newer start's flags alone.
    if (m_startingRun != run)
        return;
    m_startingRun.reset();
    m_isStartingRecording = false;
}

void RecordingOrchestrator::beginRecording(const RunPtr &run, const QString &url)
{
    m_startingRun.reset();
    m_recordingRun = run;
    // The URL is kept so that an interruption can tell this dictation's own file from another.
    m_currentRecordingURL = url;
    // The upload file is noted now, with its recording: noting it when the
    // conversion has made it would wait for the disk between the stop and
    // the request.
    run->files.track({ url, AudioRecordingService::uploadPathFor(url) });
    run->startTime = platformClock().now();
    setIsRecording(true);
    m_recordingState.startRecording();
    showIndicator(run);
    SoundEffectsService::shared().playStartSound();
    // A call recording skips ducking, so the call's audio keeps its level.
    if (run->recorder == m_vpioService) {
        FileLogger::shared().log(QStringLiteral("🔊 [Ducking] skipped → recording via call recorder (call active)"));
    } else {
        const AppSettings settings = AppSettings::load();
        AudioDuckingService::shared().startDucking(settings.audioDuckingMode(), settings.duckingVolumeLevel());
    }
    postRecordingStateChanged(true);
    SystemLog::write(QStringLiteral("✅ Recording started successfully"));
    FileLogger::shared().log(QStringLiteral("✅ [Recording] Recording started successfully"));
    // A successful start ends the streak of failures that handleStartFailure counts.
    m_consecutiveAudioHardwareFailures = 0;
    startEarlyMicDetection(run);
    // isRecording is already true at this point, so clearing this flag last leaves no moment in
    // which both are false.
    m_isStartingRecording = false;
}

void RecordingOrchestrator::handleStartFailure(const RunPtr &run, const QString &errorText)
{
    SystemLog::write(QStringLiteral("🔴 Failed to start recording: ") + errorText);
    FileLogger::shared().log(QStringLiteral("🔴 [Recording] Failed to start recording: ") + errorText);
    ++m_consecutiveAudioHardwareFailures;
    // Example: the first and second failed starts in a row show the red try-again toast, and the
    // third and later ones show the orange busy-microphone toast, until a start succeeds.
    if (m_consecutiveAudioHardwareFailures >= 3)
        ToastManager::shared().show(QStringLiteral("Microphone is busy or unavailable. If you're on a call, it should "
                                                   "free up when the call ends — then try again."),
            QStringLiteral("mic.slash.fill"), Theme::Colors::orange(), ToastManager::longDuration);
    else
        ToastManager::shared().show(QStringLiteral("Couldn't start recording — please try again"),
            QStringLiteral("mic.slash.fill"), Theme::Colors::red(), ToastManager::longDuration);
    endStart(run);
}

void RecordingOrchestrator::handleAudioInterruption(const QVariantMap &info)
{
    // Only an interruption during a recording is handled; one during a start or while processing
    // is ignored.
    if (!m_isRecording)
        return;
    SystemLog::write(QStringLiteral("⚠️ [Recording] Audio interrupted by device/config change"));
    FileLogger::shared().log(QStringLiteral("⚠️ [Recording] Audio interrupted — config change during recording"));
    cancelEarlyMicDetection();
    const RunPtr run = m_recordingRun;
    const QString kept = info.value(interruptedRecordingPathKey()).toString();
    const QString writeError = info.value(interruptedRecordingWriteErrorKey()).toString();
    // Only this dictation's own recording is kept for it.
    const bool keep = run && !kept.isEmpty() && m_currentRecordingURL == kept;
    if (keep) {
        // The trace id is the first eight characters of a fresh UUID.
        run->traceId = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        run->recordingPath = kept;
        if (run->startTime)
            run->duration = Clock::toSeconds(platformClock().now() - *run->startTime);
    }
    // The run leaves the recording state here, but it stays alive through the copy held in run and
    // the one captured by the spawned task.
    endRecordingState();
    m_recordingState.stopRecording();
    m_recordingState.resetEscapeState();
    hideIndicatorFor(run);
    SoundEffectsService::shared().playErrorSound();
    AudioDuckingService::shared().stopDucking();
    if (writeError.isEmpty())
        ToastManager::shared().show(QStringLiteral("Audio device changed — recording stopped. Try again."),
            QStringLiteral("speaker.slash.fill"), Theme::Colors::orange(), ToastManager::longDuration);
    else
        ToastManager::shared().show(keep ? recordingNotWrittenMessage() : recordingNotKeptMessage(),
            QStringLiteral("exclamationmark.triangle.fill"), Theme::Colors::red(), ToastManager::longDuration);
    postRecordingStateChanged(false);
    if (keep) {
        // An empty write error means there was none, and it is passed on as nullopt.
        const std::optional<QString> failure = writeError.isEmpty() ? std::nullopt : std::optional<QString>(writeError);
        spawnTask(QStringLiteral("interrupted recording"),
            [this, run, failure]() { return keepInterruptedRecording(run, failure); });
    }
}
