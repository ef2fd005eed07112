/*
 * Keeps the audio file of each entry deleted with an undo for a delay, then removes it unless the
 * history names the file again. Each pending deletion lives in m_pending under its entry id with
 * its own one-shot timer. Its path is also noted in the user defaults under defaultsKey(), so
 * runNoted() can finish it after a process that ended early. schedule() notes the file and starts
 * the timer; restore() and deleteAudio() drop the note; runAll() drains every pending deletion at
 * quit.
 */
#include "history/PendingAudioDeletions.h"

#include "history/HistoryService.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace {

// One note as kept in the defaults: the deleted entry's id and its audio file's path.
struct NotedFile
{
    QUuid entryId;
    QString path;
};

// An element without a parseable id or without a path is skipped, so a damaged array yields fewer
// notes rather than a failure.
QList<NotedFile> notedFiles()
{
    QList<NotedFile> noted;
    for (const QJsonValue &value : Platform::userDefaults().value(PendingAudioDeletions::defaultsKey()).toArray()) {
        const QJsonObject object = value.toObject();
        const QUuid id = QUuid::fromString(object.value(QStringLiteral("entryId")).toString());
        const QString path = object.value(QStringLiteral("audioPath")).toString();
        if (!id.isNull() && !path.isEmpty())
            noted.append({ id, path });
    }
    return noted;
}

// False when the settings file refused the write: the notes on disk are as they were.
bool storeNotedFiles(const QList<NotedFile> &noted)
{
    UserDefaults &defaults = Platform::userDefaults();
    // An empty list removes the key instead of storing an empty array, which leaves runNoted()
    // nothing to read at the next start.
    if (noted.isEmpty())
        return defaults.removeValue(PendingAudioDeletions::defaultsKey());
    QJsonArray stored;
    for (const NotedFile &one : noted)
        stored.append(QJsonObject { { QStringLiteral("entryId"), one.entryId.toString(QUuid::WithoutBraces) },
            { QStringLiteral("audioPath"), one.path } });
    return defaults.setValue(PendingAudioDeletions::defaultsKey(), stored);
}

// Keeps at most one note per entry: an earlier note for the same id is replaced, as schedule()
// replaces the pending deletion.
bool noteFile(const QUuid &entryId, const QString &path)
{
    QList<NotedFile> noted = notedFiles();
    noted.removeIf([&entryId](const NotedFile &one) { return one.entryId == entryId; });
    noted.append({ entryId, path });
    return storeNotedFiles(noted);
}

// Writes only when a note for the id was there; a failed write here goes unreported, and the stale
// note is settled by runNoted() asking the history.
void forgetFile(const QUuid &entryId)
{
    QList<NotedFile> noted = notedFiles();
    if (noted.removeIf([&entryId](const NotedFile &one) { return one.entryId == entryId; }) > 0)
        storeNotedFiles(noted);
}

} // namespace

PendingAudioDeletions &PendingAudioDeletions::shared()
{
    // Lives as long as the store it serves: until the process ends.
    static PendingAudioDeletions *instance = new PendingAudioDeletions(HistoryService::shared());
    return *instance;
}

PendingAudioDeletions::PendingAudioDeletions(HistoryService &history, QObject *parent)
    : QObject(parent)
    , m_history(history)
{
}

PendingAudioDeletions::~PendingAudioDeletions() = default;

void PendingAudioDeletions::offerUndo(const TranscriptionEntry &entry, ToastManager &toasts, const Undo &undo)
{
    SystemLog::write(undo.scheduledLine);
    schedule(entry, undo.audioDelaySeconds, undo.logTag);
    // The toast's callback can fire after this object or the toast manager is gone; the QPointers
    // turn the undo into a no-op, and skip the error toast, instead of touching freed memory.
    const QPointer<PendingAudioDeletions> self(this);
    toasts.show(QStringLiteral("Transcription deleted"), QStringLiteral("trash.fill"), Theme::Colors::red(),
        undo.undoSeconds,
        [self, toasts = QPointer<ToastManager>(&toasts), entry, line = undo.restoredLine, tag = undo.logTag]() {
            if (!self)
                return;
            if (self->restore(entry)) {
                SystemLog::write(line);
                return;
            }
            SystemLog::write(
                QStringLiteral("🔴 [") + tag + QStringLiteral("] Undo: Couldn't restore deleted transcription"));
            if (toasts)
                toasts->showError(notRestoredText());
        });
}

bool PendingAudioDeletions::deleteWithUndo(const QUuid &entryId, ToastManager &toasts, const Undo &undo)
{
    const std::optional<TranscriptionEntry> entry = m_history.getEntry(entryId);
    // The entry is read before the row goes, so the undo can store it again as it was; deleteAudio
    // is false so the file survives the delay.
    if (!entry || !m_history.deleteEntry(entryId, false))
        return false;
    offerUndo(*entry, toasts, undo);
    return true;
}

void PendingAudioDeletions::schedule(const TranscriptionEntry &entry, double delaySeconds, const QString &logTag)
{
    const QUuid id = entry.id();
    Pending pending { entry.audioFileURL(), logTag, std::make_unique<ClockTimer>() };
    // When the note cannot be written, the timer still runs; only a process ending before it fires
    // would leave the file.
    if (pending.audioPath && !noteFile(id, *pending.audioPath))
        SystemLog::write(QStringLiteral("🔴 [") + logTag
            + QStringLiteral("] Couldn't note the audio file for deletion; a crash would leave it: ")
            + *pending.audioPath);
    // The callback holds only the id, so run() returns quietly when restore() or runAll() already
    // took the entry out.
    pending.timer->startOnce(delaySeconds, [this, id]() { run(id); });
    m_pending.insert_or_assign(id, std::move(pending));
}

bool PendingAudioDeletions::restore(const TranscriptionEntry &entry)
{
    if (!m_history.restore(entry))
        return false;
    // When the history refuses the row, the pending deletion and its note stay, so the file still
    // goes when its time comes.
    if (m_pending.erase(entry.id()) > 0)
        forgetFile(entry.id());
    return true;
}

void PendingAudioDeletions::runAll()
{
    // Swapping empties m_pending before any deletion runs; the timers are destroyed with `due`
    // when this returns.
    std::map<QUuid, Pending> due;
    due.swap(m_pending);
    for (const auto &[id, pending] : due)
        deleteAudio(id, pending);
}

void PendingAudioDeletions::runNoted(HistoryService &history)
{
    const QList<NotedFile> noted = notedFiles();
    if (noted.isEmpty())
        return;
    // Only unanswered notes survive; a note whose file was deleted or is still referenced is
    // dropped.
    QList<NotedFile> left;
    for (const NotedFile &one : noted) {
        const std::optional<bool> referenced = history.referencesAudioFile(one.path);
        if (!referenced) {
            left.append(one);
            continue;
        }
        if (!*referenced) {
            SystemLog::write(
                QStringLiteral("🗑️ [History] Deleting audio file left by an undo period cut short: ") + one.path);
            history.deleteAudioFile(one.path);
        }
    }
    storeNotedFiles(left);
}

void PendingAudioDeletions::run(const QUuid &entryId)
{
    const auto found = m_pending.find(entryId);
    if (found == m_pending.end())
        return;
    // Out of the map first: the timer inside it is the one calling.
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    deleteAudio(entryId, pending);
}

void PendingAudioDeletions::deleteAudio(const QUuid &entryId, const Pending &pending)
{
    // A logTag of "Home" gives the prefix "[Home] ".
    const QString tag = QStringLiteral("[") + pending.logTag + QStringLiteral("] ");
    if (!pending.audioPath) {
        SystemLog::write(QStringLiteral("⚠️ ") + tag + QStringLiteral("No audio path to delete"));
        return;
    }
    SystemLog::write(
        QStringLiteral("🗑️ ") + tag + QStringLiteral("Deleting audio file after timeout: ") + *pending.audioPath);
    // An entry that is in the history again (its deletion failed, or it came
    // back some other way) still needs its audio for a retry.
    const std::optional<bool> referenced = m_history.referencesAudioFile(*pending.audioPath);
    // True for both "referenced" and "no answer": the file is deleted only on a definite false.
    if (referenced != false) {
        SystemLog::write(QStringLiteral("🔵 ") + tag
            + (referenced ? QStringLiteral("Audio file still belongs to an entry, kept: ")
                          : QStringLiteral("History did not answer whether an entry needs the audio file, kept: "))
            + *pending.audioPath);
        // Unanswered, it stays noted: the next start asks again.
        if (referenced)
            forgetFile(entryId);
        return;
    }
    m_history.deleteAudioFile(*pending.audioPath);
    forgetFile(entryId);
}
