#include "pipeline/RetryAwareDeletion.h"

#include "history/HistoryService.h"
#include "ui/ToastManager.h"

#include <QPointer>

namespace RetryAwareDeletion {

RecordingOrchestrator::JointDeletion deleteWithUndo(RecordingOrchestrator &orchestrator,
    PendingAudioDeletions &deletions, ToastManager &toasts, const QUuid &entryId,
    const PendingAudioDeletions::Undo &undo)
{
    return orchestrator.deleteWithRetries(
        { entryId },
        // The page may be gone by the time the retry on the wire has ended.
        [deletions = QPointer<PendingAudioDeletions>(&deletions), toasts = QPointer<ToastManager>(&toasts), undo](
            const QUuid &id) { return deletions && toasts && deletions->deleteWithUndo(id, *toasts, undo); },
        [&](const QSet<QUuid> &waiting, const std::function<bool()> &noted) {
            if (waiting.contains(entryId))
                return noted();
            // Nothing to note: the row goes now, its retry right after.
            return noted() && deletions.deleteWithUndo(entryId, toasts, undo);
        });
}

void reportRefusal(
    RecordingOrchestrator::JointDeletion outcome, HistoryService &history, ToastManager &toasts, const QUuid &entryId)
{
    switch (outcome) {
    case RecordingOrchestrator::JointDeletion::notNoted:
        toasts.showError(RecordingOrchestrator::unnotedDeletionText());
        return;
    case RecordingOrchestrator::JointDeletion::notWritten:
        // A row that was gone already is no refusal.
        if (history.containsEntry(entryId) != false)
            toasts.showError(HistoryService::notDeletedText());
        return;
    case RecordingOrchestrator::JointDeletion::done:
        return;
    }
}

} // namespace RetryAwareDeletion
