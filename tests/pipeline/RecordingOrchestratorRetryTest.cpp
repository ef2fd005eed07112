// Retrying a failed dictation from its kept audio.

#include "audio/AudioFileDecoder.h"
#include "audio/AudioRecordingService.h"
#include "pipeline/DictationJournal.h"
#include "pipeline/OrchestratorFixture.h"
#include "support/FileSizeLimit.h"
#include "support/HeldDatabaseLock.h"
#include "support/SettingsFileScope.h"
#include "support/StartedTask.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSemaphore>

#include <sys/stat.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

class OrchestratorRetryTest : public OrchestratorFixture
{
protected:
    void SetUp() override
    {
        OrchestratorFixture::SetUp();
        build();
        audioPath = folder.filePath(QStringLiteral("kept.m4a"));
        QFile file(audioPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
    }

    void retry(const TranscriptionEntry &entry)
    {
        auto task = runTask<bool>([this, entry]() -> QCoro::Task<bool> {
            QCoro::Task<void> retrying = orchestrator().retryTranscription(entry);
            co_await std::move(retrying);
            co_return true;
        });
        ASSERT_TRUE(task->finished);
        task->rethrow();
    }

    // A retry of `entry` whose request the speech service holds: it runs on
    // until the test lets the speech service answer. None when it sent nothing.
    std::shared_ptr<StartedTask<bool>> startHeldRetry(const TranscriptionEntry &entry)
    {
        speech->hold = true;
        const qsizetype call = speech->calls.size();
        auto task = startTask<bool>([this, entry]() -> QCoro::Task<bool> {
            co_await orchestrator().retryTranscription(entry);
            co_return true;
        });
        if (!waitUntil([&]() { return speech->calls.size() == call + 1; }))
            return nullptr;
        return task;
    }

    TranscriptionEntry stored(const TranscriptionEntry &entry) { return *history->getEntry(entry.id()); }

    // A failed entry that holds `upload`, stored with `bytes` of it beside the
    // whole `recording`, both noted for the dictation as a power cut leaves
    // them: the upload's name reached the disk, perhaps not all its data; or,
    // without `bytes`, not even its name.
    TranscriptionEntry storeEntryWithUploadNotWhole(
        const QString &recording, const QString &upload, const std::optional<QByteArray> &bytes)
    {
        if (bytes) {
            QFile file(upload);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*bytes);
            file.close();
        }
        const TranscriptionEntry entry({
            .text = QString(),
            .audioFileURL = upload,
            .status = TranscriptionStatus::failed,
            .errorMessage = QStringLiteral("The server is busy"),
        });
        EXPECT_TRUE(history->save(entry));
        const QString id = entry.id().toString(QUuid::WithoutBraces);
        platform.defaults().setValue(DictationJournal::defaultsKey(),
            QJsonArray { QJsonObject { { QStringLiteral("path"), recording }, { QStringLiteral("entryId"), id } },
                QJsonObject { { QStringLiteral("path"), upload }, { QStringLiteral("entryId"), id } } });
        return entry;
    }

    // The bytes of the upload made from `seconds` of tone recorded as `name`;
    // neither file is left.
    QByteArray uploadOfTone(const QString &name, double seconds)
    {
        const QString scratch = folder.filePath(name);
        EXPECT_TRUE(writeToneRecording(scratch, seconds));
        QFile file(AudioRecordingService::convertToUploadFormat(scratch));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        file.remove();
        return bytes;
    }

    // The frames of a recovered entry's audio at 16 kHz; a failure to read it fails the test.
    // Tells a file from another made in its place under the same name.
    static ino_t fileNumber(const QString &path)
    {
        struct stat status
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }

    static qint64 recoveredFrames(const QString &path)
    {
        qint64 frames = 0;
        try {
            AudioFileDecoder(path, 16000).run([&frames](const float *, int count) { frames += count; });
        } catch (const AudioFileDecoder::Failure &failure) {
            ADD_FAILURE() << "the recovered audio cannot be read: " << failure.detail().toStdString();
        }
        return frames;
    }

    // A failed entry over freshly written audio, its retry held at the upload
    // and a deletion of the entry waiting for that retry. No task when the
    // retry sent nothing or the deletion could not wait.
    struct HeldRetryWithDeletion
    {
        TranscriptionEntry entry;
        std::shared_ptr<StartedTask<bool>> task;
        int call = -1; // the held request
    };
    HeldRetryWithDeletion heldRetryWithDeletionWaiting()
    {
        HeldRetryWithDeletion held { failedEntry(audioPath), nullptr };
        QFile file(audioPath);
        if (!file.open(QIODevice::WriteOnly) || file.write("audio") != 5)
            return held;
        file.close();
        held.task = startHeldRetry(held.entry);
        held.call = static_cast<int>(speech->calls.size()) - 1;
        if (held.task && !orchestrator().deleteAfterRetry(held.entry.id(), [this, id = held.entry.id()]() {
                return history->deleteEntry(id, true);
            }))
            held.task = nullptr;
        return held;
    }

    QString audioPath;
};

} // namespace

TEST_F(OrchestratorRetryTest, SuccessTurnsTheEntryIntoASuccessAndDeletesTheAudio)
{
    speech->text = QStringLiteral("twelve chars");
    const TranscriptionEntry entry = failedEntry(audioPath);
    retry(entry);

    const TranscriptionEntry after = stored(entry);
    EXPECT_EQ(after.status(), TranscriptionStatus::success);
    EXPECT_EQ(after.text(), QStringLiteral("twelve chars"));
    EXPECT_EQ(after.wordCount(), 2);
    EXPECT_EQ(after.audioFileURL(), std::nullopt);
    EXPECT_EQ(after.errorMessage(), std::nullopt);
    EXPECT_EQ(after.targetApp(), QStringLiteral("Editor"));
    EXPECT_EQ(after.duration(), 2.5);
    EXPECT_EQ(after.timestamp(), entry.timestamp());
    EXPECT_FALSE(QFileInfo::exists(audioPath));
    EXPECT_EQ(speech->calls, QStringList { audioPath });
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, false }));
    EXPECT_FALSE(state->isTranscribing());
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Retry Successful"));
    EXPECT_EQ(notifications().posted().first().body, QStringLiteral("twelve chars..."));
    EXPECT_TRUE(log.contains(QStringLiteral("🗑️ Audio file deleted after successful retry")));
}

TEST_F(OrchestratorRetryTest, LongTextIsCutAtFiftyCharacters)
{
    speech->text = QString(60, QLatin1Char('a'));
    retry(failedEntry(audioPath));
    EXPECT_EQ(notifications().posted().first().body, QString(50, QLatin1Char('a')) + QStringLiteral("..."));
}

TEST_F(OrchestratorRetryTest, FailureKeepsTheAudioForAnotherRetry)
{
    speech->error = std::make_exception_ptr(std::runtime_error("still down"));
    const TranscriptionEntry entry = failedEntry(audioPath);
    retry(entry);

    TranscriptionEntry after = stored(entry);
    EXPECT_EQ(after.status(), TranscriptionStatus::failed);
    EXPECT_EQ(after.text(), QString());
    EXPECT_EQ(after.errorMessage(), QStringLiteral("still down"));
    EXPECT_EQ(after.audioFileURL(), audioPath);
    EXPECT_TRUE(QFileInfo::exists(audioPath));
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Retry Failed"));
    EXPECT_EQ(notifications().posted().first().body, QStringLiteral("still down"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 Retry failed: still down")));

    speech->error = nullptr;
    retry(after);
    EXPECT_EQ(stored(entry).status(), TranscriptionStatus::success);
}

TEST_F(OrchestratorRetryTest, BlockedRetriesExplainAndReport)
{
    struct Case
    {
        const char *name;
        TranscriptionEntry entry;
        QString title;
        QString body;
        QString reason;
        QVariantMap extras;
    };
    TranscriptionEntry success({ .text = QStringLiteral("done"), .status = TranscriptionStatus::success });
    TranscriptionEntry pending({ .status = TranscriptionStatus::pending });
    TranscriptionEntry noPath({ .status = TranscriptionStatus::failed });
    TranscriptionEntry noPathWithError(
        { .status = TranscriptionStatus::failed, .errorMessage = QStringLiteral("The server is busy") });
    TranscriptionEntry gone(
        { .audioFileURL = folder.filePath(QStringLiteral("gone.m4a")), .status = TranscriptionStatus::failed });
    const auto id = [](const TranscriptionEntry &entry) { return entry.id().toString(QUuid::WithoutBraces); };
    const QList<Case> cases {
        { "success", success, QStringLiteral("Can't Retry"),
            QStringLiteral("This transcription isn't in a retryable state."), QStringLiteral("retry_blocked_status"),
            { { QStringLiteral("entry_status"), QStringLiteral("success") },
                { QStringLiteral("entry_id"), id(success) } } },
        { "pending", pending, QStringLiteral("Can't Retry"),
            QStringLiteral("This transcription isn't in a retryable state."), QStringLiteral("retry_blocked_status"),
            { { QStringLiteral("entry_status"), QStringLiteral("pending") },
                { QStringLiteral("entry_id"), id(pending) } } },
        { "no path", noPath, QStringLiteral("Can't Retry"),
            QStringLiteral(
                "Audio for this transcription wasn't saved, so we can't retry it. Sorry — try dictating again."),
            QStringLiteral("retry_blocked_no_url"),
            { { QStringLiteral("entry_id"), id(noPath) },
                { QStringLiteral("original_error"), QStringLiteral("nil") } } },
        { "no path, with an error", noPathWithError, QStringLiteral("Can't Retry"),
            QStringLiteral(
                "Audio for this transcription wasn't saved, so we can't retry it. Sorry — try dictating again."),
            QStringLiteral("retry_blocked_no_url"),
            { { QStringLiteral("entry_id"), id(noPathWithError) },
                { QStringLiteral("original_error"), QStringLiteral("The server is busy") } } },
        { "file gone", gone, QStringLiteral("Retry Failed"),
            QStringLiteral("The saved audio file is gone (it may have been deleted). Sorry — try dictating again."),
            QStringLiteral("retry_blocked_file_missing"),
            { { QStringLiteral("entry_id"), id(gone) }, { QStringLiteral("audio_path"), *gone.audioFileURL() } } },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        notifications().clear();
        reporter().clearEvents();
        // Stored, as every entry a page offers: one no longer stored is not retried at all.
        ASSERT_TRUE(history->save(one.entry));
        retry(one.entry);
        ASSERT_EQ(notifications().posted().size(), 1);
        EXPECT_EQ(notifications().posted().first().title, one.title);
        EXPECT_EQ(notifications().posted().first().body, one.body);
        ASSERT_EQ(reporter().events().size(), 1);
        EXPECT_EQ(reporter().events().first().tags.value(QStringLiteral("reason")), one.reason);
        EXPECT_EQ(reporter().events().first().contexts.value(QStringLiteral("extra")), one.extras);
    }
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_TRUE(transcribingStateChanges().isEmpty());
}

TEST_F(OrchestratorRetryTest, RetryDuringARecordingLeavesItsIndicatorUp)
{
    startRecording();
    ASSERT_TRUE(indicatorShown());
    retry(failedEntry(audioPath));
    EXPECT_TRUE(indicatorShown());
    EXPECT_TRUE(orchestrator().isRecording());
}

TEST_F(OrchestratorRetryTest, ARetryIsNotStoppedByTheCancelOfAnEarlierDictation)
{
    // A dictation's upload is cancelled with the cancel key...
    speech->hold = true;
    recordAndStopUntilCall(0);
    orchestrator().cancelTranscription();
    orchestrator().cancelTranscription();
    ASSERT_TRUE(waitUntil([this]() { return speech->cancelledCalls == QList<int> { 0 }; }));

    // ...and a retry afterwards runs on a token of its own.
    const TranscriptionEntry entry = failedEntry(audioPath);
    auto task = startTask<bool>([this, entry]() -> QCoro::Task<bool> {
        QCoro::Task<void> retrying = orchestrator().retryTranscription(entry);
        co_await std::move(retrying);
        co_return true;
    });
    ASSERT_TRUE(waitUntil([this]() { return speech->calls.size() == 2; }));
    speech->release(1);
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    EXPECT_EQ(speech->cancelledCalls, QList<int> { 0 });
    EXPECT_EQ(stored(entry).status(), TranscriptionStatus::success);
}

TEST_F(OrchestratorRetryTest, ASecondRetryOfTheSameEntryWhileTheFirstRunsIsRefused)
{
    const TranscriptionEntry entry = failedEntry(audioPath);
    const TranscriptionEntry other = failedEntry(folder.filePath(QStringLiteral("other.m4a")));
    speech->hold = true;
    QList<bool> changes;
    QObject context;
    QObject::connect(&orchestrator(), &RecordingOrchestrator::retryingEntriesChanged, &context,
        [&]() { changes.append(orchestrator().isRetrying(entry.id())); });
    auto first = startTask<bool>([this, entry]() -> QCoro::Task<bool> {
        co_await orchestrator().retryTranscription(entry);
        co_return true;
    });
    ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == 1; }));
    EXPECT_TRUE(orchestrator().isRetrying(entry.id()));
    EXPECT_FALSE(orchestrator().isRetrying(other.id()));

    auto second = runTask<bool>([this, entry]() -> QCoro::Task<bool> {
        co_await orchestrator().retryTranscription(entry);
        co_return true;
    });
    ASSERT_TRUE(second->finished) << "refused at once";
    EXPECT_EQ(speech->calls.size(), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("🟡 Retry already running for entry: ") + entry.id().toString(QUuid::WithoutBraces)));

    speech->text = QStringLiteral("first answer");
    speech->release(0);
    ASSERT_TRUE(waitUntil([&]() { return first->finished; }));
    EXPECT_FALSE(orchestrator().isRetrying(entry.id()));
    EXPECT_EQ(changes, (QList<bool> { true, false }));
    EXPECT_EQ(stored(entry).text(), QStringLiteral("first answer"));
    EXPECT_EQ(stored(entry).status(), TranscriptionStatus::success);
}

// Two retries show the transcribing state, and the first ends, in each way a
// retry ends, while the slower one is still on the wire: the state stays
// with that one, and ends with it.
TEST_F(OrchestratorRetryTest, ARetryThatEndsLeavesTheTranscribingStateToAnotherThatStillRuns)
{
    enum class End { text, failure, deletedThenAnswered, stoppedByItsDeletion, quitWhileItRan };
    const std::pair<const char *, End> ways[] = {
        { "with its text", End::text },
        { "with a failure", End::failure },
        { "deleted while out, then answered", End::deletedThenAnswered },
        { "deleted while out, then failed: stopped", End::stoppedByItsDeletion },
        { "deleted and the program quits meanwhile", End::quitWhileItRan },
    };
    const auto down = std::make_exception_ptr(std::runtime_error("still down"));
    for (const auto &[name, end] : ways) {
        SCOPED_TRACE(name);
        const TranscriptionEntry first = failedEntry(audioFile(QStringLiteral("first.m4a")));
        const TranscriptionEntry slower = failedEntry(audioFile(QStringLiteral("slower.m4a")));
        const int firstCall = static_cast<int>(speech->calls.size());
        auto firstTask = startHeldRetry(first);
        ASSERT_TRUE(firstTask) << "the first retry sent nothing";
        auto slowerTask = startHeldRetry(slower);
        ASSERT_TRUE(slowerTask) << "the slower retry sent nothing";
        const qsizetype changes = transcribingStateChanges().size();
        ASSERT_TRUE(state->isTranscribing());

        if (end != End::text && end != End::failure) {
            ASSERT_TRUE(orchestrator().deleteAfterRetry(
                first.id(), [this, id = first.id()]() { return history->deleteEntry(id, true); }));
            if (end == End::quitWhileItRan)
                orchestrator().runDeletionsAfterRetry();
        }
        const bool fails = end == End::failure || end == End::stoppedByItsDeletion;
        speech->release(firstCall, fails ? down : nullptr);
        ASSERT_TRUE(waitUntil([&]() { return firstTask->finished; }));
        EXPECT_TRUE(state->isTranscribing()) << "the slower retry is still on the wire";
        EXPECT_EQ(transcribingStateChanges().size(), changes);

        speech->release(firstCall + 1);
        ASSERT_TRUE(waitUntil([&]() { return slowerTask->finished; }));
        EXPECT_FALSE(state->isTranscribing());
        EXPECT_EQ(transcribingStateChanges().mid(changes), QList<bool> { false });
        EXPECT_EQ(stored(slower).status(), TranscriptionStatus::success);
        speech->hold = false;
        history->deleteAll();
    }
}

// A dictation transcribed beside a retry ends first: the retry keeps the
// transcribing state until it ends too.
TEST_F(OrchestratorRetryTest, ADictationThatEndsLeavesTheTranscribingStateToARetryThatStillRuns)
{
    const TranscriptionEntry entry = failedEntry(audioPath);
    auto retryTask = startHeldRetry(entry);
    ASSERT_TRUE(retryTask) << "the retry sent nothing";
    ASSERT_NO_FATAL_FAILURE(recordAndStopUntilCall(1));
    const qsizetype changes = transcribingStateChanges().size();
    speech->release(1);
    ASSERT_TRUE(waitUntil([this]() { return insertion->inserted.size() == 1; }));
    ASSERT_TRUE(waitUntil([this]() { return !orchestrator().isProcessingTranscription(); }));
    EXPECT_TRUE(state->isTranscribing()) << "the retry is still on the wire";
    EXPECT_EQ(transcribingStateChanges().size(), changes);

    speech->release(0);
    ASSERT_TRUE(waitUntil([&]() { return retryTask->finished; }));
    EXPECT_FALSE(state->isTranscribing());
    EXPECT_EQ(transcribingStateChanges().mid(changes), QList<bool> { false });
}

// The pages' Retry: the entry counts as retrying from the press on, and the
// retry itself runs a turn later; a deletion in the same turn ends it there,
// before anything is sent, and goes at once.
TEST_F(OrchestratorRetryTest, ARetryCountsAsRunningFromTheMomentItIsAskedFor)
{
    const TranscriptionEntry deleted = failedEntry(audioPath);
    const QString otherAudio = folder.filePath(QStringLiteral("other.m4a"));
    QFile file(otherAudio);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    const TranscriptionEntry kept = failedEntry(otherAudio);
    QList<QUuid> ended;
    const auto onEnd = [&ended](const QUuid &id) { return [&ended, id]() { ended.append(id); }; };

    ASSERT_TRUE(orchestrator().startRetry(deleted, onEnd(deleted.id())));
    ASSERT_TRUE(orchestrator().startRetry(kept, onEnd(kept.id())));
    EXPECT_TRUE(orchestrator().isRetrying(deleted.id()));
    EXPECT_EQ(orchestrator().retryingEntries(), (QSet<QUuid> { deleted.id(), kept.id() }));
    EXPECT_FALSE(orchestrator().startRetry(deleted, onEnd(deleted.id()))) << "asked for once";
    EXPECT_TRUE(speech->calls.isEmpty()) << "sent on a later turn";
    std::optional<bool> retryingAtDeletion;
    ASSERT_TRUE(orchestrator().deleteAfterRetry(deleted.id(), [&]() {
        retryingAtDeletion = orchestrator().isRetrying(deleted.id());
        return history->deleteEntry(deleted.id(), true);
    }));
    EXPECT_EQ(retryingAtDeletion, false) << "deleted once its retry had ended";
    EXPECT_FALSE(history->getEntry(deleted.id())) << "the deletion waited for the retry";
    EXPECT_FALSE(orchestrator().isRetrying(deleted.id()));
    EXPECT_TRUE(orchestrator().isRetrying(kept.id()));

    ASSERT_TRUE(waitUntil([&]() { return ended.size() == 2; }));
    EXPECT_FALSE(QFileInfo::exists(audioPath));
    EXPECT_EQ(speech->calls, QStringList { otherAudio }) << "only the dictation still there is sent";
    EXPECT_EQ(stored(kept).status(), TranscriptionStatus::success);
    EXPECT_EQ(notifications().titles(), QStringList { QStringLiteral("Retry Successful") });
    EXPECT_TRUE(orchestrator().retryingEntries().isEmpty());
    EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
}

// The user deleted the entry before its retry sent anything: nothing of it is
// sent, stored or announced.
TEST_F(OrchestratorRetryTest, ARetryWhoseEntryIsGoneBeforeItsUploadSendsNothing)
{
    struct ConversionGate
    {
        QSemaphore proceed;
        std::atomic<bool> started = false;
    };
    const auto gate = std::make_shared<ConversionGate>();
    dependencies.convertKeptRecording = [gate](const QString &recording) {
        gate->started = true;
        gate->proceed.acquire();
        return AudioRecordingService::convertToUploadFormat(recording);
    };
    build();
    // However the test ends, the conversion thread is let go.
    const std::shared_ptr<void> letGo(nullptr, [gate](void *) { gate->proceed.release(); });

    struct Case
    {
        const char *name;
        bool duringConversion; // else deleted on another page before the retry started
    };
    for (const Case &one : { Case { "deleted before the retry started", false },
             Case { "deleted while its recording was being converted", true } }) {
        SCOPED_TRACE(one.name);
        notifications().clear();
        insertion->fallback.reset();
        log.clear();
        const QString audio = folder.filePath(
            one.duringConversion ? QStringLiteral("halrec_1797000000.0.wav") : QStringLiteral("kept.m4a"));
        if (one.duringConversion) {
            ASSERT_TRUE(writeToneRecording(audio, 1.0));
        } else {
            QFile file(audio);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("audio");
        }
        const TranscriptionEntry entry = failedEntry(audio);
        const QString id = entry.id().toString(QUuid::WithoutBraces);
        if (!one.duringConversion) {
            ASSERT_TRUE(history->deleteEntry(entry.id(), false)); // its audio waits for the undo's time
        }
        auto task = startTask<bool>([this, entry]() -> QCoro::Task<bool> {
            co_await orchestrator().retryTranscription(entry);
            co_return true;
        });
        if (one.duringConversion) {
            ASSERT_TRUE(waitUntil([&]() { return gate->started.load(); }));
            ASSERT_TRUE(orchestrator().deleteAfterRetry(
                entry.id(), [this, id = entry.id()]() { return history->deleteEntry(id, true); }));
            gate->proceed.release();
        }
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }, std::chrono::seconds(20)));

        EXPECT_TRUE(speech->calls.isEmpty()) << speech->calls.join(' ').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("🔵 Retry not sent, the entry is deleted: ") + id));
        EXPECT_TRUE(notifications().posted().isEmpty()) << notifications().titles().join(' ').toStdString();
        EXPECT_FALSE(insertion->fallback.has_value());
        EXPECT_FALSE(history->getEntry(entry.id()));
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty()) << "nothing for the next launch to bring back";
        EXPECT_FALSE(orchestrator().isRetrying(entry.id()));
        if (one.duringConversion) {
            EXPECT_FALSE(QFileInfo::exists(AudioRecordingService::uploadPathFor(audio)))
                << "the converted audio went with the entry";
            EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
        } else {
            EXPECT_TRUE(QFileInfo::exists(audio)) << "left to the deletion's own timing";
        }
        if (!one.duringConversion) {
            EXPECT_TRUE(transcribingStateChanges().isEmpty()) << "nothing shown for it";
        }
    }
}

TEST_F(OrchestratorRetryTest, AnOutcomeThatCannotBeStoredKeepsTheAudioAndTheTextAndSaysSo)
{
    struct Case
    {
        const char *name;
        bool lockDatabase; // else the row goes meanwhile, as the count limit takes it
        bool transcribed;
    };
    const QString notSaved = QStringLiteral("Couldn't save it to history");
    for (const Case &one : { Case { "row gone, transcribed", false, true },
             Case { "database locked, transcribed", true, true }, Case { "row gone, failed again", false, false } }) {
        SCOPED_TRACE(one.name);
        notifications().clear();
        insertion->fallback.reset();
        platform.defaults().removeValue(DictationJournal::defaultsKey());
        QFile file(audioPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        file.close();
        const TranscriptionEntry entry = failedEntry(audioPath);

        speech->text = QStringLiteral("words that were said");
        auto task = startHeldRetry(entry);
        ASSERT_TRUE(task) << "the retry sent nothing";
        const int call = static_cast<int>(speech->calls.size()) - 1; // the held one
        std::optional<HeldDatabaseLock> lock;
        if (one.lockDatabase) {
            lock.emplace(history->dbPath());
            ASSERT_TRUE(lock->isHeld());
        } else {
            ASSERT_TRUE(history->deleteEntry(entry.id(), false));
        }
        speech->release(call, one.transcribed ? nullptr : std::make_exception_ptr(std::runtime_error("still down")));
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }, std::chrono::seconds(20)));
        lock.reset();

        EXPECT_TRUE(QFileInfo::exists(audioPath)) << "the only copy of the dictation";
        EXPECT_TRUE(DictationJournal::notedFiles().contains(audioPath)) << "the next launch finds it";
        EXPECT_FALSE(orchestrator().isRetrying(entry.id()));
        ASSERT_EQ(notifications().posted().size(), 1);
        if (one.transcribed) {
            EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Transcription Not Saved"));
            EXPECT_EQ(notifications().posted().first().body,
                QStringLiteral("Press ") + AppSettings::load().pasteLastShortcutDisplayString()
                    + QStringLiteral(" to paste - ") + notSaved);
            EXPECT_EQ(insertion->fallback, QStringLiteral("words that were said")) << "paste last types it";
        } else {
            EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Retry Failed"));
            EXPECT_EQ(notifications().posted().first().body, QStringLiteral("still down - ") + notSaved);
        }
        if (one.lockDatabase) {
            // The row is as it was, and another retry completes it.
            EXPECT_EQ(stored(entry).status(), TranscriptionStatus::failed);
            EXPECT_EQ(stored(entry).audioFileURL(), audioPath);
            speech->hold = false;
            retry(stored(entry));
            EXPECT_EQ(stored(entry).text(), QStringLiteral("words that were said"));
            EXPECT_FALSE(QFileInfo::exists(audioPath));
        } else {
            EXPECT_FALSE(history->getEntry(entry.id()));
        }
    }
}

TEST_F(OrchestratorRetryTest, ADeletionThatWaitsForARetryIsCarriedOutAtTheQuitOrAfterACrash)
{
    for (const bool crash : { false, true }) {
        SCOPED_TRACE(crash ? "crash" : "quit");
        notifications().clear();
        const auto [entry, task, call] = heldRetryWithDeletionWaiting();
        ASSERT_TRUE(task) << "the retry sent nothing, or the deletion did not wait";
        ASSERT_TRUE(orchestrator().isDeletionWaiting(entry.id()));
        ASSERT_TRUE(history->getEntry(entry.id())) << "the row waits for the retry";

        if (crash) {
            // The next start, over the same files; the old run never ends.
            HistoryService reopened(history->dbPath());
            RecordingOrchestrator::Dependencies next = dependencies;
            next.historyService = &reopened;
            RecordingOrchestrator started(next);
            started.runDeletionsAfterRetry();
        } else {
            orchestrator().runDeletionsAfterRetry();
        }
        EXPECT_FALSE(HistoryService(history->dbPath()).getEntry(entry.id())) << "deleted, as the user was told";
        EXPECT_FALSE(QFileInfo::exists(audioPath));
        EXPECT_EQ(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()), !crash)
            << "noted while the retry of this run still runs";

        // A reply that still comes stores nothing and brings nothing back.
        speech->text = QStringLiteral("late words");
        speech->release(call);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
        speech->hold = false;
        EXPECT_FALSE(history->getEntry(entry.id()));
        EXPECT_FALSE(QFileInfo::exists(audioPath));
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
        EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
        EXPECT_TRUE(notifications().posted().isEmpty()) << notifications().titles().join(' ').toStdString();
        EXPECT_FALSE(orchestrator().isDeletionWaiting(entry.id()));
    }
}

// The entry is deleted while its retry's request is out, and the request
// then fails: nothing more is tried, stored or said, and the deletion takes
// the entry as it was.
TEST_F(OrchestratorRetryTest, ARequestThatFailsAfterItsEntryWasDeletedEndsTheRetry)
{
    const TranscriptionEntry entry = failedEntry(audioPath);
    auto task = startHeldRetry(entry);
    ASSERT_TRUE(task) << "the retry sent nothing";
    std::optional<TranscriptionEntry> deletedAs;
    ASSERT_TRUE(orchestrator().deleteAfterRetry(entry.id(), [&]() {
        deletedAs = history->getEntry(entry.id());
        return history->deleteEntry(entry.id(), true);
    }));
    ASSERT_FALSE(deletedAs) << "the deletion waits for the request";

    speech->release(0, std::make_exception_ptr(std::runtime_error("still down")));
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    speech->hold = false;
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 Retry stopped after its request, the entry is deleted: ")
        + entry.id().toString(QUuid::WithoutBraces)));
    EXPECT_FALSE(log.contains(QStringLiteral("🔴 Retry failed: still down")));
    ASSERT_TRUE(deletedAs);
    EXPECT_EQ(deletedAs->errorMessage(), entry.errorMessage()) << "deleted as it was";
    EXPECT_FALSE(history->getEntry(entry.id()));
    EXPECT_FALSE(QFileInfo::exists(audioPath));
    EXPECT_EQ(speech->calls.size(), 1);
    EXPECT_TRUE(notifications().posted().isEmpty()) << notifications().titles().join(' ').toStdString();
}

TEST_F(OrchestratorRetryTest, AWaitingDeletionThatFailsIsReportedAndCarriedOutAtTheQuit)
{
    // Another program holds the history file when the retry ends: so that
    // nothing can be read, or so that only the deletion fails.
    for (const HeldDatabaseLock::Kind kind : { HeldDatabaseLock::Kind::exclusive, HeldDatabaseLock::Kind::writers }) {
        SCOPED_TRACE(kind == HeldDatabaseLock::Kind::exclusive ? "exclusive" : "writers");
        const auto [entry, task, call] = heldRetryWithDeletionWaiting();
        ASSERT_TRUE(task) << "the retry sent nothing, or the deletion did not wait";
        {
            HeldDatabaseLock lock(history->dbPath(), kind);
            ASSERT_TRUE(lock.isHeld());
            speech->release(call);
            ASSERT_TRUE(waitUntil([&]() { return task->finished; }, std::chrono::seconds(20)));
        }
        speech->hold = false;
        ASSERT_TRUE(lastToast());
        EXPECT_EQ(lastToast()->message,
            QStringLiteral("Couldn't delete the transcription yet — it will be deleted when Zembra quits"));
        EXPECT_TRUE(orchestrator().isDeletionWaiting(entry.id())) << "still out of the lists";
        EXPECT_TRUE(history->getEntry(entry.id()));
        EXPECT_TRUE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()))
            << "still noted, so that a crash does not bring it back";

        orchestrator().runDeletionsAfterRetry();
        EXPECT_FALSE(history->getEntry(entry.id()));
        EXPECT_FALSE(QFileInfo::exists(audioPath));
        EXPECT_FALSE(orchestrator().isDeletionWaiting(entry.id()));
        EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
    }
}

// The deletion that waited for a retry fails, and the settings file then
// refuses its note back: nothing keeps it across a crash any more, and the
// log says so. The quit still deletes it.
TEST_F(OrchestratorRetryTest, AFailedWaitingDeletionWhoseNoteCannotBeWrittenBackIsLogged)
{
    SettingsFileScope settingsFile(platform.defaults().snapshot());
    const auto [entry, task, call] = heldRetryWithDeletionWaiting();
    ASSERT_TRUE(task) << "the retry sent nothing, or the deletion did not wait";
    // The note comes off before the deletion; written back, it is refused.
    settingsFile.refuseWritesWhen([](const QString &key, const QJsonValue &value) {
        return key == RecordingOrchestrator::deletionsAfterRetryKey() && !value.isUndefined();
    });
    {
        HeldDatabaseLock lock(history->dbPath(), HeldDatabaseLock::Kind::writers);
        ASSERT_TRUE(lock.isHeld());
        speech->release(call);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }, std::chrono::seconds(20)));
    }
    speech->hold = false;
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [History] Couldn't note again the deletion of entry ")
        + entry.id().toString(QUuid::WithoutBraces)
        + QStringLiteral(" after it failed; a crash before the quit would bring it back")));
    EXPECT_FALSE(Platform::userDefaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
    EXPECT_TRUE(orchestrator().isDeletionWaiting(entry.id())) << "still out of the lists";

    orchestrator().runDeletionsAfterRetry();
    EXPECT_FALSE(history->getEntry(entry.id()));
    EXPECT_FALSE(QFileInfo::exists(audioPath));
}

// A retry whose outcome could not be stored leaves it noted; the next launch
// stores it where it can, and announces only an entry that is there.
TEST_F(OrchestratorRetryTest, AnUnstoredRetryOutcomeComesBackAtTheNextLaunchOnlyWhereItStays)
{
    enum class Loss { rowDeleted, databaseLocked, countLimit };
    struct Case
    {
        const char *name;
        Loss loss;
    };
    for (const Case &one : { Case { "pruned by the count limit", Loss::countLimit },
             Case { "row deleted meanwhile", Loss::rowDeleted }, Case { "database locked", Loss::databaseLocked } }) {
        SCOPED_TRACE(one.name);
        history->deleteAll();
        changeSettings(
            [&one](AppSettings &settings) { settings.setMaxHistoryItems(one.loss == Loss::countLimit ? 2 : 100); });
        // Named as the recorders name it: the recording began long ago.
        const QString audio = folder.filePath(QStringLiteral("halrec_1700000000.0.m4a"));
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        file.close();
        const TranscriptionEntry entry({
            .timestamp = TranscriptionEntry::currentTime().addDays(-1),
            .text = QString(),
            .targetApp = QStringLiteral("Editor"),
            .duration = 2.5,
            .audioFileURL = audio,
            .status = TranscriptionStatus::failed,
            .errorMessage = QStringLiteral("The server is busy"),
        });
        ASSERT_TRUE(history->save(entry));

        speech->text = QStringLiteral("words that were said");
        auto task = startHeldRetry(entry);
        ASSERT_TRUE(task) << "the retry sent nothing";
        const int call = static_cast<int>(speech->calls.size()) - 1; // the held one
        std::optional<HeldDatabaseLock> lock;
        switch (one.loss) {
        case Loss::rowDeleted:
            ASSERT_TRUE(history->deleteEntry(entry.id(), false));
            break;
        case Loss::databaseLocked:
            lock.emplace(history->dbPath());
            ASSERT_TRUE(lock->isHeld());
            break;
        case Loss::countLimit:
            ASSERT_TRUE(history->save(TranscriptionEntry({ .text = QStringLiteral("newer one") })));
            ASSERT_TRUE(history->save(TranscriptionEntry({ .text = QStringLiteral("newer two") })));
            ASSERT_FALSE(history->getEntry(entry.id())) << "pruned as the oldest";
            break;
        }
        speech->release(call);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }, std::chrono::seconds(20)));
        speech->hold = false;
        lock.reset();
        ASSERT_TRUE(DictationJournal::notedFiles().contains(audio));
        const QList<TranscriptionEntry> before = entries();

        notifications().clear();
        auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
        ASSERT_TRUE(recovery->finished);
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
        const std::optional<TranscriptionEntry> after = history->getEntry(entry.id());
        EXPECT_EQ(recovery->value, 1);
        if (!after) {
            ADD_FAILURE() << "no entry under the retried entry's id";
            continue;
        }
        EXPECT_EQ(after->status(), TranscriptionStatus::success);
        EXPECT_EQ(after->text(), QStringLiteral("words that were said"));
        EXPECT_EQ(after->errorMessage(), std::nullopt);
        // Stamped with its recording time it is the oldest again; its own
        // save keeps it and drops the oldest of the others instead.
        EXPECT_EQ(entries().size(), one.loss == Loss::countLimit ? before.size() : 1);
        ASSERT_EQ(notifications().posted().size(), 1);
        EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Dictation Recovered"));
        EXPECT_EQ(notifications().posted().first().body,
            QStringLiteral("A transcription Zembra couldn't save is in the history now"));
        if (one.loss == Loss::databaseLocked) {
            // The retry is completed in its own row, as it would have been.
            EXPECT_EQ(after->audioFileURL(), std::nullopt);
            EXPECT_FALSE(QFileInfo::exists(audio));
            EXPECT_EQ(after->timestamp(), entry.timestamp());
            EXPECT_EQ(after->targetApp(), QStringLiteral("Editor"));
        } else {
            EXPECT_EQ(after->audioFileURL(), audio);
            EXPECT_TRUE(QFileInfo::exists(audio));
        }
    }
}

// A launch whose history refuses the change that completes a stored entry
// (another program holds the write lock) keeps the dictation noted with its
// text and its audio, and the next launch completes it.
TEST_F(OrchestratorRetryTest, ARecoveryTheHistoryRefusesIsTriedAgainAtTheNextLaunch)
{
    const QString audio = folder.filePath(QStringLiteral("halrec_1700000000.0.m4a"));
    QFile file(audio);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    const TranscriptionEntry entry({
        .timestamp = TranscriptionEntry::currentTime().addDays(-1),
        .text = QString(),
        .audioFileURL = audio,
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("The server is busy"),
    });
    ASSERT_TRUE(history->save(entry));
    speech->text = QStringLiteral("words that were said");
    auto task = startHeldRetry(entry);
    ASSERT_TRUE(task) << "the retry sent nothing";
    {
        // The retry's outcome cannot be stored: only its note keeps the text.
        HeldDatabaseLock lock(history->dbPath());
        ASSERT_TRUE(lock.isHeld());
        speech->release(static_cast<int>(speech->calls.size()) - 1);
        ASSERT_TRUE(waitUntil([&]() { return task->finished; }, std::chrono::seconds(20)));
    }
    speech->hold = false;
    ASSERT_TRUE(DictationJournal::notedFiles().contains(audio));

    {
        HeldDatabaseLock writers(history->dbPath(), HeldDatabaseLock::Kind::writers);
        ASSERT_TRUE(writers.isHeld());
        auto refused = runTask<int>([this]() { return DictationJournal::recover(*history); });
        ASSERT_TRUE(waitUntil([&]() { return refused->finished; }, std::chrono::seconds(20)));
        EXPECT_EQ(refused->value, 0);
    }
    EXPECT_TRUE(DictationJournal::notedFiles().contains(audio)) << "the text is only in the note";
    EXPECT_TRUE(QFileInfo::exists(audio));
    EXPECT_EQ(stored(entry).status(), TranscriptionStatus::failed);

    auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
    ASSERT_TRUE(waitUntil([&]() { return recovery->finished; }, std::chrono::seconds(20)));
    EXPECT_EQ(recovery->value, 1);
    EXPECT_EQ(stored(entry).status(), TranscriptionStatus::success);
    EXPECT_EQ(stored(entry).text(), QStringLiteral("words that were said"));
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
}

// A kill after a retry converted a kept recording but before the entry named
// the upload: the next launch gives the entry its upload instead of removing
// the upload as nobody's.
TEST_F(OrchestratorRetryTest, ARetryKilledRightAfterItsConversionLeavesTheEntryItsUpload)
{
    const QString recording = folder.filePath(QStringLiteral("halrec_1797000000.0.wav"));
    ASSERT_TRUE(writeToneRecording(recording, 1.0));
    const QString upload = AudioRecordingService::uploadPathFor(recording);
    const TranscriptionEntry entry = failedEntry(recording);
    auto task = startHeldRetry(entry);
    ASSERT_TRUE(task) << "the retry sent nothing";
    EXPECT_EQ(speech->calls.first(), upload);
    EXPECT_EQ(stored(entry).audioFileURL(), upload) << "named at once";
    // What the kill leaves: the notes of the retry, and an entry that still
    // names the recording the conversion has removed.
    const QJsonValue notes = platform.defaults().value(DictationJournal::defaultsKey());
    speech->release(0, std::make_exception_ptr(std::runtime_error("still down")));
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    speech->hold = false;
    platform.defaults().setValue(DictationJournal::defaultsKey(), notes);
    TranscriptionEntry::Fields before = stored(entry).fields();
    before.audioFileURL = recording;
    ASSERT_TRUE(history->update(TranscriptionEntry(before)));
    ASSERT_FALSE(QFileInfo::exists(recording));
    ASSERT_TRUE(QFileInfo::exists(upload));

    auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
    ASSERT_TRUE(recovery->finished);
    EXPECT_EQ(recovery->value, 0);
    EXPECT_EQ(stored(entry).audioFileURL(), upload);
    EXPECT_TRUE(QFileInfo::exists(upload));
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
}

// An upload beside its recording that is not the whole dictation (put in
// place before it was on the disk, then a power cut): the next launch keeps
// the recording and makes the upload again from it, whether nothing can read
// that upload or it reads as a part of the dictation. A whole upload is still
// taken as it is.
TEST_F(OrchestratorRetryTest, RecoveryMakesAnUploadThatIsNotWholeAgainFromTheRecording)
{
    const QByteArray whole = uploadOfTone(QStringLiteral("scratch.wav"), 1.5);
    const QByteArray start = uploadOfTone(QStringLiteral("start.wav"), 0.5);
    ASSERT_FALSE(whole.isEmpty());
    ASSERT_FALSE(start.isEmpty());

    struct Case
    {
        const char *what;
        QByteArray upload;
        bool whole;
        double recordingSeconds = 1.5;
    };
    const QList<Case> cases {
        { "empty", QByteArray(), false },
        { "cut short", whole.left(whole.size() / 2), false },
        { "not audio", QByteArrayLiteral("not an m4a at all"), false },
        { "only the first half second", start, false },
        { "whole", whole, true },
        // The recording's last data never reached the disk; the upload's did.
        { "whole beside a recording cut short", whole, true, 0.5 },
    };
    qint64 stamp = 1797000000;
    for (const Case &one : cases) {
        SCOPED_TRACE(one.what);
        history->deleteAll();
        notifications().clear();
        const QString recording = folder.filePath(QStringLiteral("halrec_%1.0.wav").arg(++stamp));
        ASSERT_TRUE(writeToneRecording(recording, one.recordingSeconds));
        const QString upload = AudioRecordingService::uploadPathFor(recording);
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(one.upload);
        file.close();
        const ino_t before = fileNumber(upload);
        platform.defaults().setValue(DictationJournal::defaultsKey(), QJsonArray { recording, upload });

        auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
        ASSERT_TRUE(waitUntil([&]() { return recovery->finished; }, std::chrono::seconds(20)));
        EXPECT_EQ(recovery->value, 1);
        const QList<TranscriptionEntry> rows = entries();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().status(), TranscriptionStatus::failed);
        EXPECT_EQ(rows.first().errorMessage(), DictationJournal::interruptedMessage());
        EXPECT_EQ(rows.first().audioFileURL(), upload);
        EXPECT_NEAR(rows.first().duration().value_or(0), 1.5, 0.1);
        EXPECT_NEAR(static_cast<double>(recoveredFrames(upload)), 1.5 * 16000, 0.1 * 16000) << "the whole dictation";
        EXPECT_EQ(fileNumber(upload) == before, one.whole) << "a whole upload is taken as it is, no other";
        EXPECT_FALSE(QFileInfo::exists(recording)) << "gone once the upload is whole on the disk";
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
    }
}

// A dictation's entry can be stored before its upload is on the disk (the
// request does not wait for the disk; the recording goes only once the
// upload is there). A power cut in between leaves an entry whose upload is
// not whole beside the recording: the next launch makes the upload again from
// the recording, instead of removing the recording as audio that no entry
// holds.
TEST_F(OrchestratorRetryTest, RecoveryRemakesAStoredEntrysUploadThatIsNotWholeFromItsRecording)
{
    const QByteArray start = uploadOfTone(QStringLiteral("start.wav"), 0.5);
    ASSERT_FALSE(start.isEmpty());

    qint64 stamp = 1798000000;
    for (const auto &[what, bytes] : { std::pair { "empty", std::optional<QByteArray>(QByteArray()) },
             std::pair { "only the first half second", std::optional<QByteArray>(start) },
             std::pair { "missing, its name never on the disk", std::optional<QByteArray>() } }) {
        SCOPED_TRACE(what);
        history->deleteAll();
        speech->calls.clear();
        const QString recording = folder.filePath(QStringLiteral("halrec_%1.0.wav").arg(++stamp));
        ASSERT_TRUE(writeToneRecording(recording, 1.5));
        const QString upload = AudioRecordingService::uploadPathFor(recording);
        const TranscriptionEntry entry = storeEntryWithUploadNotWhole(recording, upload, bytes);

        auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
        ASSERT_TRUE(waitUntil([&]() { return recovery->finished; }, std::chrono::seconds(20)));
        EXPECT_EQ(recovery->value, 0) << "no entry made or completed";
        EXPECT_EQ(stored(entry).audioFileURL(), upload);
        EXPECT_NEAR(static_cast<double>(recoveredFrames(upload)), 1.5 * 16000, 0.1 * 16000) << "the whole dictation";
        EXPECT_FALSE(QFileInfo::exists(recording));
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());

        // The entry can be retried: its audio is sent.
        speech->text = QStringLiteral("words that were said");
        retry(stored(entry));
        EXPECT_EQ(speech->calls, QStringList { upload });
        EXPECT_EQ(stored(entry).status(), TranscriptionStatus::success);
    }
}

// After a power cut a dictation's recording may have lost its header or
// its data, and its upload may be whole, short or cut off before its index.
// Recovery never deletes a file that holds the dictation's audio for one
// that does not decode: the entry, stored before or made now, takes the file
// that decodes, however short; a recording nothing reads may hold more, so
// it stays on the disk beside it. When neither decodes, neither goes, and the
// entry holds the recording. An empty recording holds nothing and goes.
TEST_F(OrchestratorRetryTest, RecoveryNeverGivesUpAudioThatDecodesForAFileThatDoesNot)
{
    const QByteArray start = uploadOfTone(QStringLiteral("start.wav"), 0.5);
    const QByteArray whole = uploadOfTone(QStringLiteral("whole.wav"), 1.5);
    ASSERT_FALSE(start.isEmpty());
    ASSERT_FALSE(whole.isEmpty());
    // Its index is written last: the first half of it reads as nothing.
    const QByteArray half = whole.left(whole.size() / 2);
    {
        const QString scratch = folder.filePath(QStringLiteral("half.m4a"));
        QFile file(scratch);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(half);
        file.close();
        EXPECT_THROW(AudioFileDecoder(scratch, 16000).run([](const float *, int) {}), AudioFileDecoder::Failure)
            << "half an upload must not decode for the rows that rely on it";
        file.remove();
    }
    // A second and a half of the dictation after a header that nothing reads.
    const QString scratch = folder.filePath(QStringLiteral("headless.wav"));
    ASSERT_TRUE(writeToneRecording(scratch, 1.5));
    QFile headless(scratch);
    ASSERT_TRUE(headless.open(QIODevice::ReadOnly));
    QByteArray unreadable = headless.readAll();
    headless.close();
    ASSERT_TRUE(headless.remove());
    unreadable.replace(0, 64, QByteArray(64, '\0'));

    enum class Kept { upload, recording };
    struct Case
    {
        const char *what;
        QByteArray recording;
        QByteArray upload;
        Kept entryHolds;
        bool otherStays; // the file the entry does not hold stays as it was
    };
    const QList<Case> cases {
        { "recording without its header, whole upload", unreadable, whole, Kept::upload, true },
        { "recording without its header, short upload", unreadable, start, Kept::upload, true },
        { "empty recording, whole upload", QByteArray(), whole, Kept::upload, false },
        { "empty recording, upload cut in half", QByteArray(), half, Kept::upload, false },
        { "neither decodes: recording without its header, upload cut in half", unreadable, half, Kept::recording,
            true },
    };
    qint64 stamp = 1796000000;
    for (const Case &one : cases) {
        for (const bool entryStored : { true, false }) {
            SCOPED_TRACE(one.what);
            SCOPED_TRACE(entryStored ? "entry stored before the power cut" : "no entry yet");
            history->deleteAll();
            speech->calls.clear();
            const QString recording = folder.filePath(QStringLiteral("halrec_%1.0.wav").arg(++stamp));
            QFile file(recording);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(one.recording), one.recording.size());
            file.close();
            const QString upload = AudioRecordingService::uploadPathFor(recording);
            if (entryStored) {
                storeEntryWithUploadNotWhole(recording, upload, one.upload);
            } else {
                QFile uploaded(upload);
                ASSERT_TRUE(uploaded.open(QIODevice::WriteOnly));
                uploaded.write(one.upload);
                uploaded.close();
                platform.defaults().setValue(DictationJournal::defaultsKey(), QJsonArray { recording, upload });
            }

            auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
            ASSERT_TRUE(waitUntil([&]() { return recovery->finished; }, std::chrono::seconds(20)));
            EXPECT_EQ(recovery->value, entryStored ? 0 : 1);
            const QList<TranscriptionEntry> rows = entries();
            ASSERT_EQ(rows.size(), 1);
            const bool holdsUpload = one.entryHolds == Kept::upload;
            const QString kept = holdsUpload ? upload : recording;
            const QString other = holdsUpload ? recording : upload;
            EXPECT_EQ(rows.first().audioFileURL(), kept);
            const auto contents = [](const QString &path) -> std::optional<QByteArray> {
                QFile audio(path);
                if (!audio.open(QIODevice::ReadOnly))
                    return std::nullopt;
                return audio.readAll();
            };
            EXPECT_EQ(contents(kept), holdsUpload ? one.upload : one.recording) << "the entry's audio, as it was";
            if (one.otherStays)
                EXPECT_EQ(contents(other), holdsUpload ? one.recording : one.upload) << "on the disk, as it was";
            else
                EXPECT_FALSE(QFileInfo::exists(other)) << "it held nothing";
            EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());

            // A retry reaches audio that decodes: the upload is sent. A
            // recording nothing reads stays, there for another try.
            speech->text = QStringLiteral("words that were said");
            if (holdsUpload && one.upload != half) {
                retry(rows.first());
                EXPECT_EQ(speech->calls, QStringList { upload });
                EXPECT_EQ(stored(rows.first()).status(), TranscriptionStatus::success);
            } else if (!holdsUpload) {
                retry(rows.first());
                EXPECT_TRUE(speech->calls.isEmpty());
                EXPECT_EQ(stored(rows.first()).audioFileURL(), recording);
                EXPECT_TRUE(stored(rows.first())
                                .errorMessage()
                                .value_or(QString())
                                .startsWith(QStringLiteral("Audio conversion failed: ")));
                EXPECT_TRUE(QFileInfo::exists(recording));
            }
            QFile::remove(recording);
            QFile::remove(upload);
        }
    }
}

// The same at a start when the disk is full: the upload cannot be made again,
// so the entry takes the recording, which stays, and no upload is left.
TEST_F(OrchestratorRetryTest, RecoveryOnAFullDiskGivesAStoredEntryItsRecordingInsteadOfAnUploadNotWhole)
{
    const QString recording = folder.filePath(QStringLiteral("halrec_1799000000.0.wav"));
    ASSERT_TRUE(writeToneRecording(recording, 30.0));
    const QString upload = AudioRecordingService::uploadPathFor(recording);
    // Its name reached the disk, its data did not.
    const TranscriptionEntry entry = storeEntryWithUploadNotWhole(recording, upload, QByteArray());

    {
        // Room for the history's pages, not for 30 seconds of upload.
        FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.isSet());
        auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
        ASSERT_TRUE(waitUntil([&]() { return recovery->finished; }, std::chrono::seconds(20)));
        EXPECT_EQ(recovery->value, 0);
    }
    EXPECT_EQ(stored(entry).audioFileURL(), recording);
    EXPECT_NEAR(static_cast<double>(recoveredFrames(recording)), 30.0 * 16000, 0.1 * 16000);
    EXPECT_FALSE(QFileInfo::exists(upload));
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
}
