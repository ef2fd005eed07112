#include "file_transcription/FileTranscriptionService.h"

#include "audio/AudioFileError.h"
#include "audio/AudioStorageManager.h"
#include "core/FileLogger.h"
#include "file_transcription/AudioTranscoder.h"
#include "file_transcription/FileTranscriptionError.h"
#include "file_transcription/FileTranscriptionHistory.h"
#include "file_transcription/FileTranscriptionRequest.h"
#include "pipeline/HttpTransport.h"
#include "pipeline/WorkerAPI.h"
#include "platform/Async.h"
#include "platform/CancellationError.h"

#include <QPointer>

#include <cmath>
#include <exception>
#include <new>

struct FileTranscriptionService::Run
{
    CancelToken token;
};

namespace {

// Chunk bounds are media times of 1/600 s, as the conversion counts them.
double onMediaTimescale(double seconds)
{
    return std::round(seconds * 600.0) / 600.0;
}

// The text for the user of a failure; none when the failure is the run's own cancellation.
std::optional<QString> failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const FileTranscriptionService::PlanTooLong &) {
        return FileTranscriptionService::tooLongMessage;
    } catch (const std::bad_alloc &) {
        return AudioTranscoder::TranscodeError::readerSetupFailed().errorDescription();
    } catch (const AudioTranscoder::TranscodeError &failure) {
        return failure.errorDescription();
    } catch (const FileTranscriptionError &failure) {
        return failure.localizedDescription();
    } catch (const AudioFileError &failure) {
        return failure.localizedDescription();
    } catch (const TransportError &failure) {
        return failure.description();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
}

} // namespace

FileTranscriptionService &FileTranscriptionService::shared()
{
    // Lives until the process ends; never destroyed after the application object.
    static FileTranscriptionService *instance = new FileTranscriptionService(
        FileTranscriptionHistory::shared(), WorkerAPI::directURL(FileTranscriptionRequest::endpointPath()));
    return *instance;
}

FileTranscriptionService::FileTranscriptionService(
    FileTranscriptionHistory &history, QUrl transcribeFileURL, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_transcribeFileURL(std::move(transcribeFileURL))
{
}

FileTranscriptionService::~FileTranscriptionService()
{
    stopCurrentRun();
}

void FileTranscriptionService::start(const QUrl &url)
{
    stopCurrentRun();
    setCurrentFileName(url.fileName());
    auto run = std::make_shared<Run>();
    m_currentRun = run;
    QPointer<FileTranscriptionService> self(this);
    Async::spawn(QStringLiteral("file transcription"), [self, url, run]() -> QCoro::Task<> {
        // Cancelled before it began: nothing to undo.
        if (!self || run->token.isCancelled())
            co_return;
        co_await self->runTranscription(url, run);
    });
}

void FileTranscriptionService::cancel()
{
    stopCurrentRun();
    setPhase(Phase::idle());
}

void FileTranscriptionService::reset()
{
    cancel();
    setCurrentFileName(std::nullopt);
}

void FileTranscriptionService::stopCurrentRun()
{
    if (m_currentRun)
        m_currentRun->token.cancel();
    m_currentRun.reset();
}

QCoro::Task<QString> FileTranscriptionService::uploadChunk(
    QString chunkPath, double durationSeconds, CancelToken token) const
{
    // The request takes its own copies: nothing of the service is touched once it is under way.
    return FileTranscriptionRequest::uploadChunk(
        m_transcribeFileURL, model, std::move(chunkPath), durationSeconds, std::move(token));
}

FileTranscriptionService::PlanTooLong::PlanTooLong()
    : std::length_error(tooLongMessage.toStdString())
{
}

QList<FileTranscriptionService::ChunkRange> FileTranscriptionService::chunkPlan(double durationSeconds)
{
    if (!(durationSeconds <= maximumChunks * chunkSeconds))
        throw PlanTooLong();
    const auto count = std::max<qsizetype>(1, static_cast<qsizetype>(std::ceil(durationSeconds / chunkSeconds)));
    QList<ChunkRange> plan;
    plan.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        const double start = static_cast<double>(index) * chunkSeconds;
        plan.append({ start, std::min(chunkSeconds, durationSeconds - start) });
    }
    return plan;
}

QString FileTranscriptionService::joinChunkTexts(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(QLatin1Char(' '));
}

QCoro::Task<> FileTranscriptionService::runTranscription(QUrl url, std::shared_ptr<Run> run)
{
    // The service may go while the run awaits; after every await the run checks
    // that it is still there and still wanted, and only then goes on.
    QPointer<FileTranscriptionService> self(this);
    const auto stillWanted = [&self, &run]() { return self && !run->token.isCancelled(); };
    const QString fileName = url.fileName();
    const auto fail = [&](const std::exception_ptr &error) {
        const std::optional<QString> text = failureText(error);
        if (!text || !stillWanted())
            return;
        FileLogger::shared().log(QStringLiteral("🔴 [FileXcr] Failed ") + fileName + QStringLiteral(": ") + *text);
        setPhase(*run, Phase::failed(*text));
    };

    setPhase(*run, Phase::preparing());
    // Only files on this machine: the page hands over nothing else.
    if (!url.isLocalFile() || !url.host().isEmpty()) {
        setPhase(*run, Phase::failed(noAudioMessage));
        co_return;
    }
    const QString path = url.toLocalFile();

    AudioTranscoder::Length length;
    try {
        // A file whose audio runs past the limit is not measured further: it is too long either way.
        length = co_await AudioTranscoder::loadLength(path, maximumChunks * chunkSeconds, run->token);
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    if (!stillWanted())
        co_return;
    const double duration = length.seconds;
    if (!std::isfinite(duration) || duration <= 0) {
        setPhase(*run, Phase::failed(noAudioMessage));
        co_return;
    }

    // However planning fails, the page leaves "Preparing…" with a message.
    QList<ChunkRange> plan;
    try {
        plan = chunkPlan(duration);
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    const auto count = static_cast<int>(plan.size());
    QStringList texts;
    for (int index = 0; index < count; ++index) {
        if (!stillWanted())
            co_return;
        setPhase(*run, Phase::transcribing(index + 1, count));
        std::optional<AudioTranscoder::TimeRange> range;
        if (count > 1)
            range = AudioTranscoder::TimeRange { onMediaTimescale(plan[index].startSeconds),
                onMediaTimescale(plan[index].durationSeconds) };

        AudioTranscoder::Result chunk;
        try {
            // One chunk is the whole file, whose length is known by now; the
            // measuring also found whether a later chunk can be found by a
            // seek. A cancel stops the conversion where it stands, so that
            // neither Cancel nor a quit waits for the rest of a long chunk.
            chunk = co_await AudioTranscoder::transcode(path, range, length, run->token);
        } catch (...) {
            fail(std::current_exception());
            co_return;
        }
        // A run cancelled just as its conversion ended drops the file.
        if (!stillWanted()) {
            AudioStorageManager::deleteRecording(chunk.url);
            co_return;
        }

        QString text;
        std::exception_ptr uploadError;
        try {
            text = co_await uploadChunk(chunk.url, chunk.durationSeconds, run->token);
        } catch (...) {
            uploadError = std::current_exception();
        }
        AudioStorageManager::deleteRecording(chunk.url);
        if (uploadError) {
            fail(uploadError);
            co_return;
        }
        // A reply that arrives after a cancel counts for nothing.
        if (!stillWanted())
            co_return;
        texts.append(text);
    }

    const QString joined = joinChunkTexts(texts);
    m_history.add(fileName, joined, duration);
    setPhase(*run, Phase::done(joined));
    FileLogger::shared().log(
        QStringLiteral("🟢 [FileXcr] Completed ") + fileName + QStringLiteral(" in %1 chunk(s)").arg(count));
}

void FileTranscriptionService::setPhase(const Run &run, Phase phase)
{
    if (m_currentRun.get() != &run)
        return;
    setPhase(std::move(phase));
}

void FileTranscriptionService::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void FileTranscriptionService::setCurrentFileName(std::optional<QString> name)
{
    if (name == m_currentFileName)
        return;
    m_currentFileName = std::move(name);
    Q_EMIT currentFileNameChanged();
}
