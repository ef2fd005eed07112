#pragma once

#include "history/TranscriptionEntry.h"
#include "platform/ClockTimer.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>

class HistoryService;
class ToastManager;

// The audio files of entries deleted with an undo: each file stays for a
// while after its entry left the history, so that an undo gives the entry
// back whole, and is removed when its time comes or when the program quits.
// It outlives the pages that delete, so an undo pressed after the page is gone
// still finds its entry. Each deleted entry has its own pending deletion: an
// undo cancels only its own, and a later deletion never drops an earlier one.
// Every pending file is also noted in the user's defaults, so that one whose
// time never came (a crash, a kill, a power cut) is removed at the next start.
// Main thread only; timing runs on the platform clock.
class PendingAudioDeletions final : public QObject
{
    Q_OBJECT

public:
    static PendingAudioDeletions &shared(); // over HistoryService::shared()

    static QString defaultsKey() { return QStringLiteral("audioDeletionsAfterUndo"); }
    // At start, before anything is deleted with an undo: removes each noted
    // file whose deletion an ended process left pending, unless an entry
    // holds it again. What the history cannot answer for stays noted.
    static void runNoted(HistoryService &history);
    // What the pages say when an undo could not store its entry again.
    static QString notRestoredText()
    {
        return QStringLiteral("Couldn't restore the transcription — the history file could not be written");
    }

    explicit PendingAudioDeletions(HistoryService &history, QObject *parent = nullptr);
    ~PendingAudioDeletions() override;

    // Removes `entry`'s audio file `delaySeconds` from now. `logTag` names the
    // page in the log lines ("History", "Home"). A deletion already pending
    // for the same entry is replaced.
    void schedule(const TranscriptionEntry &entry, double delaySeconds, const QString &logTag);
    // After `entry` left the history: keeps its audio for `audioDelaySeconds`
    // and shows a "Transcription deleted" toast whose undo, for `undoSeconds`,
    // gives the entry back. The undo holds only the entry and this object,
    // never the page that deleted. `scheduledLine` and `restoredLine` are the
    // page's own log lines.
    struct Undo
    {
        double audioDelaySeconds = 0;
        double undoSeconds = 0;
        QString logTag;
        QString scheduledLine;
        QString restoredLine;
    };
    void offerUndo(const TranscriptionEntry &entry, ToastManager &toasts, const Undo &undo);
    // Deletes the entry with `entryId` as it is stored now (its audio kept for
    // the undo) and offers the undo. False when there was no row to delete.
    bool deleteWithUndo(const QUuid &entryId, ToastManager &toasts, const Undo &undo);
    // Stores the entry again as it was, without counting it in the running
    // totals a second time, and then cancels its pending deletion. False when
    // the entry could not be stored: its deletion then goes ahead.
    bool restore(const TranscriptionEntry &entry);
    // Runs every pending deletion now (the program is quitting).
    void runAll();

    bool isPending(const QUuid &entryId) const { return m_pending.contains(entryId); }
    int pendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    struct Pending
    {
        std::optional<QString> audioPath;
        QString logTag;
        std::unique_ptr<ClockTimer> timer;
    };

    void run(const QUuid &entryId);
    void deleteAudio(const QUuid &entryId, const Pending &pending);

    HistoryService &m_history;
    std::map<QUuid, Pending> m_pending;
};
