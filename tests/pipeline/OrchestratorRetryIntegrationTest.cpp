// A failed dictation and its retry, end to end in one process: the real
// speech-to-text client talking HTTP to the relay stand-in on loopback, the
// real upload conversion and the real history database file.

#include "audio/AudioRecordingService.h"
#include "pipeline/DictationJournal.h"
#include "pipeline/OrchestratorFixture.h"
#include "pipeline/TranscriptionService.h"
#include "support/StartedTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <sys/stat.h>

#include <vector>

namespace {

class OrchestratorRetryIntegrationTest : public OrchestratorFixture
{
protected:
    void SetUp() override
    {
        // The base setup runs first, then the service is swapped in before build(). The tests
        // below reassign dependencies and call build() again to make a change take effect, so a
        // service set after build() would not reach the orchestrator.
        OrchestratorFixture::SetUp();
        dependencies.transcriptionService = client.service;
        build();
    }

    // Base-class members are initialised before this one, so the fixture's platform defaults
    // already exist when the client is constructed.
    RelayTranscription client { platform.defaults() };
    // An alias into client, valid for exactly as long as the fixture object lives.
    RelayStandIn &relay = client.relay;
};

} // namespace

// A 503 makes the first dictation fail and leaves a failed entry that keeps its upload file. A
// transcript answer then lets the retry fill that same entry in place and delete the file.
TEST_F(OrchestratorRetryIntegrationTest, RelayOutageLeavesARetryableEntryThatARetryCompletes)
{
    // Both routes answer 503, so the dictation fails whichever route the client takes.
    const auto unavailable = RelayStandIn::Response::json(503, QByteArrayLiteral("{\"error\":\"overloaded\"}"));
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, unavailable);
    relay.setDefaultResponse(RelayStandIn::Route::direct, unavailable);

    startRecording();
    advance(2.0);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());

    // A single request is expected even though the direct route was also scripted to fail.
    ASSERT_EQ(relay.requests().size(), 1);
    QList<TranscriptionEntry> rows = history->getRecent(10);
    ASSERT_EQ(rows.size(), 1);
    // A copy is kept so that the retry can be given it and its duration can be compared
    // afterwards.
    const TranscriptionEntry failed = rows.first();
    EXPECT_EQ(failed.status(), TranscriptionStatus::failed);
    EXPECT_EQ(failed.text(), QString());
    // The kept audio must be the converted .m4a upload rather than the recording, and still on
    // disk, or a later retry has nothing to send.
    ASSERT_TRUE(failed.audioFileURL());
    const QString audio = *failed.audioFileURL();
    EXPECT_TRUE(audio.endsWith(QStringLiteral(".m4a")));
    ASSERT_TRUE(QFileInfo::exists(audio));
    // What the relay was sent is the kept upload file.
    QFile upload(audio);
    ASSERT_TRUE(upload.open(QIODevice::ReadOnly));
    // The body containing the file's bytes shows that the kept file is exactly what was uploaded.
    EXPECT_TRUE(relay.requests().first().body.contains(upload.readAll()));
    // A failure that was stored announces itself as saved for retry.
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Transcription Failed"));
    EXPECT_TRUE(notifications().posted().first().body.endsWith(QStringLiteral(" - Saved to history for retry")));

    // The relay is back.
    relay.setDefaultResponse(
        RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("the the hello world")));
    // Cleared so that the checks below count only the retry's notifications.
    notifications().clear();
    // The entry is captured by value so it outlives this statement while the coroutine runs; the
    // retry's task is moved into the co_await.
    auto retry = runTask<bool>([this, failed]() -> QCoro::Task<bool> {
        QCoro::Task<void> retrying = orchestrator().retryTranscription(failed);
        co_await std::move(retrying);
        co_return true;
    });
    ASSERT_TRUE(retry->finished);

    // The retry sends one more request, which makes two in total.
    ASSERT_EQ(relay.requests().size(), 2);
    // Looking the entry up by the failed entry's id checks that the retry updated that row rather
    // than adding a new one.
    const TranscriptionEntry after = *history->getEntry(failed.id());
    // The expected text is derived through postProcess, so this test does not depend on what it
    // does to the repeated "the the".
    const QString expected = TranscriptionService::postProcess(QStringLiteral("the the hello world"));
    EXPECT_EQ(after.status(), TranscriptionStatus::success);
    EXPECT_EQ(after.text(), expected);
    // On success the audio reference is cleared, and the file itself is gone as well.
    EXPECT_EQ(after.audioFileURL(), std::nullopt);
    EXPECT_EQ(after.errorMessage(), std::nullopt);
    EXPECT_EQ(after.duration(), failed.duration());
    EXPECT_FALSE(QFileInfo::exists(audio));
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Retry Successful"));
    // The body is always left(50) followed by "...": here the text is shorter than 50 characters,
    // so left(50) keeps all of it and the dots are still appended.
    EXPECT_EQ(notifications().posted().first().body, expected.left(50) + QStringLiteral("..."));
}

// A history path holding plain text must be moved aside byte for byte, must not inherit a stale
// journal, and must be replaced by a working database.
TEST_F(OrchestratorRetryIntegrationTest, AHistoryFileThatIsNotADatabaseIsMovedAsideAndDictationsAreStoredAgain)
{
    // A subfolder of its own, so the listing below sees only this database's files.
    const QString path = folder.filePath(QStringLiteral("garbage/transcriptions.db"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Plain text with no SQLite header, so opening it fails with "file is not a database".
    const QByteArray garbage = QByteArray("this is not a database, only words the user wrote down ").repeated(100);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
        // A journal file left beside it, to check that it is not played into the new database.
        QFile journal(path + QStringLiteral("-journal"));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write("a stale journal of the old file");
    }

    // The fixture's history is replaced and the orchestrator rebuilt, so dictations go to this
    // path.
    history = std::make_unique<HistoryService>(path);
    dependencies.historyService = history.get();
    build();
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("kept")));

    // (SQLite itself may already have dropped the stale journal, which cannot belong to a database.)
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({ QStringLiteral("transcriptions.db.corrupt-*") }, QDir::Files, QDir::Name);
    // The name listing is sorted, so first() is used when more than one aside copy exists.
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal"))) << "the old journal is not played into the new file";
    QFile kept(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The moved file must equal the written garbage exactly, not a truncated or repaired copy.
    EXPECT_EQ(kept.readAll(), garbage) << "the old file is kept as it was";
    // The log line's full wording is checked; on failure the whole captured log is printed.
    EXPECT_TRUE(log.contains(QStringLiteral("🟡 [History] ") + path
        + QStringLiteral(" is not a readable database (file is not a database); kept it as ")
        + QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first() + QStringLiteral(" and started a new one")))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    startRecording();
    advance(2.0);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());
    ASSERT_EQ(history->getRecent(10).size(), 1);
    EXPECT_EQ(history->getRecent(10).first().status(), TranscriptionStatus::success);
    // And the new file holds it for the next launch.
    HistoryService reopened(path);
    EXPECT_EQ(reopened.getRecent(10).size(), 1);
}

// While the relay holds its answer, the journal must already note both the recording and its
// upload path, and no defaults write may fall between the stop and the request.
TEST_F(OrchestratorRetryIntegrationTest, ADictationsFilesAreNotedAtItsStartAndNothingIsWrittenBetweenStopAndRequest)
{
    RelayStandIn::Response answer = RelayStandIn::Response::transcript(QStringLiteral("hello world"));
    // A held answer keeps the request open until releaseHeld(), so the test can inspect the state
    // mid-request.
    answer.held = true;
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, answer);

    startRecording();
    ASSERT_TRUE(orchestrator().currentRecordingURL());
    const QString recording = *orchestrator().currentRecordingURL();
    // The upload path is derived from the recording path before any upload file exists.
    const QString upload = AudioRecordingService::uploadPathFor(recording);
    EXPECT_TRUE(upload.endsWith(QStringLiteral(".m4a"))) << upload.toStdString();
    // Both files are noted at the start, the upload before it is even made.
    EXPECT_EQ(DictationJournal::notedFiles(), (QStringList { recording, upload }));

    // Each write of the defaults waits for the disk: none may stand between
    // the stop and the request.
    const int writesAtStart = platform.defaults().writeCount();
    advance(2.0);
    orchestrator().toggleRecording();
    // Returns once the request has arrived; its answer is still held.
    ASSERT_TRUE(relay.waitForRequests(1));
    EXPECT_TRUE(QFileInfo::exists(upload));
    EXPECT_EQ(platform.defaults().writeCount(), writesAtStart);
    // The recording goes once the upload is on the disk, which the request
    // does not wait for: it may still be there as the request arrives.
    EXPECT_TRUE(waitUntil([&]() { return !QFileInfo::exists(recording); })) << "the recording was kept";
    // The journal still notes the deleted recording, because the dictation has not finished yet.
    EXPECT_EQ(DictationJournal::notedFiles(), (QStringList { recording, upload }));

    // Exactly one request was held, and it is released here.
    ASSERT_EQ(relay.releaseHeld(), 1);
    ASSERT_TRUE(waitForTasks());
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().status(), TranscriptionStatus::success);
    // Once the success is stored, nothing remains noted.
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
}

// When the database cannot be written, a failed dictation's notification must not claim it was
// saved, and its audio must stay noted in the journal.
TEST_F(OrchestratorRetryIntegrationTest, AFailureThatCannotBeStoredIsNeverCalledSaved)
{
    // A folder where the database file should be: nothing can be stored.
    const QString path = folder.filePath(QStringLiteral("blocked.db"));
    // A directory at the database path makes every save fail.
    ASSERT_TRUE(QDir().mkpath(path));
    history = std::make_unique<HistoryService>(path);
    dependencies.historyService = history.get();
    build();
    const auto unavailable = RelayStandIn::Response::json(503, QByteArrayLiteral("{\"error\":\"overloaded\"}"));
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, unavailable);

    startRecording();
    advance(2.0);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());

    // Even with nothing stored, exactly one failure notification is expected.
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Transcription Failed"));
    EXPECT_FALSE(notifications().posted().first().body.contains(QStringLiteral("Saved")))
        << notifications().posted().first().body.toStdString();
    EXPECT_TRUE(notifications().posted().first().body.endsWith(QStringLiteral(" - Couldn't save it to history")));
    // Its audio stays noted for the next launch.
    const QStringList noted = DictationJournal::notedFiles();
    ASSERT_FALSE(noted.isEmpty());
    EXPECT_TRUE(std::any_of(noted.cbegin(), noted.cend(), [](const QString &file) {
        return file.endsWith(QStringLiteral(".m4a")) && QFileInfo::exists(file);
    }));
}

// Recovery turns only noted, still-existing dictation files that no entry already owns into failed
// entries, restoring a cut recording's full length.
TEST_F(OrchestratorRetryIntegrationTest, OnlyTheDictationsAKillInterruptedComeBackAsRetryableEntries)
{
    build();
    const QString recordings = folder.filePath(QStringLiteral("kept-recordings"));
    QDir().mkpath(recordings);
    // A recording whose writer was killed: its header counts one second, the file holds three.
    const QString cut = recordings + QStringLiteral("/halrec_1797000000.5.wav");
    {
        // The header counts 1.0 s (16000 frames); two more seconds of raw samples are appended
        // afterwards, so a correct duration must come from the file size: 3.0 s.
        ASSERT_TRUE(writeToneRecording(cut, 1.0));
        const std::vector<float> tone = toneSamples(16000);
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::Append));
        for (int second = 0; second < 2; ++second)
            file.write(reinterpret_cast<const char *>(tone.data()), static_cast<qint64>(tone.size() * sizeof(float)));
    }
    // A dictation whose upload copy was made before the kill.
    const QString uploaded = recordings + QStringLiteral("/halrec_1797000100.0.m4a");
    QFile::copy(cut, recordings + QStringLiteral("/scratch.wav"));
    // Converting a scratch copy leaves cut itself untouched for its own case.
    const QString converted = AudioRecordingService::convertToUploadFormat(recordings + QStringLiteral("/scratch.wav"));
    ASSERT_TRUE(QFile::rename(converted, uploaded));
    // A file the history dropped on purpose, never noted: it stays as it is.
    const QString dropped = recordings + QStringLiteral("/halrec_1796000000.0.m4a");
    ASSERT_TRUE(QFile::copy(uploaded, dropped));
    // A noted file that is already an entry's audio.
    const QString inHistory = recordings + QStringLiteral("/halrec_1797000200.0.m4a");
    ASSERT_TRUE(QFile::copy(uploaded, inHistory));
    ASSERT_TRUE(history->save(TranscriptionEntry({ .text = QStringLiteral("done"), .audioFileURL = inHistory })));
    // Four noted paths: cut, the upload's .wav name, inHistory, and one that no longer exists;
    // only the first two should become entries.
    platform.defaults().setValue(DictationJournal::defaultsKey(),
        QJsonArray { cut, recordings + QStringLiteral("/halrec_1797000100.0.wav"), inHistory,
            recordings + QStringLiteral("/halrec_1797000300.0.wav") /* gone */ });

    auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
    ASSERT_TRUE(recovery->finished);
    // Two recovered: cut and uploaded; inHistory and the missing path add nothing.
    EXPECT_EQ(recovery->value, 2);

    QList<TranscriptionEntry> failed;
    for (const TranscriptionEntry &entry : history->getRecent(10)) {
        if (entry.status() == TranscriptionStatus::failed)
            failed.append(entry);
    }
    ASSERT_EQ(failed.size(), 2);
    const QString cutUpload = recordings + QStringLiteral("/halrec_1797000000.5.m4a");
    for (const TranscriptionEntry &entry : failed) {
        EXPECT_EQ(entry.errorMessage(), DictationJournal::interruptedMessage());
        ASSERT_TRUE(entry.audioFileURL());
        EXPECT_TRUE(QFileInfo::exists(*entry.audioFileURL()));
        ASSERT_TRUE(entry.duration());
        // cut was converted to the .m4a of the same name and its recording removed.
        if (entry.audioFileURL() == cutUpload) {
            EXPECT_NEAR(*entry.duration(), 3.0, 0.1) << "the whole recording, not the second its header counted";
            EXPECT_EQ(entry.timestamp(), QDateTime::fromMSecsSinceEpoch(1797000000500, Qt::UTC));
        } else {
            EXPECT_EQ(entry.audioFileURL(), uploaded);
        }
    }
    EXPECT_NE(failed[0].audioFileURL(), failed[1].audioFileURL());
    EXPECT_FALSE(QFileInfo::exists(cut)) << "the recording became its upload copy";
    EXPECT_TRUE(QFileInfo::exists(dropped));
    // Three rows: the two recovered entries plus the "done" entry saved above.
    EXPECT_EQ(history->getRecent(10).size(), 3);
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
    // One notification covers both recoveries.
    ASSERT_EQ(notifications().titles(), QStringList { QStringLiteral("Dictation Recovered") });

    // A retry of a recovered entry transcribes its audio.
    relay.setDefaultResponse(RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("back")));
    // A recovered entry must be retryable like any other failed one.
    const TranscriptionEntry first = failed.first();
    auto retry = runTask<bool>([this, first]() -> QCoro::Task<bool> {
        QCoro::Task<void> retrying = orchestrator().retryTranscription(first);
        co_await std::move(retrying);
        co_return true;
    });
    ASSERT_TRUE(retry->finished);
    EXPECT_EQ(history->getEntry(first.id())->status(), TranscriptionStatus::success);
}

// A recording kept after its conversion failed is converted at its retry: the
// relay is sent the upload format it is told it gets, never the recording.
TEST_F(OrchestratorRetryIntegrationTest, AKeptRecordingIsConvertedAtItsRetryAndNeverSentAsItIs)
{
    const QString recordings = folder.filePath(QStringLiteral("kept-recordings"));
    QDir().mkpath(recordings);
    // A 1.5 s recording stands as the failed entry's audio, the state left when its conversion
    // failed.
    const QString recording = recordings + QStringLiteral("/halrec_1797000000.5.wav");
    ASSERT_TRUE(writeToneRecording(recording, 1.5));
    const QString upload = AudioRecordingService::uploadPathFor(recording);
    const TranscriptionEntry entry({
        .duration = 1.5,
        .audioFileURL = recording,
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("Audio conversion failed: the disk was full"),
    });
    ASSERT_TRUE(history->save(entry));
    relay.setDefaultResponse(
        RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("back")));
    // An ASSERT inside this lambda returns only from the lambda, not from the test.
    const auto retry = [this](const TranscriptionEntry &failed) {
        auto task = runTask<bool>([this, failed]() -> QCoro::Task<bool> {
            co_await orchestrator().retryTranscription(failed);
            co_return true;
        });
        ASSERT_TRUE(task->finished);
    };

    // The conversion still cannot be made: nothing is sent.
    ASSERT_TRUE(QDir().mkpath(upload + QStringLiteral("/taken")));
    retry(entry);
    // A failed conversion must not fall back to sending the WAV.
    EXPECT_TRUE(relay.requests().isEmpty());
    std::optional<TranscriptionEntry> after = history->getEntry(entry.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status(), TranscriptionStatus::failed);
    EXPECT_EQ(after->audioFileURL(), recording);
    EXPECT_TRUE(after->errorMessage().value_or(QString()).startsWith(QStringLiteral("Audio conversion failed: ")));
    // The stored message is replaced by the retry's own failure, not the earlier one.
    EXPECT_NE(after->errorMessage(), entry.errorMessage()) << "the retry's own conversion speaks";
    EXPECT_TRUE(QFileInfo::exists(recording));

    // Now it can: the upload goes, as what it is labelled.
    ASSERT_TRUE(QDir(upload).removeRecursively());
    retry(*after);
    ASSERT_EQ(relay.requests().size(), 1);
    const QByteArray body = relay.requests().first().body;
    // The multipart part is found by its filename and content type; the bytes after its blank line
    // are the file's first bytes.
    const QByteArray part
        = "filename=\"" + QFileInfo(upload).fileName().toUtf8() + "\"\r\nContent-Type: audio/m4a\r\n\r\n";
    const qsizetype start = body.indexOf(part);
    ASSERT_GE(start, 0) << body.left(400).toStdString();
    const QByteArray sent = body.mid(start + part.size(), 12);
    // An MP4 file starts with a 4-byte box size followed by the box type "ftyp", so bytes 4 to 7
    // identify the container.
    EXPECT_EQ(sent.mid(4, 4), QByteArray("ftyp")) << "an MP4 container, not a WAV";
    // A WAV would begin with "RIFF", and no such bytes appear anywhere in the body.
    EXPECT_FALSE(body.contains("RIFF"));
    after = history->getEntry(entry.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status(), TranscriptionStatus::success);
    // On success the recording and its upload are both deleted and nothing stays noted.
    EXPECT_EQ(after->audioFileURL(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(upload));
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
}
