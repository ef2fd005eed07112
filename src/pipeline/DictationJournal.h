#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class HistoryService;

// The files of the dictations under way, noted in the user's defaults while
// each runs, so that a dictation cut short by a kill, a crash or a power cut
// is not left on disk referenced by nothing. A dictation that ends in any
// way (delivered, saved as failed, cancelled, discarded) takes its note away;
// what is still noted at the next launch was interrupted. Each note names the
// id its dictation's entry is stored under, so a dictation whose row is
// stored is never recovered again, and carries the text of one that was
// transcribed but could not be stored. Files that the history drops on
// purpose (deleted entries, the count limit) were never noted, so they are
// never brought back. Main thread only.
class DictationJournal final
{
public:
    static QString defaultsKey() { return QStringLiteral("dictationFilesInProgress"); }

    // One dictation's files; its note goes with it unless kept.
    class Tracker
    {
    public:
        Tracker() = default;
        // `entryId`: the id the dictation's entry is stored under.
        explicit Tracker(const QUuid &entryId)
            : m_entryId(entryId)
        {
        }
        ~Tracker();
        Tracker(const Tracker &) = delete;
        Tracker &operator=(const Tracker &) = delete;

        void track(const QString &path) { track(QStringList { path }); }
        // Notes several files in one write: each write waits for the disk.
        void track(const QStringList &paths);
        // The dictation's audio could not be handed to the history: it stays
        // noted, for the next launch to recover; with the text it was
        // transcribed to, when it was.
        void keep(const std::optional<QString> &text = std::nullopt);

    private:
        QUuid m_entryId;
        QStringList m_paths;
        bool m_kept = false;
    };

    static QStringList notedFiles();
    // The user deleted the entry: the notes of its dictation go, and with
    // them the files that no entry holds. False when the notes could not be
    // taken off (the settings file refused the write): the next launch would
    // still take the entry's files for an interrupted dictation.
    [[nodiscard]] static bool discard(const QUuid &entryId, HistoryService &history);

    // At launch, before any dictation: each interrupted dictation whose audio
    // is still there and whose entry is not in the history becomes an entry
    // with its audio (a recording is first converted to the upload format, as
    // a finished one would have been): a successful one with its text when it
    // had been transcribed, else a failed one the user can retry. A noted
    // text whose failed entry is still stored completes that entry. Returns
    // how many entries were made or completed; only those are announced. The
    // notes of the dictations dealt with go, and no file is left that
    // neither a note nor an entry holds, but one that nothing can read and
    // that may hold more of its dictation than the entry's audio: it stays
    // on the disk, and the log names it. The entry holds a file that
    // decodes when there is one.
    static QCoro::Task<int> recover(HistoryService &history);

    // The error text of a recovered entry.
    static QString interruptedMessage()
    {
        return QStringLiteral("Zembra stopped before this dictation was transcribed");
    }

    DictationJournal() = delete;
};
