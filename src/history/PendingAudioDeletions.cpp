#include "history/PendingAudioDeletions.h"

#include "history/HistoryService.h"
#include "platform/SystemLog.h"
#include "ui/Theme.h"
#include "ui/ToastManager.h"

#include <QPointer>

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
    const QPointer<PendingAudioDeletions> self(this);
    toasts.show(QStringLiteral("Transcription deleted"), QStringLiteral("trash.fill"), Theme::Colors::red(),
        undo.undoSeconds, [self, entry, line = undo.restoredLine]() {
            if (!self)
                return;
            self->restore(entry);
            SystemLog::write(line);
        });
}

bool PendingAudioDeletions::deleteWithUndo(const QUuid &entryId, ToastManager &toasts, const Undo &undo)
{
    const std::optional<TranscriptionEntry> entry = m_history.getEntry(entryId);
    if (!entry || !m_history.deleteEntry(entryId, false))
        return false;
    offerUndo(*entry, toasts, undo);
    return true;
}

void PendingAudioDeletions::schedule(const TranscriptionEntry &entry, double delaySeconds, const QString &logTag)
{
    const QUuid id = entry.id();
    Pending pending { entry.audioFileURL(), logTag, std::make_unique<ClockTimer>() };
    pending.timer->startOnce(delaySeconds, [this, id]() { run(id); });
    m_pending.insert_or_assign(id, std::move(pending));
}

bool PendingAudioDeletions::restore(const TranscriptionEntry &entry)
{
    m_pending.erase(entry.id());
    return m_history.restore(entry);
}

void PendingAudioDeletions::runAll()
{
    std::map<QUuid, Pending> due;
    due.swap(m_pending);
    for (const auto &[id, pending] : due)
        deleteAudio(pending);
}

void PendingAudioDeletions::run(const QUuid &entryId)
{
    const auto found = m_pending.find(entryId);
    if (found == m_pending.end())
        return;
    // Out of the map first: the timer inside it is the one calling.
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    deleteAudio(pending);
}

void PendingAudioDeletions::deleteAudio(const Pending &pending)
{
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
    if (referenced != false) {
        SystemLog::write(QStringLiteral("🔵 ") + tag
            + (referenced ? QStringLiteral("Audio file still belongs to an entry, kept: ")
                          : QStringLiteral("History did not answer whether an entry needs the audio file, kept: "))
            + *pending.audioPath);
        return;
    }
    m_history.deleteAudioFile(*pending.audioPath);
}
