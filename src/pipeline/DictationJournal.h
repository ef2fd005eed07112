#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class HistoryService;

// The files of the dictations under way, noted in the user's defaults while
// each runs, so that a dictation cut short by a kill, a crash or a power cut
// is not left on disk referenced by nothing. A dictation that ends in any
// way (delivered, saved as failed, cancelled, discarded) takes its note away;
// what is still noted at the next launch was interrupted. Files that the
// history drops on purpose (deleted entries, the count limit) were never
// noted, so they are never brought back. Main thread only.
class DictationJournal final
{
public:
    static QString defaultsKey() { return QStringLiteral("dictationFilesInProgress"); }

    // One dictation's files; its note goes with it unless kept.
    class Tracker
    {
    public:
        Tracker() = default;
        ~Tracker();
        Tracker(const Tracker &) = delete;
        Tracker &operator=(const Tracker &) = delete;

        void track(const QString &path) { track(QStringList { path }); }
        // Notes several files in one write: each write waits for the disk.
        void track(const QStringList &paths);
        // The dictation's audio could not be handed to the history: it stays
        // noted, for the next launch to recover.
        void keep() { m_kept = true; }

    private:
        QStringList m_paths;
        bool m_kept = false;
    };

    static QStringList notedFiles();

    // At launch, before any dictation: each interrupted dictation whose audio
    // is still there and not in the history becomes a failed entry with its
    // audio (a recording is first converted to the upload format, as a
    // finished one would have been), which the user can retry. Returns how
    // many entries were made; the notes of the dictations dealt with go.
    static QCoro::Task<int> recover(HistoryService &history);

    // The error text of a recovered entry.
    static QString interruptedMessage()
    {
        return QStringLiteral("Zembra stopped before this dictation was transcribed");
    }

    DictationJournal() = delete;
};
