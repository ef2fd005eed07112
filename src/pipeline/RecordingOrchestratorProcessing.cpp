// The stop of a recording, its transcription run and the two ways of
// abandoning a dictation.

#include "audio/AudioDuckingService.h"
#include "audio/AudioFileDecoder.h"
#include "audio/AudioFormatResolver.h"
#include "audio/AudioRecordingService.h"
#include "audio/AudioStorageManager.h"
#include "audio/PreparedUploads.h"
#include "platform/BackgroundCall.h"
#include "audio/SoundEffectsService.h"
#include "history/HistoryService.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"
#include "pipeline/RecordingOrchestrator.h"
#include "pipeline/RecordingOrchestratorRun.h"
#include "core/RecordingStateManager.h"
#include "pipeline/TranscriptionError.h"
#include "pipeline/TranscriptionService.h"
#include "platform/CancellationError.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/FileLogger.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>

using namespace OrchestratorText;

namespace {

// The recording's length in sample frames and its rate; none when it does not
// open as audio. A container that does not state its length is counted.
std::optional<std::pair<qint64, double>> recordingLength(const QString &path)
{
    // Opening the recording costs milliseconds on the way to the upload.
    if (const auto known = PreparedUploads::recordingLength(path))
        return std::make_pair(known->first, static_cast<double>(known->second));
    try {
        AudioFileDecoder probe(path, 16000);
        const int rate = probe.sampleRate();
        qint64 frames = probe.lengthInFrames();
        if (frames <= 0 && rate > 0) {
            AudioFileDecoder counter(path, rate);
            frames = 0;
            counter.run([&frames](const float *, int count) { frames += count; });
        }
        return std::make_pair(frames, static_cast<double>(rate));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Blocking: the length check and the conversion, off the main thread.
PreparedUpload prepareUpload(const QString &recordingPath)
{
    PreparedUpload prepared;
    if (const auto length = recordingLength(recordingPath)) {
        if (AudioFormatResolver::isTooShort(
                length->first, length->second, AudioFormatResolver::minimumRecordingDuration)) {
            prepared.outcome = PreparedUpload::Outcome::tooShort;
            prepared.frames = length->first;
            return prepared;
        }
    }
    try {
        // The recording stays until the disk holds the upload: settleUploadBeside().
        prepared.uploadPath = AudioRecordingService::makeUpload(recordingPath);
    } catch (...) {
        prepared.outcome = PreparedUpload::Outcome::conversionFailed;
        prepared.error = describe(std::current_exception());
    }
    return prepared;
}

Clock &platformClock()
{
    return Platform::service<Clock>();
}

QString traceTag(const QString &traceId)
{
    return QStringLiteral("[Trace:") + traceId + QStringLiteral("]");
}

} // namespace

void RecordingOrchestrator::stopRecording(std::optional<QDateTime> requestTime)
{
    if (!m_isRecording)
        return;
    // A dictation still being converted counts as processed: the conversion runs
    // off the main thread, and a stop must not start a second run beside it.
    if (m_isProcessingTranscription || m_processingRun) {
        SystemLog::write(QStringLiteral("⚠️ Already processing transcription - ignoring duplicate stop request"));
        return;
    }
    cancelEarlyMicDetection();
    const RunPtr run = m_recordingRun;
    if (!run)
        return;
    std::optional<double> duration;
    if (run->startTime)
        duration = Clock::toSeconds(platformClock().now() - *run->startTime);

    if (run->fallbackStarting) {
        // The first recorder's audio is already gone and the fallback has
        // captured nothing yet: the stop ends the recording, and the fallback
        // recorder is cancelled as soon as its start returns.
        FileLogger::shared().log(QStringLiteral(
            "⚠️ [Recording] Stopped while the fallback recorder was starting — nothing to transcribe"));
        endRecordingState();
        m_recordingState.stopRecording();
        SoundEffectsService::shared().playStopSound();
        AudioDuckingService::shared().stopDucking();
        postRecordingStateChanged(false);
        hideIndicatorFor(run);
        return;
    }

    const std::optional<QString> url = run->recorder->stopRecording();
    if (!url) {
        // A recording whose file refused a write has just ended as an interruption instead.
        if (m_isRecording)
            SystemLog::write(QStringLiteral("🔴 No recording to stop"));
        return;
    }

    run->traceId = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    run->recordingPath = *url;
    run->duration = duration;
    const QString stopLine = QStringLiteral("🔵 ") + traceTag(run->traceId) + QStringLiteral(" Recording stopped: ")
        + QFileInfo(*url).fileName() + QStringLiteral(" (duration: ") + seconds2(duration.value_or(0.0))
        + QStringLiteral("s)");
    SystemLog::write(stopLine);
    if (requestTime)
        SystemLog::write(QStringLiteral("🔵 ") + traceTag(run->traceId) + QStringLiteral(" Stop requested ")
            + seconds2(requestTime->msecsTo(platformClock().wallNow()) / 1000.0)
            + QStringLiteral("s before the recorder stopped"));

    run->recordingEnded = true;
    m_recordingRun.reset();
    setIsRecording(false);
    m_recordingState.stopRecording();

    const bool tooShort = duration && *duration < shortestRecordingSeconds;
    // The upload is finished on the worker pool from here on, before the stop
    // sound and the state notifications, which would otherwise delay it. Its
    // result is taken up on a later turn, so what the user sees keeps its order.
    if (!tooShort) {
        m_processingRun = run;
        const QString recordingPath = run->recordingPath;
        run->upload.emplace(runInBackground([recordingPath]() { return prepareUpload(recordingPath); }));
        spawnTask(QStringLiteral("transcription"), [this, run]() { return processRecording(run); });
    }
    SoundEffectsService::shared().playStopSound();
    AudioDuckingService::shared().stopDucking();
    postRecordingStateChanged(false);

    if (tooShort) {
        SystemLog::write(QStringLiteral("⚠️ ") + traceTag(run->traceId) + QStringLiteral(" Recording too short (")
            + seconds2(*duration) + QStringLiteral("s) — discarding"));
        FileLogger::shared().log(QStringLiteral("⚠️ [Recording] Discarded short recording (") + seconds2(*duration)
            + QStringLiteral("s)"));
        hideIndicatorFor(run);
        AudioStorageManager::deleteRecording(*url);
    }
}

QCoro::Task<void> RecordingOrchestrator::processRecording(RunPtr run)
{
    QCoro::Task<PreparedUpload> work = std::move(*run->upload);
    run->upload.reset();
    const PreparedUpload prepared = co_await std::move(work);

    if (prepared.outcome != PreparedUpload::Outcome::converted && m_processingRun == run)
        m_processingRun.reset();
    switch (prepared.outcome) {
    case PreparedUpload::Outcome::tooShort:
        FileLogger::shared().log(
            QStringLiteral("⚠️ [Recording] Discarded empty/too-short recording (%1 frames)").arg(prepared.frames));
        hideIndicatorFor(run);
        AudioStorageManager::deleteRecording(run->recordingPath);
        co_return;
    case PreparedUpload::Outcome::conversionFailed:
        SystemLog::write(QStringLiteral("🔴 ") + traceTag(run->traceId) + QStringLiteral(" Audio conversion failed: ")
            + prepared.error);
        FileLogger::shared().log(QStringLiteral("🔴 [Recording] Audio conversion failed: ") + prepared.error);
        hideIndicatorFor(run);
        // The recording is the only copy of what was said: the user learns
        // where it went. Without a recording there is nothing to keep.
        ToastManager::shared().show(!QFileInfo(run->recordingPath).isFile()
                ? QStringLiteral("Audio conversion failed — please try again")
                : keepUnconvertedRecording(run, prepared.error)
                ? QStringLiteral("Audio conversion failed — the recording is saved to history for retry")
                : QStringLiteral("Audio conversion failed — couldn't save the recording to history"),
            QStringLiteral("waveform.slash"), Theme::Colors::red(), ToastManager::longDuration);
        co_return;
    case PreparedUpload::Outcome::converted:
        break;
    }
    run->uploadPath = prepared.uploadPath;
    // Noted since the start; this writes only for an upload made elsewhere.
    run->files.track(run->uploadPath);
    settleUploadBeside(run);
    if (run->token.isCancelled()) {
        endCancelledRun(run);
        co_return;
    }
    QCoro::Task<void> transcription = transcribeRecording(run);
    co_await std::move(transcription);
}

QCoro::Task<void> RecordingOrchestrator::transcribeRecording(RunPtr run)
{
    const bool current = isCurrentProcessing(run);
    if (current)
        setIsProcessingTranscription(true);
    run->settings = AppSettings::load();
    if (current) {
        m_recordingState.startTranscribing();
        postTranscribingStateChanged(true);
        m_indicator.showTranscribing();
    }

    // The service is held for the whole call: configure() may replace it meanwhile.
    const std::shared_ptr<TranscriptionServiceProtocol> service = m_transcriptionService;
    if (dynamic_cast<TranscriptionService *>(service.get())) {
        const QString uploadPath = run->uploadPath;
        // A level measured while the upload was encoded is judged here: a
        // trip to the worker pool and back would only add to the wait.
        std::optional<TranscriptionService::AudioValidationResult> measured
            = TranscriptionService::validateMeasuredAudio(uploadPath);
        if (!measured) {
            QCoro::Task<TranscriptionService::AudioValidationResult> check
                = runInBackground([uploadPath]() { return TranscriptionService::validateAudio(uploadPath); });
            measured = co_await std::move(check);
        }
        const TranscriptionService::AudioValidationResult validation = *measured;
        if (run->token.isCancelled()) {
            endCancelledRun(run);
            co_return;
        }
        if (!validation.isValid) {
            handleSilence(run);
            co_return;
        }
    }
    if (run->token.isCancelled()) {
        endCancelledRun(run);
        co_return;
    }

    std::optional<QString> text;
    std::exception_ptr failure;
    try {
        // A dictation's gate stays open: its cancel aborts even a request under way.
        QCoro::Task<QString> request = service->transcribe(run->uploadPath, run->token, SendGate());
        text = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever a cancelled call ended with, the user has already been told it is cancelled.
    if (run->token.isCancelled()) {
        endCancelledRun(run);
        co_return;
    }
    if (text) {
        QCoro::Task<void> delivery = handleTranscriptionResult(run, *text);
        co_await std::move(delivery);
    } else {
        handleTranscriptionError(run, failure);
    }
}

void RecordingOrchestrator::handleSilence(const RunPtr &run)
{
    SystemLog::write(QStringLiteral("⚠️ ") + traceTag(run->traceId) + QStringLiteral(" SILENT AUDIO DETECTED"));
    if (isCurrentProcessing(run))
        endTranscribingState();
    if (!m_indicatorRun || m_indicatorRun == run) {
        m_indicatorRun.reset();
        m_indicator.showError(QStringLiteral("No audio input, check mic settings!"));
    }
    SoundEffectsService::shared().playErrorSound();
    ToastManager::shared().show(QStringLiteral("No audio detected. Check microphone input in Settings."),
        QStringLiteral("waveform.slash"), Theme::Colors::orange(), ToastManager::longDuration);
    postUserNotification(
        QStringLiteral("No Audio Detected"), QStringLiteral("Check your microphone selection in Zembra Settings"));
    discardUpload(run);
    endProcessing(run);
}

QCoro::Task<void> RecordingOrchestrator::handleTranscriptionResult(RunPtr run, QString text)
{
    SystemLog::write(QStringLiteral("🟢 ") + traceTag(run->traceId) + QStringLiteral(" Transcription received: \"")
        + text + QStringLiteral("\""));
    if (isCurrentProcessing(run))
        endTranscribingState();
    hideIndicatorFor(run);

    const bool keepAudio = AppSettings::load().keepAudioFiles();
    const TranscriptionEntry entry({
        .id = run->entryId,
        .text = text,
        .targetApp = run->targetName(),
        .duration = run->duration,
        .audioFileURL = keepAudio ? std::optional<QString>(run->uploadPath) : std::nullopt,
        .status = TranscriptionStatus::success,
    });

    // The row is written on a worker thread while the text is delivered: a
    // commit waits for the disk, which a busy disk can make longer than the
    // clipboard's settling time before the paste keystroke.
    QCoro::Task<bool> saving = m_historyService->saveInBackground(entry);
    QCoro::Task<void> delivery = insertTranscription(run, text);
    co_await std::move(delivery);
    const bool stored = co_await std::move(saving);
    if (stored) {
        if (!keepAudio)
            discardUpload(run);
    } else {
        // Its audio stays noted with its text, whatever keepAudioFiles says:
        // the next launch stores it.
        run->files.keep(text);
        reportUnstoredText(text);
    }
    endProcessing(run);
}

void RecordingOrchestrator::handleTranscriptionError(const RunPtr &run, std::exception_ptr error)
{
    std::optional<TranscriptionError> transcriptionError;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TranscriptionError &caught) {
        transcriptionError = caught;
    } catch (...) {
    }
    if (transcriptionError)
        handleFailedTranscription(run, *transcriptionError);
    else
        saveFailedTranscription(run, describe(error));
    endProcessing(run);
}

QCoro::Task<void> RecordingOrchestrator::keepInterruptedRecording(RunPtr run, std::optional<QString> writeError)
{
    const QString recordingPath = run->recordingPath;
    QCoro::Task<PreparedUpload> work = runInBackground([recordingPath]() { return prepareUpload(recordingPath); });
    const PreparedUpload prepared = co_await std::move(work);
    switch (prepared.outcome) {
    case PreparedUpload::Outcome::tooShort:
        FileLogger::shared().log(
            QStringLiteral("⚠️ [Recording] Discarded empty/too-short recording (%1 frames)").arg(prepared.frames));
        AudioStorageManager::deleteRecording(recordingPath);
        co_return;
    case PreparedUpload::Outcome::conversionFailed:
        SystemLog::write(QStringLiteral("🔴 ") + traceTag(run->traceId) + QStringLiteral(" Audio conversion failed: ")
            + prepared.error);
        FileLogger::shared().log(QStringLiteral("🔴 [Recording] Audio conversion failed: ") + prepared.error);
        // The recording is the only copy of what was said: a retry sends it as it is.
        run->uploadPath = recordingPath;
        break;
    case PreparedUpload::Outcome::converted:
        run->uploadPath = prepared.uploadPath;
        settleUploadBeside(run);
        break;
    }
    FileLogger::shared().log(QStringLiteral("🟡 [Recording] Interrupted recording kept for retry: ")
        + QFileInfo(run->uploadPath).fileName());
    if (writeError) {
        const bool saved = saveFailedEntry(
            run, QStringLiteral("Recording stopped — it couldn't be written to disk: ") + *writeError);
        postUserNotification(QStringLiteral("Recording Interrupted"),
            saved ? QStringLiteral("The recording couldn't be written to disk. What was recorded is saved to history "
                                   "for retry.")
                  : QStringLiteral("The recording couldn't be written to disk. What was recorded couldn't be saved "
                                   "to history."));
        co_return;
    }
    const bool saved
        = saveFailedEntry(run, QStringLiteral("Recording interrupted — the microphone or the sound server went away"));
    postUserNotification(QStringLiteral("Recording Interrupted"),
        saved ? QStringLiteral("The microphone went away. What was recorded is saved to history for retry.")
              : QStringLiteral("The microphone went away. What was recorded couldn't be saved to history."));
}

bool RecordingOrchestrator::keepUnconvertedRecording(const RunPtr &run, const QString &conversionError)
{
    // A retry sends the recording as it is.
    run->uploadPath = run->recordingPath;
    return saveFailedEntry(run, QStringLiteral("Audio conversion failed: ") + conversionError);
}

void RecordingOrchestrator::endProcessing(const RunPtr &run)
{
    if (!isCurrentProcessing(run))
        return;
    m_processingRun.reset();
    setIsProcessingTranscription(false);
}

void RecordingOrchestrator::endCancelledRun(const RunPtr &run)
{
    SystemLog::write(
        QStringLiteral("🚫 ") + traceTag(run->traceId) + QStringLiteral(" Transcription cancelled by user"));
    // No entry refers to the upload, so it goes.
    if (!run->uploadPath.isEmpty())
        discardUpload(run);
}

void RecordingOrchestrator::settleUploadBeside(const RunPtr &run)
{
    spawnTask(QStringLiteral("upload on disk"), [this, run]() { return settleUpload(run); });
}

QCoro::Task<void> RecordingOrchestrator::settleUpload(RunPtr run)
{
    const QString recordingPath = run->recordingPath;
    QCoro::Task<bool> settling
        = runInBackground([recordingPath]() { return AudioRecordingService::settleUpload(recordingPath); });
    const bool settled = co_await std::move(settling);
    if (settled)
        co_return;
    if (run->uploadDiscarded) {
        // Removed meanwhile on purpose, so not confirmed: the recording is not wanted either.
        AudioStorageManager::deleteRecording(recordingPath);
        co_return;
    }
    // Both files stay noted: the next launch keeps what the history holds and removes the rest.
    FileLogger::shared().log(QStringLiteral("🟡 [Recording] The disk did not confirm the upload — keeping the recording: ")
        + QFileInfo(recordingPath).fileName());
    run->files.keep();
}

void RecordingOrchestrator::discardUpload(const RunPtr &run)
{
    run->uploadDiscarded = true;
    AudioStorageManager::deleteRecording(run->uploadPath);
    if (run->recordingPath != run->uploadPath)
        AudioStorageManager::deleteRecording(run->recordingPath);
}

void RecordingOrchestrator::endTranscribingState()
{
    // A retry that still runs shows the state as well, and keeps it.
    if (std::any_of(
            m_retryingEntries.cbegin(), m_retryingEntries.cend(), [](const Retry &retry) { return retry.shown; }))
        return;
    m_recordingState.stopTranscribing();
    postTranscribingStateChanged(false);
}

void RecordingOrchestrator::cancelRecording()
{
    SystemLog::write(QStringLiteral("🚫 CANCELLING RECORDING"));
    cancelEarlyMicDetection();
    // A start still on its way finds itself cancelled and lets go of its recorder.
    if (m_startingRun) {
        m_startingRun->token.cancel();
        m_startingRun.reset();
    }
    m_activeRecorder->cancelRecording();
    endRecordingState();
    m_recordingState.stopRecording();
    m_recordingState.resetEscapeState();
    m_indicatorRun.reset();
    m_indicator.hide();
    SoundEffectsService::shared().playCancelSound();
    AudioDuckingService::shared().stopDucking();
    postRecordingStateChanged(false);
    SystemLog::write(QStringLiteral("✅ Recording cancelled and deleted"));
}

void RecordingOrchestrator::cancelTranscription()
{
    if (m_isRecording) {
        if (m_recordingState.handleEscapePress())
            cancelRecording();
        else
            SystemLog::write(QStringLiteral("⚠️ Cancel requested - waiting for confirmation"));
        return;
    }
    if (!m_isProcessingTranscription)
        return;
    if (!m_recordingState.handleEscapePress()) {
        SystemLog::write(QStringLiteral("⚠️ Transcription cancel requested - waiting for confirmation"));
        return;
    }
    SystemLog::write(QStringLiteral("🚫 CANCELLING TRANSCRIPTION"));
    if (m_processingRun) {
        m_processingRun->token.cancel();
        m_processingRun.reset();
    }
    setIsProcessingTranscription(false);
    endTranscribingState();
    m_recordingState.resetEscapeState();
    m_indicatorRun.reset();
    m_indicator.hide();
    SoundEffectsService::shared().playCancelSound();
    SystemLog::write(QStringLiteral("✅ Transcription cancelled"));
}
