#pragma once

#include "platform/CancelToken.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

class FileTranscriptionHistory;

// Transcribes one audio or video file at a time, of any length: measures it,
// converts and uploads it in chunks of at most 30 minutes one after another,
// joins their texts and adds the result to the recent list. The page follows
// `phase` and `currentFileName`. Main thread only.
class FileTranscriptionService final : public QObject
{
    Q_OBJECT

public:
    class Phase
    {
    public:
        enum class Kind { transcribing, done, failed, idle, preparing };

        static Phase transcribing(int chunk, int of) { return Phase(Kind::transcribing, chunk, of, {}); }
        static Phase done(const QString &text) { return Phase(Kind::done, 0, 0, text); }
        static Phase failed(const QString &message) { return Phase(Kind::failed, 0, 0, message); }
        static Phase idle() { return Phase(Kind::idle, 0, 0, {}); }
        static Phase preparing() { return Phase(Kind::preparing, 0, 0, {}); }

        Kind kind() const { return m_kind; }
        // Counted from 1; 0 unless transcribing.
        int chunk() const { return m_chunk; }
        int of() const { return m_of; }
        // The joined text of `done`; empty otherwise.
        QString text() const { return m_kind == Kind::done ? m_text : QString(); }
        // The user's text of `failed`; empty otherwise.
        QString message() const { return m_kind == Kind::failed ? m_text : QString(); }

        friend bool operator==(const Phase &a, const Phase &b) = default;

    private:
        Phase(Kind kind, int chunk, int of, QString text)
            : m_kind(kind)
            , m_chunk(chunk)
            , m_of(of)
            , m_text(std::move(text))
        {
        }
        Kind m_kind;
        int m_chunk;
        int m_of;
        QString m_text;
    };

    // One chunk of a file: where it starts and how long it is, in seconds.
    struct ChunkRange
    {
        double startSeconds = 0;
        double durationSeconds = 0;
        friend bool operator==(const ChunkRange &a, const ChunkRange &b) = default;
    };

    // A plan of more than `maximumChunks` chunks: the file is too long to send.
    class PlanTooLong final : public std::length_error
    {
    public:
        PlanTooLong();
    };

    static constexpr double chunkSeconds = 1800;
    // 500 hours: far beyond any recording a person transcribes, far below
    // what would strain the plan or the relay.
    static constexpr int maximumChunks = 1000;
    static inline const QString model = QStringLiteral("whisper-large-v3-turbo");
    static inline const QString noAudioMessage = QStringLiteral("That file doesn't contain any audio to transcribe.");
    static inline const QString tooLongMessage
        = QStringLiteral("That file is too long to transcribe: the limit is 500 hours.");

    // The program's service, created on first use; it posts to the relay's direct route.
    static FileTranscriptionService &shared();

    // Posts every chunk to `transcribeFileURL` and adds results to `history`.
    FileTranscriptionService(FileTranscriptionHistory &history, QUrl transcribeFileURL, QObject *parent = nullptr);
    ~FileTranscriptionService() override;

    Phase phase() const { return m_phase; }
    std::optional<QString> currentFileName() const { return m_currentFileName; }
    QUrl transcribeFileURL() const { return m_transcribeFileURL; }

    // Cancels an earlier run and starts one for the local file `url` on a later
    // turn of the event loop; the phase changes once it runs.
    void start(const QUrl &url);
    // Stops the run: the phase is idle at once and the run ends without a trace.
    void cancel();
    // cancel(), and forgets the file name.
    void reset();

    // Posts one converted chunk to `transcribeFileURL` with `model` and returns
    // its text (FileTranscriptionRequest::uploadChunk). Main thread.
    QCoro::Task<QString> uploadChunk(QString chunkPath, double durationSeconds, CancelToken token = {}) const;

    // The chunks of a file of `durationSeconds` (finite, above zero): 1800 s each
    // but the last, which holds the rest. Throws PlanTooLong past `maximumChunks`
    // chunks (and for a length that is no number).
    static QList<ChunkRange> chunkPlan(double durationSeconds);
    // Each text trimmed of white space and line breaks, the empty ones dropped,
    // the rest joined with one space.
    static QString joinChunkTexts(const QStringList &texts);

Q_SIGNALS:
    void phaseChanged();
    void currentFileNameChanged();

private:
    struct Run;

    QCoro::Task<> runTranscription(QUrl url, std::shared_ptr<Run> run);
    // Only the current run moves the phase: a cancelled or superseded run ends silently.
    void setPhase(const Run &run, Phase phase);
    void setPhase(Phase phase);
    void setCurrentFileName(std::optional<QString> name);
    void stopCurrentRun();

    FileTranscriptionHistory &m_history;
    const QUrl m_transcribeFileURL;
    Phase m_phase = Phase::idle();
    std::optional<QString> m_currentFileName;
    std::shared_ptr<Run> m_currentRun;
};
