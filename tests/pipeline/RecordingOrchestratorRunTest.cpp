// Stopping a recording, its transcription run, delivery and the ways of
// abandoning a dictation.

#include "audio/AudioRecordingService.h"
#include "ui/Theme.h"
#include "pipeline/DictationJournal.h"
#include "pipeline/OrchestratorFixture.h"
#include "pipeline/TranscriptionError.h"
#include "support/BusyWorkers.h"
#include "support/HeldDatabaseLock.h"
#include "support/StartedTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <stdexcept>

namespace {

// Each test runs against the orchestrator that the fixture's build() makes; the helpers below read
// its history and drive two overlapping dictations.
class OrchestratorRunTest : public OrchestratorFixture
{
protected:
    void SetUp() override
    {
        // The fixture's own SetUp must come first so that build() assembles the orchestrator from
        // ready dependencies; a subclass that swaps one calls build() again, as
        // OrchestratorSilenceTest does.
        OrchestratorFixture::SetUp();
        build();
    }

    // The one entry in the history.
    TranscriptionEntry onlyEntry()
    {
        const QList<TranscriptionEntry> all = entries();
        // EXPECT rather than ASSERT, so a wrong count is reported and the test goes on; value(0,
        // ...) gives an empty entry when the list is empty, so callers still read fields without
        // indexing past the end.
        EXPECT_EQ(all.size(), 1);
        return all.value(0, TranscriptionEntry({}));
    }

    QString uploadPathOf(int call) const { return speech->calls.value(call); }

    // With the first dictation still held, records a second one whose stop is
    // refused; once `releaseFirst` has let the first one end, the stop goes through.
    void secondStopWaitsForTheFirst(const std::function<void()> &releaseFirst)
    {
        // Needs a first dictation that is stopped but not finished, one still in its transcription
        // or still waiting for its conversion. This starts a second recording on top of it.
        startRecording();
        advance(1.0);
        // This stop is refused, so the recording changes run true (first start), false (first
        // stop), true (second start), with no second false.
        orchestrator().toggleRecording();
        EXPECT_TRUE(
            log.contains(QStringLiteral("⚠️ Already processing transcription - ignoring duplicate stop request")));
        EXPECT_TRUE(orchestrator().isRecording());
        EXPECT_EQ(recordingStateChanges(), (QList<bool> { true, false, true }));

        // Only after the first run has finished (speech->finished reaches 1) and the processing
        // flag has cleared can the second stop be accepted; settle() lets the queued work from
        // that ending run before the toggle.
        releaseFirst();
        ASSERT_TRUE(
            waitUntil([this]() { return speech->finished == 1 && !orchestrator().isProcessingTranscription(); }));
        settle();
        ASSERT_TRUE(orchestrator().isRecording());
        // The second upload call must return at once, or waitForTasks() would wait on a call that
        // nobody releases.
        speech->hold = false;
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitForTasks());
        // Two calls and two entries show that the refused stop neither dropped the second
        // dictation nor made a second run for the first.
        EXPECT_EQ(speech->calls.size(), 2);
        EXPECT_EQ(entries().size(), 2);
    }
};

} // namespace

// ---- stop ----------------------------------------------------------------------

TEST_F(OrchestratorRunTest, ShortRecordingByTheClockIsDiscarded)
{
    startRecording();
    // 0.3 s on the clock is short enough to be discarded before any conversion or upload; the log
    // line gives the duration with two decimals.
    advance(0.3);
    orchestrator().toggleRecording();
    // Nothing is uploaded, stored or shown as transcribing, and both start and stop sounds still
    // play.
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(soundNames(), (QStringList { QStringLiteral("recording_start"), QStringLiteral("recording_stop") }));
    EXPECT_EQ(recordingStateChanges(), (QList<bool> { true, false }));
    EXPECT_FALSE(indicatorShown());
    EXPECT_TRUE(filesLeft().isEmpty());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(transcribingStateChanges().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [Recording] Discarded short recording (0.30s)")));
}

TEST_F(OrchestratorRunTest, ShortRecordingByTheAudioIsDiscardedWithoutToast)
{
    // The clock passes 0.6 s, but the recorder writes only 0.2 s of audio, so this recording gets
    // past the clock check and is then rejected on its frame count (the 3200 frames in the log),
    // silently and without a toast.
    recorder->secondsOfAudio = 0.2;
    recordAndStop(0.6);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [Recording] Discarded empty/too-short recording (3200 frames)")));
    EXPECT_TRUE(filesLeft().isEmpty());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_TRUE(toastMessages().isEmpty());
    EXPECT_FALSE(indicatorShown());
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
}

TEST_F(OrchestratorRunTest, FailedConversionKeepsTheRecordingAsARetryableEntry)
{
    startRecording();
    ASSERT_TRUE(recorder->currentFile());
    // The recording's path is read before the stop, so the later checks can name the file that
    // must survive.
    const QString recording = *recorder->currentFile();
    // The upload cannot be put in place: a folder holds its name.
    const QString upload = AudioRecordingService::uploadPathFor(recording);
    // A directory with a child now sits at the upload's path, so the conversion cannot write its
    // output there; the child makes the directory non-empty, which is why removeRecursively is
    // needed later.
    ASSERT_TRUE(QDir().mkpath(upload + QStringLiteral("/taken")));
    advance(1.0);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(toastMessages(),
        QStringList { QStringLiteral("Audio conversion failed — the recording is saved to history for retry") });
    EXPECT_EQ(lastToast()->icon, QStringLiteral("waveform.slash"));
    EXPECT_EQ(lastToast()->color, Theme::Colors::red());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_FALSE(indicatorShown());
    EXPECT_TRUE(transcribingStateChanges().isEmpty());
    // The failed entry points at the original recording, not at the upload that was never made,
    // and its error text starts with the conversion's prefix.
    const TranscriptionEntry entry = onlyEntry();
    EXPECT_EQ(entry.status(), TranscriptionStatus::failed);
    EXPECT_EQ(entry.text(), QString());
    EXPECT_EQ(entry.audioFileURL(), recording);
    EXPECT_TRUE(entry.errorMessage().value_or(QString()).startsWith(QStringLiteral("Audio conversion failed: ")))
        << entry.errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo::exists(recording)) << "the only copy of what was said";

    // A gtest ASSERT inside this lambda returns only from the lambda, so a retry that has not
    // finished marks the test failed while the checks after it still run.
    const auto retry = [this](const TranscriptionEntry &failed) {
        auto task = runTask<bool>([this, failed]() -> QCoro::Task<bool> {
            co_await orchestrator().retryTranscription(failed);
            co_return true;
        });
        // The retry's coroutine must have finished by the time runTask returns; the checks below
        // read its results at once.
        ASSERT_TRUE(task->finished);
    };

    // A retry converts the recording first; while that still fails, nothing
    // is sent and the entry stays failed with the conversion's words.
    retry(onlyEntry());
    EXPECT_TRUE(speech->calls.isEmpty()) << "a recording is never sent as the upload";
    EXPECT_EQ(onlyEntry().status(), TranscriptionStatus::failed);
    EXPECT_EQ(onlyEntry().audioFileURL(), recording);
    EXPECT_TRUE(onlyEntry().errorMessage().value_or(QString()).startsWith(QStringLiteral("Audio conversion failed: ")));
    EXPECT_TRUE(QFileInfo::exists(recording));
    // Exactly one notification, titled Retry Failed, whose body is the entry's stored error text.
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Retry Failed"));
    EXPECT_EQ(notifications().posted().first().body, *onlyEntry().errorMessage());

    // Once the conversion can be made, the upload is what goes.
    ASSERT_TRUE(QDir(upload).removeRecursively());
    speech->text = QStringLiteral("said after all");
    retry(onlyEntry());
    // Exactly one call, and its argument is the upload path, never the recording.
    EXPECT_EQ(speech->calls, QStringList { upload });
    EXPECT_EQ(onlyEntry().status(), TranscriptionStatus::success);
    EXPECT_EQ(onlyEntry().text(), QStringLiteral("said after all"));
    // After the successful retry, neither the recording nor the upload is left on disk, and the
    // journal has no file noted.
    EXPECT_FALSE(QFileInfo::exists(recording));
    EXPECT_FALSE(QFileInfo::exists(upload)) << "a successful retry removes its audio";
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
}

TEST_F(OrchestratorRunTest, AFailedConversionThatCannotBeStoredSaysSo)
{
    startRecording();
    const QString recording = *recorder->currentFile();
    // Same blocked upload path as above, so the conversion fails again; this time the failed entry
    // cannot be saved either.
    ASSERT_TRUE(QDir().mkpath(AudioRecordingService::uploadPathFor(recording) + QStringLiteral("/taken")));
    advance(1.0);
    {
        // Another program holds the history file past the save's wait.
        HeldDatabaseLock lock(history->dbPath());
        ASSERT_TRUE(lock.isHeld());
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitForTasks());
    }
    // The toast says nothing was saved to history; the recording stays on disk and the journal
    // notes it for the next launch.
    EXPECT_EQ(toastMessages(),
        QStringList { QStringLiteral("Audio conversion failed — couldn't save the recording to history") });
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(recording));
    EXPECT_TRUE(DictationJournal::notedFiles().contains(recording)) << "the next launch finds it";
}

TEST_F(OrchestratorRunTest, ARecordingThatIsNotAudioIsKeptAsAFailedEntryToo)
{
    // The file exists but cannot be read as audio, which takes the same path as a blocked
    // conversion: a failed entry, with only that recording left among the files.
    recorder->writeGarbage = true;
    recordAndStop();
    EXPECT_EQ(toastMessages(),
        QStringList { QStringLiteral("Audio conversion failed — the recording is saved to history for retry") });
    const TranscriptionEntry entry = onlyEntry();
    EXPECT_EQ(entry.status(), TranscriptionStatus::failed);
    ASSERT_TRUE(entry.audioFileURL());
    EXPECT_TRUE(QFileInfo::exists(*entry.audioFileURL()));
    EXPECT_EQ(filesLeft(), QStringList { QFileInfo(*entry.audioFileURL()).fileName() });
}

// A recording whose file is not there (a disk that refused even its header):
// nothing can be kept, so nothing is said to be saved, and no entry holds
// audio that does not exist.
TEST_F(OrchestratorRunTest, AStopWithoutAFileKeepsNothingAndSaysSo)
{
    // With no file at all, the toast asks for another try instead of promising a saved entry, and
    // no entry, file or journal note is left.
    recorder->leaveNoFile = true;
    recordAndStop();
    EXPECT_EQ(toastMessages(), QStringList { QStringLiteral("Audio conversion failed — please try again") });
    EXPECT_EQ(lastToast()->icon, QStringLiteral("waveform.slash"));
    EXPECT_EQ(lastToast()->color, Theme::Colors::red());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_FALSE(indicatorShown());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(filesLeft(), QStringList());
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
}

TEST_F(OrchestratorRunTest, RecorderWithoutFileLeavesTheRecordingRunning)
{
    startRecording();
    advance(1.0);
    // Set after the recording started, so only the stop returns nothing; the orchestrator then
    // treats the recording as still running.
    recorder->stopReturnsNothing = true;
    orchestrator().toggleRecording();
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 No recording to stop")));
    EXPECT_TRUE(orchestrator().isRecording());
    EXPECT_TRUE(indicatorShown());
    // Only the start's true is recorded; no false follows, since the recording is still on.
    EXPECT_EQ(recordingStateChanges(), QList<bool> { true });
}

TEST_F(OrchestratorRunTest, StopDuringAnEarlierTranscriptionIsRefused)
{
    // With hold set, the upload call blocks until release(0); recordAndStopUntilCall(0) returns
    // once that call has begun, so the first run is mid-transcription.
    speech->hold = true;
    recordAndStopUntilCall(0);
    secondStopWaitsForTheFirst([this]() { speech->release(0); });
}

TEST_F(OrchestratorRunTest, StopWhileTheEarlierRecordingIsStillConvertingIsRefused)
{
    changeSettings([](AppSettings &settings) { settings.setRecordingIndicatorSize(RecordingIndicatorSize::none); });
    // While workers is held, the stopped recording's conversion does not run, as the two checks
    // after settle() confirm.
    BusyWorkers workers;
    startRecording();
    advance(1.0);
    orchestrator().toggleRecording();
    settle();
    // Stopped, but its conversion has not run: its transcription has not begun.
    ASSERT_FALSE(orchestrator().isProcessingTranscription());
    ASSERT_TRUE(speech->calls.isEmpty());
    // Releasing the workers lets the first dictation convert, transcribe and end, which is what
    // the helper waits for.
    secondStopWaitsForTheFirst([&workers]() { workers.release(); });
}

// ---- success and delivery ---------------------------------------------------

TEST_F(OrchestratorRunTest, SuccessSavesTheEntryAndTypesTheText)
{
    recordAndStop(1.0);

    ASSERT_EQ(speech->calls.size(), 1);
    // The upload handed to speech is an .m4a file, and it existed on disk when the call was made.
    EXPECT_TRUE(speech->calls.first().endsWith(QStringLiteral(".m4a")));
    EXPECT_TRUE(speech->fileExistedAtCall.first());
    EXPECT_EQ(insertion->inserted, QStringList { QStringLiteral("hello world") });
    const TranscriptionEntry entry = onlyEntry();
    EXPECT_EQ(entry.text(), QStringLiteral("hello world"));
    EXPECT_EQ(entry.status(), TranscriptionStatus::success);
    EXPECT_EQ(entry.targetApp(), QStringLiteral("Editor"));
    ASSERT_TRUE(entry.duration());
    // The duration comes from the clock's 1.0 s advance; 0.06 allows for small timing differences.
    EXPECT_NEAR(*entry.duration(), 1.0, 0.06);
    // Audio is kept by default, at the upload file.
    EXPECT_EQ(entry.audioFileURL(), speech->calls.first());
    EXPECT_TRUE(QFileInfo::exists(speech->calls.first()));
    // A single transcribing phase, on and then off, with no notification posted.
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, false }));
    EXPECT_FALSE(state->isTranscribing());
    EXPECT_FALSE(indicatorShown());
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
    // Once delivery is done, the orchestrator no longer holds a target application.
    EXPECT_EQ(orchestrator().targetApplication(), std::nullopt);
    EXPECT_TRUE(notifications().posted().isEmpty());
    // The received text is logged exactly once per run.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("] Transcription received: \"hello world\"")).size() == 1);
}

TEST_F(OrchestratorRunTest, WithoutKeptAudioTheUploadGoes)
{
    // With audio not kept, the entry stores no audio path and the upload is deleted, leaving no
    // files.
    changeSettings([](AppSettings &settings) { settings.setKeepAudioFiles(false); });
    recordAndStop();
    EXPECT_EQ(onlyEntry().audioFileURL(), std::nullopt);
    EXPECT_TRUE(filesLeft().isEmpty());
}

TEST_F(OrchestratorRunTest, ADeliveredDictationThatCannotBeStoredSaysSoAndComesBackAtTheNextLaunch)
{
    for (const bool keepAudio : { false, true }) {
        // SCOPED_TRACE names the iteration in any failure message; the resets below are needed
        // because history, notifications and insertion state carry over between the two
        // iterations.
        SCOPED_TRACE(keepAudio ? "audio kept" : "audio not kept");
        changeSettings([keepAudio](AppSettings &settings) { settings.setKeepAudioFiles(keepAudio); });
        history->deleteAll();
        notifications().clear();
        insertion->inserted.clear();
        insertion->fallback.reset();
        {
            // Another program holds the history file past the save's wait.
            HeldDatabaseLock lock(history->dbPath());
            ASSERT_TRUE(lock.isHeld());
            recordAndStop();
        }
        // speech->calls grows across iterations, so the last call is this iteration's upload.
        const QString upload = speech->calls.last();
        EXPECT_EQ(insertion->inserted, QStringList { QStringLiteral("hello world") }) << "delivered all the same";
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(upload));
        // Whatever the setting, the upload is kept on disk and noted in the journal, because no
        // stored entry holds the dictation yet.
        EXPECT_TRUE(DictationJournal::notedFiles().contains(upload));
        ASSERT_EQ(notifications().posted().size(), 1);
        EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Transcription Not Saved"));
        // The notification body names the paste-last shortcut as it is shown in the loaded
        // settings, and the text is also set as the fallback for paste last.
        EXPECT_EQ(notifications().posted().first().body,
            QStringLiteral("Press ") + AppSettings::load().pasteLastShortcutDisplayString()
                + QStringLiteral(" to paste - Couldn't save it to history"));
        EXPECT_EQ(insertion->fallback, QStringLiteral("hello world"));

        // The next launch stores it with its text, as its delivery would have.
        notifications().clear();
        // recover returns how many dictations it stored; here it is one, saved as a success with
        // its text and no error.
        auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
        ASSERT_TRUE(recovery->finished);
        EXPECT_EQ(recovery->value, 1);
        const TranscriptionEntry entry = onlyEntry();
        EXPECT_EQ(entry.status(), TranscriptionStatus::success);
        EXPECT_EQ(entry.text(), QStringLiteral("hello world"));
        EXPECT_EQ(entry.errorMessage(), std::nullopt);
        // The audio path and the file survive only when audio is kept; with keepAudio false,
        // recovery deletes the upload as a normal delivery would have.
        EXPECT_EQ(entry.audioFileURL(), keepAudio ? std::optional<QString>(upload) : std::nullopt);
        EXPECT_EQ(QFileInfo::exists(upload), keepAudio);
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
        EXPECT_EQ(notifications().titles(), QStringList { QStringLiteral("Dictation Recovered") });
    }
}

TEST_F(OrchestratorRunTest, ADictationStoredBeforeAKillIsNotRecoveredAgain)
{
    changeSettings([](AppSettings &settings) { settings.setKeepAudioFiles(false); });
    // The text is being typed: the row is committed, the upload not yet deleted.
    TestGate typing;
    insertion->holdInsertions = &typing;
    startRecording();
    advance(1.0);
    orchestrator().toggleRecording();
    // Both conditions together mark the moment between the commit and the cleanup.
    ASSERT_TRUE(waitUntil([this]() { return insertion->insertionsStarted == 1 && entries().size() == 1; }));
    const QString upload = speech->calls.value(0);
    ASSERT_TRUE(QFileInfo::exists(upload));
    // What a kill at this moment would leave behind.
    const QJsonValue notes = platform.defaults().value(DictationJournal::defaultsKey());
    ASSERT_FALSE(notes.toArray().isEmpty());
    QFile file(upload);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray audio = file.readAll();
    file.close();
    // Clearing holdInsertions and then opening the gate lets the held insertion finish and the run
    // end, which deletes the upload because audio is not kept.
    insertion->holdInsertions = nullptr;
    typing.open();
    ASSERT_TRUE(waitForTasks());
    ASSERT_FALSE(QFileInfo::exists(upload));
    // Restoring the journal value and writing the bytes back recreates exactly what a kill at the
    // held moment would have left.
    platform.defaults().setValue(DictationJournal::defaultsKey(), notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(audio);
    file.close();

    auto recovery = runTask<int>([this]() { return DictationJournal::recover(*history); });
    ASSERT_TRUE(recovery->finished);
    // recover finds the dictation already stored, so it counts zero, adds no entry and posts no
    // notification, but still deletes the upload and clears the journal.
    EXPECT_EQ(recovery->value, 0);
    ASSERT_EQ(entries().size(), 1) << "no second entry for a stored dictation";
    EXPECT_EQ(entries().first().status(), TranscriptionStatus::success);
    EXPECT_FALSE(QFileInfo::exists(upload)) << "what its end would have deleted is deleted";
    EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
    EXPECT_TRUE(filesLeft().isEmpty()) << filesLeft().join(' ').toStdString();
    EXPECT_TRUE(notifications().posted().isEmpty());
}

TEST_F(OrchestratorRunTest, DeliveryDecisionTable)
{
    // onboarding and ownFrontmost describe the moment of delivery, sameTarget whether the focused
    // application matches the one at the start, and inserts the expected outcome.
    struct Case
    {
        bool onboarding;
        bool ownFrontmost;
        bool sameTarget;
        bool inserts;
    };
    // Outside onboarding, text is typed only when the target is unchanged and the app's own window
    // is not in front. During onboarding, the own window in front also counts: {true, true, false,
    // true} types even though the target changed.
    const QList<Case> cases {
        { false, false, true, true },
        { false, false, false, false },
        { false, true, true, false },
        { false, true, false, false },
        { true, false, true, true },
        { true, true, true, true },
        { true, true, false, true },
        { true, false, false, false },
    };
    const RunningApplication editor = application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
    const RunningApplication browser = application(QStringLiteral("Browser"), QStringLiteral("org.example.Browser"));
    for (const Case &one : cases) {
        SCOPED_TRACE(testing::Message() << "onboarding " << one.onboarding << ", frontmost " << one.ownFrontmost
                                        << ", same " << one.sameTarget);
        changeSettings([&one](AppSettings &settings) { settings.onboardingInProgress = one.onboarding; });
        // Each case starts from the same editor target with the own window not in front;
        // toastsBefore is taken because toasts build up across cases.
        insertion->current = editor;
        insertion->ownAppFrontmost = false;
        insertion->inserted.clear();
        insertion->fallback.reset();
        notifications().clear();
        const qsizetype toastsBefore = toastMessages().size();

        startRecording();
        advance(1.0);
        // The user moves while the text is on its way.
        insertion->current = one.sameTarget ? editor : browser;
        insertion->ownAppFrontmost = one.ownFrontmost;
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitForTasks());

        if (one.inserts) {
            EXPECT_EQ(insertion->inserted, QStringList { QStringLiteral("hello world") });
            EXPECT_EQ(insertion->fallback, std::nullopt);
            EXPECT_TRUE(notifications().posted().isEmpty());
        } else {
            EXPECT_TRUE(insertion->inserted.isEmpty());
            EXPECT_EQ(insertion->fallback, QStringLiteral("hello world"));
            EXPECT_EQ(soundNames().last(), QStringLiteral("recording_error"));
            ASSERT_EQ(notifications().posted().size(), 1);
            EXPECT_EQ(notifications().posted().first().title, QStringLiteral("You Clicked Away - Text Saved"));
            EXPECT_EQ(notifications().posted().first().body,
                QStringLiteral("Press ") + AppSettings::load().pasteLastShortcutDisplayString()
                    + QStringLiteral(" to paste"));
            // On a click-away, the toast is added only when the app's own window is in front; the
            // error sound and the notification appear either way.
            EXPECT_EQ(toastMessages().size(), toastsBefore + (one.ownFrontmost ? 1 : 0));
            if (one.ownFrontmost) {
                EXPECT_EQ(lastToast()->message,
                    QStringLiteral("Copied! Press ") + AppSettings::load().pasteLastShortcutDisplayString()
                        + QStringLiteral(" to paste"));
                EXPECT_EQ(lastToast()->icon, QStringLiteral("exclamationmark.triangle.fill"));
            }
        }
    }
}

TEST_F(OrchestratorRunTest, MissingApplicationsAndIdentifiersCountAsTheSameTarget)
{
    struct Case
    {
        const char *name;
        std::optional<RunningApplication> atStart;
        std::optional<RunningApplication> atDelivery;
        bool inserts;
    };
    // A missing application on either side counts as the same target, and so do two applications
    // without identifiers even with different names; one identifier against none does not match.
    const QList<Case> cases {
        { "no target recorded", std::nullopt,
            application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor")), true },
        { "no application now", application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor")),
            std::nullopt, true },
        { "both without identifier", application(QStringLiteral("A"), QString()),
            application(QStringLiteral("B"), QString()), true },
        { "one without identifier", application(QStringLiteral("A"), QStringLiteral("org.example.A")),
            application(QStringLiteral("B"), QString()), false },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        insertion->inserted.clear();
        // The target at the start is set before startRecording, and the one at delivery before the
        // stop.
        insertion->current = one.atStart;
        startRecording();
        advance(1.0);
        insertion->current = one.atDelivery;
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitForTasks());
        EXPECT_EQ(insertion->inserted.size(), one.inserts ? 1 : 0);
    }
}

TEST_F(OrchestratorRunTest, AutoInsertOffLeavesTheTextInTheHistoryOnly)
{
    // With auto-insert off, nothing is typed and no fallback is set; the last sound is the normal
    // stop sound and the text lives only in the entry.
    changeSettings([](AppSettings &settings) { settings.setAutoInsertText(false); });
    recordAndStop();
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_EQ(insertion->fallback, std::nullopt);
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_stop"));
    EXPECT_TRUE(notifications().posted().isEmpty());
    EXPECT_EQ(onlyEntry().text(), QStringLiteral("hello world"));
}

TEST_F(OrchestratorRunTest, ClickAwayWithNotificationsOffStillPlaysAndToasts)
{
    // Turning notifications off removes only the notification; the error sound and the copied
    // toast still come.
    changeSettings([](AppSettings &settings) { settings.setShowNotifications(false); });
    startRecording();
    advance(1.0);
    insertion->ownAppFrontmost = true;
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(notifications().posted().isEmpty());
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_error"));
    EXPECT_TRUE(lastToast()->message.startsWith(QStringLiteral("Copied! Press ")));
}

TEST_F(OrchestratorRunTest, ClickAwayNamesTheFirstPasteLastBinding)
{
    struct Case
    {
        const char *name;
        QList<HotkeyBinding> bindings;
        QString key;
    };
    // The expected key text is that of the first binding in the list, not the second.
    const QList<Case> cases {
        // Nothing is bound: the texts still name Control+Command+V.
        { "none bound", {}, QStringLiteral("Ctrl+Super+V") },
        { "two bound", { HotkeyBinding::withNewId(0, 2048), HotkeyBinding::withNewId(49, 256) },
            QStringLiteral("Alt+A") },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        // Notifications are cleared per case so that exactly one is counted; the own window is not
        // in front at the start and is in front at the stop, which forces a click-away.
        changeSettings([&one](AppSettings &settings) { settings.pasteLastHotkeys = one.bindings; });
        notifications().clear();
        insertion->current = application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        insertion->ownAppFrontmost = false;
        startRecording();
        advance(1.0);
        insertion->ownAppFrontmost = true;
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitForTasks());
        ASSERT_EQ(notifications().posted().size(), 1);
        EXPECT_EQ(
            notifications().posted().first().body, QStringLiteral("Press ") + one.key + QStringLiteral(" to paste"));
        ASSERT_TRUE(lastToast());
        EXPECT_EQ(lastToast()->message, QStringLiteral("Copied! Press ") + one.key + QStringLiteral(" to paste"));
    }
}

TEST_F(OrchestratorRunTest, FailedInsertionKeepsTheTextForPasteLast)
{
    // The insertion fails, yet the entry is still a success and the text is kept as the fallback,
    // with a toast naming the paste-last shortcut.
    insertion->insertFails = true;
    recordAndStop();
    EXPECT_EQ(insertion->fallback, QStringLiteral("hello world"));
    ASSERT_TRUE(lastToast());
    EXPECT_EQ(lastToast()->message,
        QStringLiteral("Couldn't insert the text — press ") + AppSettings::load().pasteLastShortcutDisplayString()
            + QStringLiteral(" to paste it"));
    EXPECT_EQ(onlyEntry().status(), TranscriptionStatus::success);

    insertion->insertFails = false;
    // Once insertion works again, paste last types the kept text.
    orchestrator().pasteLastTranscription();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(insertion->inserted, QStringList { QStringLiteral("hello world") });
}

// ---- failures -------------------------------------------------------------------

TEST_F(OrchestratorRunTest, TranscriptionErrorKeepsAudioAndTellsTheUser)
{
    // A TranscriptionError gives the entry its description as the error text; the toast takes the
    // error's own icon, color and the long duration, and the notification adds the retry suffix.
    const TranscriptionError error = TranscriptionError::apiError(503, QStringLiteral("Service Unavailable"));
    speech->error = std::make_exception_ptr(error);
    recordAndStop();

    const TranscriptionEntry entry = onlyEntry();
    EXPECT_EQ(entry.status(), TranscriptionStatus::failed);
    EXPECT_EQ(entry.text(), QString());
    EXPECT_EQ(entry.errorMessage(), error.errorDescription());
    EXPECT_EQ(entry.targetApp(), QStringLiteral("Editor"));
    ASSERT_TRUE(entry.audioFileURL());
    // The failed entry keeps the upload that was sent, so a retry has audio to use.
    EXPECT_EQ(*entry.audioFileURL(), speech->calls.first());
    EXPECT_TRUE(QFileInfo::exists(*entry.audioFileURL()));

    ASSERT_TRUE(lastToast());
    EXPECT_EQ(lastToast()->message, error.errorDescription());
    EXPECT_EQ(lastToast()->icon, error.icon());
    EXPECT_EQ(lastToast()->color, error.color());
    EXPECT_EQ(lastToast()->duration, ToastManager::longDuration);
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Transcription Failed"));
    EXPECT_EQ(notifications().posted().first().body,
        error.errorDescription() + QStringLiteral(" - Saved to history for retry"));
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, false }));
    EXPECT_FALSE(indicatorShown());
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
    EXPECT_TRUE(insertion->inserted.isEmpty());
}

TEST_F(OrchestratorRunTest, OtherErrorSavesWithoutToast)
{
    // An error that is not a TranscriptionError stores its what() text but shows no toast, and its
    // notification body is a fixed retry hint.
    speech->error = std::make_exception_ptr(std::runtime_error("disk on fire"));
    recordAndStop();
    const TranscriptionEntry entry = onlyEntry();
    EXPECT_EQ(entry.status(), TranscriptionStatus::failed);
    EXPECT_EQ(entry.errorMessage(), QStringLiteral("disk on fire"));
    EXPECT_TRUE(toastMessages().isEmpty());
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Transcription Failed"));
    EXPECT_EQ(notifications().posted().first().body, QStringLiteral("Saved to history - you can retry"));
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
}

TEST_F(OrchestratorRunTest, ADictationMadeWithTheClockBehindAFullHistoryStaysInIt)
{
    // A machine that boots with its clock behind, before network time: every
    // stored row is newer than the dictation about to be saved.
    changeSettings([](AppSettings &settings) { settings.setMaxHistoryItems(2); });
    // Two rows are stored at now minus 2 and minus 1 minutes; moving the wall clock back a day
    // makes the new dictation older than both, while the history allows only 2 items.
    const QDateTime now = platform.clock().wallNow();
    for (const int minutes : { 2, 1 })
        ASSERT_TRUE(history->save(TranscriptionEntry(
            { .timestamp = now.addSecs(-60 * minutes), .text = QStringLiteral("stored %1").arg(minutes) })));
    platform.clock().setWallTime(now.addDays(-1));

    for (const bool fails : { true, false }) {
        SCOPED_TRACE(fails ? "failed dictation" : "delivered dictation");
        notifications().clear();
        // Failed first, then delivered; nullptr clears the error for the second pass.
        speech->error = fails ? std::make_exception_ptr(std::runtime_error("disk on fire")) : nullptr;
        recordAndStop();
        const QString upload = speech->calls.last();
        const QList<TranscriptionEntry> stored = entries();
        // The history stays at its limit of 2, yet the dictation just saved is among them, found
        // by its upload path.
        ASSERT_EQ(stored.size(), 2);
        const auto saved = std::find_if(stored.cbegin(), stored.cend(),
            [&upload](const TranscriptionEntry &entry) { return entry.audioFileURL() == upload; });
        ASSERT_NE(saved, stored.cend()) << "the dictation just saved is in the history";
        EXPECT_EQ(saved->status(), fails ? TranscriptionStatus::failed : TranscriptionStatus::success);
        EXPECT_TRUE(QFileInfo::exists(upload));
        // The upload stays on disk, referenced by its entry, with no journal note left.
        EXPECT_EQ(history->referencesAudioFile(upload), true) << "its audio belongs to its entry";
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
        if (fails) {
            ASSERT_EQ(notifications().posted().size(), 1);
            EXPECT_EQ(notifications().posted().first().body, QStringLiteral("Saved to history - you can retry"));
        }
    }
}

// ---- cancelling -------------------------------------------------------------------

TEST_F(OrchestratorRunTest, CancelRecordingDeletesTheFile)
{
    startRecording();
    advance(1.0);
    // Cancelling during the recording deletes its file, plays the cancel sound and sends nothing
    // to speech.
    orchestrator().cancelRecording();
    ASSERT_TRUE(waitForTasks());
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_TRUE(filesLeft().isEmpty());
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_cancel"));
    EXPECT_EQ(recordingStateChanges(), (QList<bool> { true, false }));
    EXPECT_FALSE(indicatorShown());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Recording cancelled and deleted")));

    // Also when nothing runs.
    orchestrator().cancelRecording();
    // A cancel with nothing running still reports a false recording state.
    EXPECT_EQ(recordingStateChanges(), (QList<bool> { true, false, false }));
}

TEST_F(OrchestratorRunTest, CancelKeyNeedsTwoPressesWithinThreeSeconds)
{
    startRecording();
    // A single press only asks for confirmation; the recording goes on.
    orchestrator().cancelTranscription();
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Cancel requested - waiting for confirmation")));
    EXPECT_TRUE(orchestrator().isRecording());

    // 3.1 s later is past the window, so this press counts as a new first press (the log line now
    // appears twice); 2.9 s after it falls inside the window and confirms the cancel.
    advance(3.1);
    orchestrator().cancelTranscription();
    EXPECT_TRUE(orchestrator().isRecording());
    EXPECT_EQ(log.count(QStringLiteral("⚠️ Cancel requested - waiting for confirmation")), 2);

    advance(2.9);
    orchestrator().cancelTranscription();
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_cancel"));
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(OrchestratorRunTest, CancelKeyTwiceDuringTranscriptionDropsTheReply)
{
    speech->hold = true;
    // The run is held mid-upload, so the two presses below cancel a transcription, not a
    // recording.
    recordAndStopUntilCall(0);
    ASSERT_TRUE(orchestrator().isProcessingTranscription());
    const QString upload = speech->calls.first();

    // The first press asks for confirmation; the second ends processing, clears the transcribing
    // state and hides the indicator at once.
    orchestrator().cancelTranscription();
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Transcription cancel requested - waiting for confirmation")));
    EXPECT_TRUE(orchestrator().isProcessingTranscription());
    orchestrator().cancelTranscription();
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
    EXPECT_FALSE(state->isTranscribing());
    EXPECT_FALSE(indicatorShown());
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_cancel"));
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, false }));

    // The cancel stops the upload itself, not only what becomes of its reply.
    ASSERT_TRUE(waitForTasks());
    // Call 0 is cancelled and never finishes, so no entry is stored, nothing is typed, and the
    // upload is deleted.
    EXPECT_EQ(speech->cancelledCalls, QList<int> { 0 });
    EXPECT_EQ(speech->finished, 0);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(insertion->inserted.isEmpty());
    // Nothing refers to the upload any more.
    EXPECT_FALSE(QFileInfo::exists(upload));
    EXPECT_TRUE(filesLeft().isEmpty());
}

TEST_F(OrchestratorRunTest, CancelledRunThatFailsAnywayTouchesNothingOfTheNextOne)
{
    speech->hold = true;
    recordAndStopUntilCall(0);
    // Two presses cancel the first run while its call is still held.
    orchestrator().cancelTranscription();
    orchestrator().cancelTranscription();
    ASSERT_FALSE(orchestrator().isProcessingTranscription());

    // A newer dictation reaches its own transcription.
    startRecording();
    advance(1.0);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitUntil([this]() { return speech->calls.size() == 2; }));
    ASSERT_TRUE(orchestrator().isProcessingTranscription());
    // Notifications are cleared so that the check below covers only what the cancelled call's
    // failure causes.
    notifications().clear();

    // The cancelled call ends with an error of its own.
    speech->release(0, std::make_exception_ptr(TranscriptionError::networkError(NetworkError::timeout())));
    settle();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(notifications().posted().isEmpty());
    EXPECT_TRUE(orchestrator().isProcessingTranscription());
    EXPECT_TRUE(state->isTranscribing());

    // The newer run then ends normally as the one entry, a success.
    speech->release(1);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(onlyEntry().status(), TranscriptionStatus::success);
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
}

TEST_F(OrchestratorRunTest, CancelKeyAfterTheStopBeforeTheRunDoesNothing)
{
    startRecording();
    advance(1.0);
    // No call has been made yet when the cancel key is pressed twice, so there is no run to cancel
    // and the dictation ends as a success.
    orchestrator().toggleRecording();
    // The conversion has not finished: the run has not begun.
    orchestrator().cancelTranscription();
    orchestrator().cancelTranscription();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(onlyEntry().status(), TranscriptionStatus::success);
}

// ---- a new dictation while the previous one is transcribed -------------------------

TEST_F(OrchestratorRunTest, EarlierRunDeliversToItsOwnTargetAndLeavesTheNewRecordingAlone)
{
    const RunningApplication editor = application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
    const RunningApplication terminal = application(QStringLiteral("Terminal"), QStringLiteral("org.example.Terminal"));
    speech->hold = true;
    speech->text = QStringLiteral("first");
    insertion->current = editor;
    // The first run is held at its call with Editor as its target; the next recording starts while
    // Terminal is focused.
    recordAndStopUntilCall(0);

    // The user goes on dictating into another application.
    insertion->current = terminal;
    startRecording();
    ASSERT_TRUE(indicatorShown());

    // The first run compares the focus with its own target; Terminal differs from Editor, so
    // "first" becomes the fallback instead of being typed.
    speech->release(0);
    ASSERT_TRUE(waitUntil([this]() { return speech->finished == 1 && !orchestrator().isProcessingTranscription(); }));
    settle();
    // Compared with its own target (Editor), the focus (Terminal) is elsewhere: nothing is typed there.
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_EQ(insertion->fallback, QStringLiteral("first"));
    // The recording that runs keeps its indicator and its target.
    EXPECT_TRUE(indicatorShown());
    EXPECT_TRUE(orchestrator().isRecording());
    // The running recording keeps its indicator and Terminal as its target.
    EXPECT_EQ(orchestrator().targetApplication(), terminal);

    speech->text = QStringLiteral("second");
    advance(1.0);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitUntil([this]() { return speech->calls.size() == 2; }));
    // Focus moved somewhere else meanwhile: the second run's target still counts.
    insertion->current = editor;
    speech->release(1);
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_EQ(insertion->fallback, QStringLiteral("second"));
    EXPECT_EQ(entries().size(), 2);
    // Each entry keeps the target of its own run: "first" with Editor, the other with Terminal.
    for (const TranscriptionEntry &entry : entries())
        EXPECT_EQ(entry.targetApp(),
            entry.text() == QStringLiteral("first") ? QStringLiteral("Editor") : QStringLiteral("Terminal"));
}

TEST_F(OrchestratorRunTest, EarlierRunThatFailsLeavesTheNewRecordingAlone)
{
    struct Case
    {
        const char *name;
        std::exception_ptr error;
    };
    const QList<Case> cases {
        { "transcription error",
            std::make_exception_ptr(TranscriptionError::apiError(503, QStringLiteral("Service Unavailable"))) },
        { "other error", std::make_exception_ptr(std::runtime_error("disk on fire")) },
    };
    const RunningApplication terminal = application(QStringLiteral("Terminal"), QStringLiteral("org.example.Terminal"));
    speech->hold = true;
    // speech stays held for every case, so call index and case index match: each case makes one
    // call, and the second recording is cancelled before it reaches speech.
    for (int call = 0; call < cases.size(); ++call) {
        const Case &one = cases.at(call);
        SCOPED_TRACE(one.name);
        insertion->current = application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        recordAndStopUntilCall(call);
        insertion->current = terminal;
        startRecording();

        // The earlier run fails while the new recording runs; the recording keeps its indicator,
        // state and target.
        speech->release(call, one.error);
        ASSERT_TRUE(waitUntil([this]() { return !orchestrator().isProcessingTranscription(); }));
        settle();
        EXPECT_EQ(entries().first().status(), TranscriptionStatus::failed);
        EXPECT_EQ(entries().first().targetApp(), QStringLiteral("Editor"));
        EXPECT_TRUE(indicatorShown());
        EXPECT_TRUE(orchestrator().isRecording());
        EXPECT_TRUE(state->isRecording());
        EXPECT_EQ(orchestrator().targetApplication(), terminal);

        // Cancelling the new recording leaves the orchestrator idle for the next case.
        orchestrator().cancelRecording();
        ASSERT_TRUE(waitForTasks());
    }
}

// ---- paste last -------------------------------------------------------------------

TEST_F(OrchestratorRunTest, PasteLastBeforeAnyDictationOnlyLogs)
{
    // With no dictation yet, paste last logs the request and exactly one error line, types nothing
    // and shows no toast.
    orchestrator().pasteLastTranscription();
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(log.contains(QStringLiteral("📋 PASTE LAST requested")));
    EXPECT_EQ(log.lines().filter(QStringLiteral("🔴 Error pasting last transcription: ")).size(), 1);
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_TRUE(toastMessages().isEmpty());
}

TEST_F(OrchestratorRunTest, PasteLastAfterClickAwayTypesTheText)
{
    startRecording();
    advance(1.0);
    // Focus moves to another application before the stop, so delivery keeps the text as a
    // fallback; paste last then types it.
    insertion->current = application(QStringLiteral("Browser"), QStringLiteral("org.example.Browser"));
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());
    ASSERT_TRUE(insertion->inserted.isEmpty());
    orchestrator().pasteLastTranscription();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(insertion->inserted, QStringList { QStringLiteral("hello world") });
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Last transcription inserted successfully")));
}

// ---- silence, with the real speech-to-text client -----------------------------------

namespace {

// The orchestrator over the real speech-to-text client, which checks the audio
// for silence before it sends anything to the relay stand-in.
class OrchestratorSilenceTest : public OrchestratorRunTest
{
protected:
    void SetUp() override
    {
        OrchestratorRunTest::SetUp();
        // The base SetUp has already built an orchestrator; swapping in client.service and calling
        // build() again makes the orchestrator use the real client.
        dependencies.transcriptionService = client.service;
        build();
    }

    // client is declared before relay, so it is built first, and relay can bind to its member.
    RelayTranscription client { platform.defaults() };
    RelayStandIn &relay = client.relay;
};

} // namespace

TEST_F(OrchestratorSilenceTest, SilentRecordingEndsBeforeAnyRequest)
{

    // Zero amplitude makes the recording silent, so the client stops before sending: no relay
    // request, no entry and no files are left.
    recorder->amplitude = 0.0;
    recordAndStop();

    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(filesLeft().isEmpty());
    // The silent case sets the state's error text, plays the error sound, shows an orange toast
    // and posts one notification, after one transcribing phase.
    EXPECT_EQ(state->errorMessage(), QStringLiteral("No audio input, check mic settings!"));
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_error"));
    EXPECT_EQ(lastToast()->message, QStringLiteral("No audio detected. Check microphone input in Settings."));
    EXPECT_EQ(lastToast()->color, Theme::Colors::orange());
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("No Audio Detected"));
    EXPECT_EQ(
        notifications().posted().first().body, QStringLiteral("Check your microphone selection in Zembra Settings"));
    EXPECT_EQ(transcribingStateChanges(), (QList<bool> { true, false }));
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
    EXPECT_TRUE(log.lines().filter(QStringLiteral("SILENT AUDIO DETECTED")).size() == 1);
}

TEST_F(OrchestratorSilenceTest, EarlierSilentRunLeavesTheNewRecordingAlone)
{
    const RunningApplication terminal = application(QStringLiteral("Terminal"), QStringLiteral("org.example.Terminal"));
    // The indicator size is set to none for this test; both tests that hold workers start from
    // that setting.
    changeSettings([](AppSettings &settings) { settings.setRecordingIndicatorSize(RecordingIndicatorSize::none); });

    // Workers are held so the silent recording is still waiting for conversion when the next
    // recording starts.
    BusyWorkers workers;
    recorder->amplitude = 0.0;
    startRecording();
    advance(1.0);
    orchestrator().toggleRecording();
    settle();
    // The silent recording is still waiting for its conversion when the next one starts.
    recorder->amplitude = 0.3;
    insertion->current = terminal;
    startRecording();

    workers.release();
    // Releasing the workers lets the silent run reach its check; waiting on the log line marks
    // that it has run.
    ASSERT_TRUE(waitUntil([this]() { return !log.lines().filter(QStringLiteral("SILENT AUDIO DETECTED")).isEmpty(); }));
    settle();
    EXPECT_EQ(lastToast()->message, QStringLiteral("No audio detected. Check microphone input in Settings."));
    // The old dictation's error card would take the place of the new recording's indicator.
    EXPECT_EQ(indicator->errorWindow(), nullptr);
    EXPECT_FALSE(state->showingError());
    EXPECT_TRUE(orchestrator().isRecording());
    EXPECT_TRUE(state->isRecording());
    EXPECT_EQ(orchestrator().targetApplication(), terminal);
    EXPECT_FALSE(orchestrator().isProcessingTranscription());
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(OrchestratorRunTest, OtherServicesSkipTheSilenceCheck)
{
    // OrchestratorRunTest keeps the fixture's speech service, so silent audio is still uploaded
    // and stored as a success.
    recorder->amplitude = 0.0;
    recordAndStop();
    EXPECT_EQ(speech->calls.size(), 1);
    EXPECT_EQ(onlyEntry().status(), TranscriptionStatus::success);
}
