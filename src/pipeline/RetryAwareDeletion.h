#pragma once

#include "history/PendingAudioDeletions.h"
#include "pipeline/RecordingOrchestrator.h"

#include <QUuid>

class HistoryService;
class ToastManager;

// The deletion of one entry that a page makes while the entry is retried, in
// the order Clear All keeps: the history (or, for a retry with its audio on
// the wire, the note that makes the deletion wait for it) is written first,
// and only once that is done does the retry end or stop sending. A write
// either file refuses changes nothing: the row stays, and so does its retry.
namespace RetryAwareDeletion {

// Deletes the entry now, its audio kept for the undo `deletions` offers, or,
// when its retry has the audio on the wire, once that retry has stored its
// outcome (the undo is offered then).
RecordingOrchestrator::JointDeletion deleteWithUndo(RecordingOrchestrator &orchestrator,
    PendingAudioDeletions &deletions, ToastManager &toasts, const QUuid &entryId,
    const PendingAudioDeletions::Undo &undo);

// Tells the user that the deletion of the entry did not happen, when it did
// not and the entry is still stored.
void reportRefusal(
    RecordingOrchestrator::JointDeletion outcome, HistoryService &history, ToastManager &toasts, const QUuid &entryId);

} // namespace RetryAwareDeletion
