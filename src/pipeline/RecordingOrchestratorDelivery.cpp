// The end of a dictation: delivery of the text, failure reporting, paste last
// and the retry of a failed dictation.

#include "audio/AudioRecordingService.h"
#include "audio/SoundEffectsService.h"
#include "history/HistoryService.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"
#include "pipeline/RecordingOrchestrator.h"
#include "pipeline/RecordingOrchestratorRun.h"
#include "core/RecordingStateManager.h"
#include "pipeline/TextInsertionService.h"
#include "platform/BackgroundCall.h"
#include "platform/CancellationError.h"
#include "pipeline/TranscriptionError.h"
#include "platform/CrashReporter.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "platform/SystemLog.h"
#include "core/FileLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace OrchestratorText;

namespace {

QString pasteKey()
{
    return AppSettings::load().pasteLastShortcutDisplayString();
}

void reportBlockedRetry(const QString &message, const QString &reason, const QVariantMap &extras)
{
    CrashReporter::Event event;
    event.message = message;
    event.level = CrashReporter::Level::error;
    event.tags.insert(QStringLiteral("reason"), reason);
    event.contexts.insert(QStringLiteral("extra"), extras);
    Platform::service<CrashReporter>().captureMessage(event);
}

// Said instead of the promise of a retry when the failed entry could not be stored.
const QString notSavedText = QStringLiteral("Couldn't save it to history");

// The title and message of the notification for a failed transcription.
std::pair<QString, QString> failureMessage(const TranscriptionError &error, bool saved)
{
    const QString description = error.errorDescription();
    return { QStringLiteral("Transcription Failed"),
        (description.isEmpty() ? QStringLiteral("Unknown error") : description)
            + (saved ? QStringLiteral(" - Saved to history for retry") : QStringLiteral(" - ") + notSavedText) };
}

// The first 50 characters, never cutting a character in two.
QString notificationPreview(const QString &text)
{
    int length = std::min<int>(50, static_cast<int>(text.size()));
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length) + QStringLiteral("...");
}

// An entry whose deletion waits, as noted on disk.
struct NotedDeletion
{
    QUuid id;
    std::optional<QString> audioPath;
};

QList<NotedDeletion> notedDeletions()
{
    QList<NotedDeletion> noted;
    const QJsonArray stored = Platform::userDefaults().value(RecordingOrchestrator::deletionsAfterRetryKey()).toArray();
    for (const QJsonValue &value : stored) {
        const QJsonObject object = value.toObject();
        const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
        if (id.isNull())
            continue;
        const QJsonValue audio = object.value(QStringLiteral("audioPath"));
        noted.append({ id, audio.isString() ? std::optional<QString>(audio.toString()) : std::nullopt });
    }
    return noted;
}

// False when the settings file refused the write: the notes on disk are as they were.
bool storeDeletions(const QList<NotedDeletion> &noted)
{
    UserDefaults &defaults = Platform::userDefaults();
    if (noted.isEmpty())
        return defaults.removeValue(RecordingOrchestrator::deletionsAfterRetryKey());
    QJsonArray stored;
    for (const NotedDeletion &one : noted) {
        QJsonObject object { { QStringLiteral("id"), one.id.toString(QUuid::WithoutBraces) } };
        if (one.audioPath)
            object.insert(QStringLiteral("audioPath"), *one.audioPath);
        stored.append(object);
    }
    return defaults.setValue(RecordingOrchestrator::deletionsAfterRetryKey(), stored);
}

// False when the note stays because the settings file refused the write.
bool forgetDeletion(const QUuid &id)
{
    QList<NotedDeletion> noted = notedDeletions();
    return noted.removeIf([&id](const NotedDeletion &one) { return one.id == id; }) == 0 || storeDeletions(noted);
}

// A file in the upload format, as the conversion names it; anything else is
// a recording whose conversion has not been made.
bool isUploadFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("m4a"), Qt::CaseInsensitive) == 0;
}

// The upload a retry converts the kept recording `audioPath` into; it may
// appear after the entry was deleted, when a quit came during the conversion.
std::optional<QString> convertedAudioOf(const std::optional<QString> &audioPath)
{
    if (!audioPath || isUploadFile(*audioPath))
        return std::nullopt;
    return AudioRecordingService::uploadPathFor(*audioPath);
}

} // namespace

QCoro::Task<void> RecordingOrchestrator::insertTranscription(RunPtr run, QString text)
{
    const bool ownAppFrontmost = m_textInsertionService->isOwnAppFrontmost();
    const std::optional<RunningApplication> current = m_textInsertionService->currentTargetApplication();
    // This run's own target: a newer dictation started meanwhile has its own.
    const std::optional<RunningApplication> &target = run->target;
    const bool sameTarget = !target || !current || target->bundleIdentifier == current->bundleIdentifier;
    const AppSettings &settings = *run->settings;
    const bool onboarding = settings.onboardingInProgress;

    if ((sameTarget && !ownAppFrontmost) || (onboarding && (sameTarget || ownAppFrontmost))) {
        if (!settings.autoInsertText())
            co_return;
        std::exception_ptr failure;
        try {
            QCoro::Task<void> insertion = m_textInsertionService->insertText(text);
            co_await std::move(insertion);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The text is not lost: paste last can still type it once the cause is fixed.
            const QString key = pasteKey();
            FileLogger::shared().log(QStringLiteral("🔴 [Recording] Text insertion failed: ") + describe(failure));
            m_textInsertionService->storeInFallback(text);
            ToastManager::shared().show(
                QStringLiteral("Couldn't insert the text — press ") + key + QStringLiteral(" to paste it"),
                QStringLiteral("exclamationmark.triangle.fill"), Theme::Colors::orange(), ToastManager::longDuration);
        }
        co_return;
    }

    m_textInsertionService->storeInFallback(text);
    SoundEffectsService::shared().playErrorSound();
    const QString key = pasteKey();
    postUserNotification(
        QStringLiteral("You Clicked Away - Text Saved"), QStringLiteral("Press ") + key + QStringLiteral(" to paste"));
    if (ownAppFrontmost)
        ToastManager::shared().show(QStringLiteral("Copied! Press ") + key + QStringLiteral(" to paste"),
            QStringLiteral("exclamationmark.triangle.fill"), Theme::Colors::orange(), ToastManager::longDuration);
}

bool RecordingOrchestrator::saveFailedEntry(const RunPtr &run, const QString &errorMessage)
{
    const bool saved = m_historyService->save(TranscriptionEntry({
        .id = run->entryId,
        .text = QString(),
        .targetApp = run->targetName(),
        .duration = run->duration,
        .audioFileURL = run->uploadPath,
        .status = TranscriptionStatus::failed,
        .errorMessage = errorMessage,
    }));
    // Not in the history: its audio stays noted, and the next launch brings it in.
    if (!saved)
        run->files.keep();
    return saved;
}

void RecordingOrchestrator::handleFailedTranscription(const RunPtr &run, const TranscriptionError &error)
{
    const QString description = error.errorDescription();
    const bool saved = saveFailedEntry(run, description);
    if (isCurrentProcessing(run))
        endTranscribingState();
    hideIndicatorFor(run);
    ToastManager::shared().show(description.isEmpty() ? QStringLiteral("Transcription failed") : description,
        error.icon(), error.color(), ToastManager::longDuration);
    const auto [title, message] = failureMessage(error, saved);
    postUserNotification(title, message);
}

void RecordingOrchestrator::saveFailedTranscription(const RunPtr &run, const QString &errorText)
{
    const bool saved = saveFailedEntry(run, errorText);
    if (isCurrentProcessing(run))
        endTranscribingState();
    hideIndicatorFor(run);
    postUserNotification(QStringLiteral("Transcription Failed"),
        saved ? QStringLiteral("Saved to history - you can retry") : notSavedText);
}

void RecordingOrchestrator::pasteLastTranscription()
{
    SystemLog::write(QStringLiteral("\n") + rule());
    SystemLog::write(QStringLiteral("📋 PASTE LAST requested"));
    spawnTask(QStringLiteral("paste last"), [this]() -> QCoro::Task<void> {
        const std::shared_ptr<TextInsertionServiceProtocol> insertion = m_textInsertionService;
        std::exception_ptr failure;
        try {
            QCoro::Task<void> paste = insertion->insertFromFallbackClipboard();
            co_await std::move(paste);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            SystemLog::write(QStringLiteral("🔴 Error pasting last transcription: ") + describe(failure));
        else
            SystemLog::write(QStringLiteral("✅ Last transcription inserted successfully"));
    });
}

QCoro::Task<void> RecordingOrchestrator::retryTranscription(TranscriptionEntry entry)
{
    const std::optional<SendGate> gate = claimRetry(entry.id());
    if (!gate)
        co_return;
    co_await runRetry(std::move(entry), *gate);
}

bool RecordingOrchestrator::startRetry(TranscriptionEntry entry, std::function<void()> ended)
{
    const std::optional<SendGate> gate = claimRetry(entry.id());
    if (!gate)
        return false;
    spawnTask(QStringLiteral("retry"),
        [this, entry = std::move(entry), claimed = *gate, ended = std::move(ended)]() -> QCoro::Task<void> {
            co_await runRetry(entry, claimed);
            if (ended)
                ended();
        });
    return true;
}

QSet<QUuid> RecordingOrchestrator::retryingEntries() const
{
    const QList<QUuid> ids = m_retryingEntries.keys();
    return QSet<QUuid>(ids.cbegin(), ids.cend());
}

std::optional<SendGate> RecordingOrchestrator::claimRetry(const QUuid &entryId)
{
    if (m_retryingEntries.contains(entryId)) {
        SystemLog::write(
            QStringLiteral("🟡 Retry already running for entry: ") + entryId.toString(QUuid::WithoutBraces));
        return std::nullopt;
    }
    const SendGate gate;
    m_retryingEntries.insert(entryId, Retry { gate });
    Q_EMIT retryingEntriesChanged();
    return gate;
}

bool RecordingOrchestrator::holdsRetry(const QUuid &entryId, const SendGate &gate) const
{
    const auto found = m_retryingEntries.constFind(entryId);
    return found != m_retryingEntries.cend() && found->gate == gate;
}

bool RecordingOrchestrator::endRetryBeforeItSends(const QUuid &entryId)
{
    const auto found = m_retryingEntries.find(entryId);
    if (found == m_retryingEntries.end() || m_deletionsAfterRetry.contains(entryId) || !found->gate.close())
        return false;
    // Its task wakes later to find the claim gone, and leaves the entry, and
    // what is shown and said, to the deletion.
    SystemLog::write(
        QStringLiteral("🔵 Retry not sent, the entry is deleted: ") + entryId.toString(QUuid::WithoutBraces));
    const bool shown = found->shown;
    m_retryingEntries.erase(found);
    if (shown)
        endRetryTranscribingState();
    Q_EMIT retryingEntriesChanged();
    return true;
}

void RecordingOrchestrator::endRetryTranscribingState()
{
    // The transcribing state is shared: another retry that still runs, or a
    // dictation, keeps it and the indicator.
    if (std::any_of(
            m_retryingEntries.cbegin(), m_retryingEntries.cend(), [](const Retry &retry) { return retry.shown; }))
        return;
    if (!m_isProcessingTranscription)
        endTranscribingState();
    if (!m_indicatorRun)
        m_indicator.hide();
}

void RecordingOrchestrator::endRetry(const QUuid &entryId, const QString &retriedAudio)
{
    m_retryingEntries.remove(entryId);
    m_deletedUnderRetry.remove(entryId);
    if (m_deletionsAfterRetry.contains(entryId))
        runWaitingDeletion(entryId, retriedAudio);
    Q_EMIT retryingEntriesChanged();
}

bool RecordingOrchestrator::isGoneForRetry(const QUuid &entryId)
{
    // A history that cannot be read is no sign of a deletion: the retry goes on.
    return m_deletionsAfterRetry.contains(entryId) || m_deletedUnderRetry.contains(entryId)
        || m_historyService->containsEntry(entryId) == false;
}

QCoro::Task<void> RecordingOrchestrator::runRetry(TranscriptionEntry entry, SendGate gate)
{
    const QString entryId = entry.id().toString(QUuid::WithoutBraces);
    const QString notSentLine = QStringLiteral("🔵 Retry not sent, the entry is deleted: ") + entryId;
    // Deleted in the turn of its Retry: the deletion has ended it already.
    if (!holdsRetry(entry.id(), gate))
        co_return;
    // Deleted between the press of Retry and now, or before it on a list that
    // still showed the row: nothing of it is sent, and nothing is said of it.
    if (isGoneForRetry(entry.id())) {
        SystemLog::write(notSentLine);
        endRetry(entry.id(), entry.audioFileURL().value_or(QString()));
        co_return;
    }
    if (entry.status() != TranscriptionStatus::failed) {
        SystemLog::write(QStringLiteral("🔴 Cannot retry: entry status is ") + rawValue(entry.status())
            + QStringLiteral(", not failed"));
        postUserNotification(
            QStringLiteral("Can't Retry"), QStringLiteral("This transcription isn't in a retryable state."));
        reportBlockedRetry(QStringLiteral("Retry blocked: entry not in failed state"),
            QStringLiteral("retry_blocked_status"),
            { { QStringLiteral("entry_status"), rawValue(entry.status()) }, { QStringLiteral("entry_id"), entryId } });
        endRetry(entry.id(), entry.audioFileURL().value_or(QString()));
        co_return;
    }
    if (!entry.audioFileURL()) {
        SystemLog::write(QStringLiteral("🔴 Cannot retry: entry has no audio file URL"));
        postUserNotification(QStringLiteral("Can't Retry"),
            QStringLiteral(
                "Audio for this transcription wasn't saved, so we can't retry it. Sorry — try dictating again."));
        reportBlockedRetry(QStringLiteral("Retry blocked: no audio file URL on entry"),
            QStringLiteral("retry_blocked_no_url"),
            { { QStringLiteral("entry_id"), entryId },
                { QStringLiteral("original_error"), entry.errorMessage().value_or(QStringLiteral("nil")) } });
        endRetry(entry.id(), QString());
        co_return;
    }
    QString path = *entry.audioFileURL();
    if (!QFileInfo::exists(path)) {
        SystemLog::write(QStringLiteral("🔴 Cannot retry: audio file not found at ") + path);
        postUserNotification(QStringLiteral("Retry Failed"),
            QStringLiteral("The saved audio file is gone (it may have been deleted). Sorry — try dictating again."));
        reportBlockedRetry(QStringLiteral("Retry blocked: audio file missing on disk"),
            QStringLiteral("retry_blocked_file_missing"),
            { { QStringLiteral("entry_id"), entryId }, { QStringLiteral("audio_path"), path } });
        endRetry(entry.id(), path);
        co_return;
    }

    SystemLog::write(QStringLiteral("🔄 Retrying transcription for entry: ") + entryId);
    m_retryingEntries[entry.id()].shown = true;
    m_recordingState.startTranscribing();
    postTranscribingStateChanged(true);
    m_indicator.showTranscribing();

    const std::shared_ptr<int> running = m_runningTasks;
    ++*running;
    // What the retry holds is noted while it runs only when it makes a new
    // file; a kill must not leave that file to nobody.
    DictationJournal::Tracker note(entry.id());
    std::optional<QString> conversionError;
    if (!isUploadFile(path)) {
        // A recording kept after its conversion failed: converted now (what
        // made it fail may have passed), never sent under the upload's label.
        // A deletion meanwhile waits for it, as for a request on the wire:
        // the entry's audio is changing hands.
        const SendGate::Passage conversion = gate.enter();
        note.track({ path, AudioRecordingService::uploadPathFor(path) });
        const QString recording = path;
        const std::function<QString(const QString &)> convert = m_convertKeptRecording;
        QCoro::Task<std::pair<QString, QString>> converting
            = runInBackground([recording, convert]() -> std::pair<QString, QString> {
                  try {
                      return { convert(recording), QString() };
                  } catch (...) {
                      return { QString(), describe(std::current_exception()) };
                  }
              });
        const auto [upload, error] = co_await std::move(converting);
        if (upload.isEmpty()) {
            conversionError = error;
            SystemLog::write(QStringLiteral("🔴 Retry could not convert the recording: ") + error);
        } else {
            path = upload;
            // The recording is gone: the entry names its upload from now on.
            TranscriptionEntry::Fields moved = entry.fields();
            moved.audioFileURL = path;
            if (!m_deletedUnderRetry.contains(entry.id()))
                m_historyService->update(TranscriptionEntry(moved));
        }
    }
    const std::shared_ptr<TranscriptionServiceProtocol> service = m_transcriptionService;
    std::optional<QString> text;
    std::exception_ptr failure;
    // The deletion came while its request was out, which then failed: the
    // entry goes as it was, and nothing is tried again.
    bool stopped = false;
    // An entry deleted during the conversion is not sent: its upload goes below.
    const bool unsent = !conversionError && isGoneForRetry(entry.id());
    if (!conversionError && !unsent) {
        try {
            QCoro::Task<QString> request = service->transcribe(path, CancelToken(), gate);
            text = co_await std::move(request);
        } catch (const CancellationError &) {
            // Only its gate, closed by a deletion or the quit, cancels a retry.
            stopped = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    --*running;
    // Ended by a deletion before anything of it went out: the entry, and
    // what is shown and said of it, went with the deletion.
    if (!holdsRetry(entry.id(), gate))
        co_return;
    const QString failureText
        = conversionError ? QStringLiteral("Audio conversion failed: ") + *conversionError : describe(failure);

    // Deleted at the quit meanwhile: there is no row left to store into, and
    // its audio is gone with it.
    const bool dropped = m_deletedUnderRetry.remove(entry.id());
    TranscriptionEntry::Fields fields = entry.fields();
    bool stored = false;
    if (dropped) {
        SystemLog::write(QStringLiteral("🔵 Retry outcome dropped, the entry was deleted meanwhile: ") + entryId);
    } else if (unsent) {
        SystemLog::write(notSentLine);
    } else if (stopped) {
        SystemLog::write(QStringLiteral("🔵 Retry stopped after its request, the entry is deleted: ") + entryId);
    } else if (text) {
        fields.text = *text;
        fields.audioFileURL.reset();
        fields.status = TranscriptionStatus::success;
        fields.errorMessage.reset();
        stored = m_historyService->update(TranscriptionEntry(fields));
        if (stored) {
            SystemLog::write(QStringLiteral("✅ Retry successful! Entry updated"));
            if (QFile::remove(path))
                SystemLog::write(QStringLiteral("🗑️ Audio file deleted after successful retry"));
        } else {
            SystemLog::write(QStringLiteral("🔴 Retry transcribed, but the entry could not be updated: ") + entryId);
        }
    } else {
        SystemLog::write(QStringLiteral("🔴 Retry failed: ") + failureText);
        fields.text = QString();
        fields.audioFileURL = path;
        fields.status = TranscriptionStatus::failed;
        fields.errorMessage = failureText;
        stored = m_historyService->update(TranscriptionEntry(fields));
    }
    // The user deleted the entry while it was retried: what the retry found
    // goes with it, whether or not it could be stored.
    const bool deletionWaits = m_deletionsAfterRetry.contains(entry.id());
    if (!stored && !deletionWaits && !dropped && !unsent && !stopped) {
        // The row is gone (the count limit) or the database stayed busy: the
        // audio stays, noted, so that the next launch finds it again when no
        // entry holds it any more.
        note.track(path);
        note.keep(text);
    }
    // The upload a conversion made for a row gone meanwhile is nobody's; the
    // entry's own audio is left to its deletion, which an undo may take back.
    if (unsent && !deletionWaits && path != entry.audioFileURL())
        removeUnreferencedAudio(path);
    endRetry(entry.id(), path);
    endRetryTranscribingState();

    if (dropped || unsent || stopped)
        co_return;
    // Deleted while its upload was under way: what came back is kept only for
    // the undo its deletion offers; the user is told nothing of an entry they
    // let go.
    if (deletionWaits) {
        if (!stored)
            SystemLog::write(QStringLiteral("🔵 Retry outcome not stored, the entry is deleted: ") + entryId);
        co_return;
    }
    if (text && stored)
        postUserNotification(QStringLiteral("Retry Successful"), notificationPreview(*text));
    else if (text)
        reportUnstoredText(*text);
    else
        postUserNotification(
            QStringLiteral("Retry Failed"), failureText + (stored ? QString() : QStringLiteral(" - ") + notSavedText));
}

bool RecordingOrchestrator::deleteAfterRetry(const QUuid &entryId, std::function<bool()> deletion)
{
    if (m_retryingEntries.contains(entryId)) {
        if (!deleteAfterRetries({ entryId }, [deletion](const QUuid &) { return deletion(); }))
            return false;
        if (m_retryingEntries.contains(entryId))
            return true;
    }
    // The store reports a failed deletion itself, and the entry stays listed.
    deletion();
    return true;
}

bool RecordingOrchestrator::deleteAfterRetries(
    const QList<QUuid> &entryIds, const std::function<bool(const QUuid &)> &deletion)
{
    return deleteWithRetries(entryIds, deletion, {}) == JointDeletion::done;
}

RecordingOrchestrator::JointDeletion RecordingOrchestrator::deleteWithRetries(
    const QList<QUuid> &entryIds, const std::function<bool(const QUuid &)> &deletion, const HistoryWrite &write)
{
    // Those whose audio is on the wire wait for it; the others end their retry now.
    QList<QUuid> retrying;
    QList<QUuid> unsent;
    for (const QUuid &id : entryIds) {
        const auto found = m_retryingEntries.constFind(id);
        if (found == m_retryingEntries.cend() || retrying.contains(id) || unsent.contains(id))
            continue;
        // One whose deletion waits already goes on waiting.
        ((found->gate.isUnderWay() || m_deletionsAfterRetry.contains(id)) ? retrying : unsent).append(id);
    }
    // On disk before the user is told they are deleted, so that a crash does
    // not bring them back; in one write, so that a refused one leaves none noted.
    const QList<NotedDeletion> notedBefore = notedDeletions();
    QList<NotedDeletion> notes = notedBefore;
    QHash<QUuid, WaitingDeletion> added;
    for (const QUuid &id : std::as_const(retrying)) {
        if (m_deletionsAfterRetry.contains(id))
            continue;
        WaitingDeletion noted;
        if (const std::optional<TranscriptionEntry> entry = m_historyService->getEntry(id))
            noted.audioPath = entry->audioFileURL();
        notes.removeIf([&id](const NotedDeletion &one) { return one.id == id; });
        notes.append({ id, noted.audioPath });
        added.insert(id, noted);
    }
    // Noted, and out of the lists before the history announces its change.
    std::optional<bool> noted;
    const auto note = [&]() {
        noted = added.isEmpty() || storeDeletions(notes);
        if (!*noted) {
            for (const QUuid &id : std::as_const(retrying)) {
                if (added.contains(id))
                    FileLogger::shared().log(QStringLiteral("🔴 [History] Couldn't note the deletion of entry ")
                        + id.toString(QUuid::WithoutBraces) + QStringLiteral(" during its retry; it stays"));
            }
            return false;
        }
        m_deletionsAfterRetry.insert(added);
        return true;
    };
    if (!write) {
        if (!note())
            return JointDeletion::notNoted;
    } else if (!write(QSet<QUuid>(retrying.cbegin(), retrying.cend()), note)) {
        if (!noted)
            return JointDeletion::notWritten;
        if (!*noted)
            return JointDeletion::notNoted;
        // The history undid its deletion after the notes were written: they come off again.
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            m_deletionsAfterRetry.remove(it.key());
        if (!added.isEmpty() && !storeDeletions(notedBefore)) {
            for (auto it = added.cbegin(); it != added.cend(); ++it)
                FileLogger::shared().log(
                    QStringLiteral("🔴 [History] Couldn't take off the note of the deletion of entry ")
                    + it.key().toString(QUuid::WithoutBraces)
                    + QStringLiteral(" after the history refused to delete it; it goes at the quit"));
        }
        return JointDeletion::notWritten;
    }
    for (const QUuid &id : std::as_const(unsent))
        endRetryBeforeItSends(id);
    if (retrying.isEmpty())
        return JointDeletion::done;
    for (const QUuid &id : std::as_const(retrying)) {
        SystemLog::write(
            QStringLiteral("🟡 Deletion waits for the retry of entry: ") + id.toString(QUuid::WithoutBraces));
        m_deletionsAfterRetry[id].deletions.append([deletion, id]() { return deletion(id); });
        // What is out is let finish; nothing goes out after it.
        m_retryingEntries[id].gate.close();
    }
    Q_EMIT retryingEntriesChanged();
    return JointDeletion::done;
}

void RecordingOrchestrator::runWaitingDeletion(const QUuid &entryId, const QString &retriedAudio)
{
    const auto found = m_deletionsAfterRetry.find(entryId);
    if (found == m_deletionsAfterRetry.end())
        return;
    const QString id = entryId.toString(QUuid::WithoutBraces);
    const std::optional<bool> present = m_historyService->containsEntry(entryId);
    if (present == false) {
        // Gone meanwhile (the count limit took it): only its audio is left.
        removeUnreferencedAudio(found->audioPath);
        removeUnreferencedAudio(retriedAudio);
        m_deletionsAfterRetry.erase(found);
        forgetDeletion(entryId);
        return;
    }
    bool deleted = false;
    if (present) {
        // Off the settings file before a deletion may offer its undo: an entry
        // given back must not be found noted by the quit or the next start.
        if (forgetDeletion(entryId)) {
            const QList<std::function<bool()>> deletions = found->deletions;
            for (const std::function<bool()> &deletion : deletions) {
                if ((deleted = deletion()))
                    break;
            }
            // Still stored: noted again, so that a crash does not bring it back either.
            if (!deleted) {
                QList<NotedDeletion> notes = notedDeletions();
                notes.append({ entryId, found->audioPath });
                if (!storeDeletions(notes))
                    FileLogger::shared().log(QStringLiteral("🔴 [History] Couldn't note again the deletion of entry ")
                        + id + QStringLiteral(" after it failed; a crash before the quit would bring it back"));
            }
        } else {
            // The note says it goes, and it would outlast an undo: it goes now, for good.
            FileLogger::shared().log(QStringLiteral("🔴 [History] Couldn't take off the note of the deletion of entry ")
                + id + QStringLiteral(" after its retry; deleted without undo"));
            deleted = m_historyService->deleteEntry(entryId, true);
        }
    }
    if (deleted) {
        m_deletionsAfterRetry.remove(entryId);
        return;
    }
    // Still stored: it stays out of the lists, noted, and the quit deletes it.
    found->deletions.clear();
    FileLogger::shared().log(QStringLiteral("🔴 [History] Couldn't delete entry ") + id
        + QStringLiteral(" after its retry; it goes at the quit"));
    ToastManager::shared().show(
        QStringLiteral("Couldn't delete the transcription yet — it will be deleted when Zembra quits"),
        QStringLiteral("exclamationmark.triangle.fill"), Theme::Colors::orange(), ToastManager::longDuration);
}

void RecordingOrchestrator::runDeletionsAfterRetry()
{
    QList<NotedDeletion> waiting = notedDeletions();
    // Waiting in memory but not on disk only when writing the defaults failed.
    for (auto it = m_deletionsAfterRetry.cbegin(); it != m_deletionsAfterRetry.cend(); ++it) {
        if (std::none_of(
                waiting.cbegin(), waiting.cend(), [&it](const NotedDeletion &one) { return one.id == it.key(); }))
            waiting.append({ it.key(), it->audioPath });
    }
    if (waiting.isEmpty())
        return;
    QList<NotedDeletion> left;
    for (const NotedDeletion &one : std::as_const(waiting)) {
        const QString id = one.id.toString(QUuid::WithoutBraces);
        if (const auto retry = m_retryingEntries.constFind(one.id); retry != m_retryingEntries.cend()) {
            m_deletedUnderRetry.insert(one.id);
            // Nothing goes out for it any more, whatever the event loop still runs.
            retry->gate.close();
        }
        const std::optional<bool> present = m_historyService->containsEntry(one.id);
        if (!present || (*present && !m_historyService->deleteEntry(one.id, true))) {
            FileLogger::shared().log(QStringLiteral("🔴 [History] Couldn't delete entry ") + id
                + QStringLiteral(", tried again at the next start"));
            left.append(one);
            continue;
        }
        removeUnreferencedAudio(one.audioPath);
        removeUnreferencedAudio(convertedAudioOf(one.audioPath));
        // A file the retry was making when the program stopped is the entry's too.
        const bool journalCleared = DictationJournal::discard(one.id, *m_historyService);
        // Noted still while a conversion of its retry may yet put an upload in
        // place, and while the journal names its files: the next start, which
        // deletes before it recovers, takes what they leave.
        if (m_retryingEntries.contains(one.id) || !journalCleared)
            left.append(one);
        FileLogger::shared().log(QStringLiteral("🗑️ [History] Deleted entry ") + id
            + QStringLiteral(", whose deletion waited for its retry"));
    }
    storeDeletions(left);
    m_deletionsAfterRetry.clear();
    for (const NotedDeletion &one : std::as_const(left))
        m_deletionsAfterRetry.insert(one.id, WaitingDeletion { {}, one.audioPath });
    Q_EMIT retryingEntriesChanged();
}

void RecordingOrchestrator::removeUnreferencedAudio(const std::optional<QString> &path)
{
    if (path)
        m_historyService->deleteUnreferencedAudioFile(*path);
}

void RecordingOrchestrator::reportUnstoredText(const QString &text)
{
    m_textInsertionService->storeInFallback(text);
    postUserNotification(QStringLiteral("Transcription Not Saved"),
        QStringLiteral("Press ") + pasteKey() + QStringLiteral(" to paste - ") + notSavedText);
}
