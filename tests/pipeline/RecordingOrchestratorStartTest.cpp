// Starting a dictation and the early dead-microphone check.

#include "ui/Theme.h"
#include "ui/ToastManager.h"
#include "pipeline/DictationJournal.h"
#include "pipeline/OrchestratorFixture.h"
#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "support/HeldDatabaseLock.h"
#include "core/FileLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using Status = MicrophoneAvailabilityChecker::MicrophoneStatus;

namespace {

class OrchestratorStartTest : public OrchestratorFixture
{
protected:
    void SetUp() override
    {
        OrchestratorFixture::SetUp();
        build();
    }
};

} // namespace

// Drives one complete, successful start. It checks the recording state and the indicator, which is
// labelled with the insertion service's current app. It also checks for one start cue, one `true`
// announcement, the captured bundle identifier and the log lines. Last, it checks that the
// starting flag has dropped back to false once the start finished.
TEST_F(OrchestratorStartTest, StartShowsIndicatorPlaysCueAndAnnounces)
{
    startRecording();

    EXPECT_TRUE(state->isRecording());
    EXPECT_TRUE(indicatorShown());
    EXPECT_EQ(indicator->targetAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(soundNames(), QStringList { QStringLiteral("recording_start") });
    EXPECT_EQ(recordingStateChanges(), QList<bool> { true });
    // The start path restores the clipboard once per start, so a second restore here would mean a
    // step ran twice.
    EXPECT_EQ(insertion->clipboardRestores, 1);
    EXPECT_EQ(orchestrator().targetApplication()->bundleIdentifier, QStringLiteral("org.example.Editor"));
    // Compares addresses, so the active recorder must be the fixture's own recorder object, not
    // merely an equal one.
    EXPECT_EQ(&orchestrator().activeRecorder(), recorder.get());
    EXPECT_TRUE(log.contains(QStringLiteral("🎯 Captured target app: Editor")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [Recording] Recording started successfully")));
    EXPECT_FALSE(orchestrator().isStartingRecording());
}

// Resetting `current` leaves no target app, but the start goes on anyway: the capture line is not
// logged and the indicator shows with no app name.
TEST_F(OrchestratorStartTest, NoTargetMeansNoCaptureLineAndNoName)
{
    insertion->current.reset();
    startRecording();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Captured target app")).isEmpty());
    EXPECT_TRUE(indicatorShown());
    EXPECT_EQ(indicator->targetAppName(), std::nullopt);
}

// `holdStarts` keeps the recorder's start pending, so `isStartingRecording` stays true. Toggles
// are then ignored until the flag has been set for more than 10 s. At exactly 10.0 s it is still
// ignored, and at 10.5 s it is force-reset and a second start is issued. When both held starts
// complete, only one recording may survive.
TEST_F(OrchestratorStartTest, SecondToggleDuringStartIsIgnoredUntilTheFlagIsStaleForTenSeconds)
{
    recorder->holdStarts = true;
    orchestrator().toggleRecording();
    settle();
    // Without this, the duplicate-toggle checks below would be testing an idle orchestrator.
    ASSERT_TRUE(orchestrator().isStartingRecording());

    orchestrator().toggleRecording();
    EXPECT_EQ(
        log.count(QStringLiteral("⚠️ [Recording] Start already in progress — ignoring duplicate hotkey")), 1);

    // Exactly 10.0 s of fake time is not yet stale: the age test is strict, so this toggle is the
    // second one logged as a duplicate.
    platform.clock().advanceBySeconds(10.0);
    orchestrator().toggleRecording();
    EXPECT_EQ(
        log.count(QStringLiteral("⚠️ [Recording] Start already in progress — ignoring duplicate hotkey")), 2);
    // A differently worded reset line must not show up; only the wording checked at the next step
    // counts.
    EXPECT_FALSE(log.contains(QStringLiteral("🔴 [Recording] Force-resetting stuck isStartingRecording flag")));

    // Now 10.5 s have passed in all, over the limit, so this toggle resets the flag and starts
    // again.
    platform.clock().advanceBySeconds(0.5);
    orchestrator().toggleRecording();
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Recording] isStartingRecording stuck for >10s — force-resetting")));
    settle();
    // Two starts: the first, still held, and the one issued after the reset.
    EXPECT_EQ(recorder->starts, 2);

    // Both starts come back: exactly one recording is live, none is left running unowned.
    recorder->releaseStarts();
    // `waitUntil` polls until the condition holds or gives up, and the assert stops the test if it
    // gave up.
    ASSERT_TRUE(waitUntil([this]() { return orchestrator().isRecording(); }));
    settle();
    EXPECT_TRUE(recorder->isRecording());
    // One file left means the start that lost was discarded together with its file.
    EXPECT_EQ(filesLeft().size(), 1);
    // Two starts completed, yet the change was announced only once.
    EXPECT_EQ(recordingStateChanges(), QList<bool> { true });
}

// A failed permission check ends the start with no cue, toast or notification. First the
// microphone permission is missing, and the start stops before accessibility is even asked. Then
// the microphone is granted but accessibility is refused, so accessibility is checked once and
// still nothing starts.
TEST_F(OrchestratorStartTest, MissingPermissionEndsTheStartSilently)
{
    permissions().microphone = false;
    orchestrator().toggleRecording();
    settle();
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔴 [Recording] Permission check failed — mic or accessibility not authorized")));
    // Zero accessibility checks shows the microphone permission is looked at first and stops the
    // start on its own.
    EXPECT_EQ(insertion->accessibilityChecks, 0);
    EXPECT_FALSE(orchestrator().isStartingRecording());
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_TRUE(soundNames().isEmpty());
    EXPECT_TRUE(toastMessages().isEmpty());

    permissions().microphone = true;
    insertion->accessibility = false;
    orchestrator().toggleRecording();
    settle();
    // Exactly one check: the second toggle got past the microphone permission and stopped at
    // accessibility.
    EXPECT_EQ(insertion->accessibilityChecks, 1);
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_TRUE(notifications().posted().isEmpty());
}

// Each unavailable status ends the start before any recorder start and shows its own text twice:
// as a long orange toast with a slashed-mic icon and as a notification. A hogging app's name, when
// known, is put into the sentence; otherwise a generic sentence is used.
TEST_F(OrchestratorStartTest, UnavailableMicrophoneShowsTheNotice)
{
    // One scripted availability status paired with the text the user must see for it.
    struct Case
    {
        Status status;
        QString message;
    };
    const QList<Case> cases {
        { Status::deviceUnavailable(QStringLiteral("No default audio input device")),
            QStringLiteral("No default audio input device") },
        { Status::deviceHogged(QStringLiteral("FaceTime")),
            QStringLiteral("FaceTime is using the microphone. End your call or switch apps.") },
        { Status::deviceHogged(std::nullopt), QStringLiteral("Another app is using the microphone exclusively.") },
        { Status::noInputDevices(), QStringLiteral("No microphone found. Connect a microphone and try again.") },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.message.toStdString());
        // `micStatus` is what the fixture's availability hook returns (the hook at the
        // last-but-two test returns it too), so this chooses the check's result.
        micStatus = one.status;
        // Notifications are cleared per case so the size check counts only this case's post.
        // Toasts are not cleared, which is why the last toast is read.
        notifications().clear();
        orchestrator().toggleRecording();
        // `waitForTasks` reports whether background work finished, and the case cannot be judged
        // before it has.
        ASSERT_TRUE(waitForTasks());
        EXPECT_FALSE(orchestrator().isStartingRecording());
        EXPECT_FALSE(orchestrator().isRecording());
        // This stays zero through every case, since no case ever reaches the recorder.
        EXPECT_EQ(recorder->starts, 0);
        ASSERT_TRUE(lastToast());
        EXPECT_EQ(lastToast()->message, one.message);
        EXPECT_EQ(lastToast()->icon, QStringLiteral("mic.slash.fill"));
        EXPECT_EQ(lastToast()->color, Theme::Colors::orange());
        EXPECT_EQ(lastToast()->duration, ToastManager::longDuration);
        ASSERT_EQ(notifications().posted().size(), 1);
        EXPECT_EQ(notifications().posted().first().title, QStringLiteral("Microphone Unavailable"));
        EXPECT_EQ(notifications().posted().first().body, one.message);
        // The error cue plays, read from the end since the list is not cleared between cases.
        EXPECT_EQ(soundNames().last(), QStringLiteral("recording_error"));
    }
}

// Turning notifications off in the settings removes the system notification only; the in-app toast
// for the same failure still appears once.
TEST_F(OrchestratorStartTest, NotificationsOffKeepsTheToastButPostsNothing)
{
    changeSettings([](AppSettings &settings) { settings.setShowNotifications(false); });
    micStatus = Status::noInputDevices();
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(notifications().posted().isEmpty());
    EXPECT_EQ(toastMessages().size(), 1);
}

// While a call holds the voice-processing path, the start goes straight to the fallback recorder.
// The main recorder is never started, and other audio is not ducked.
TEST_F(OrchestratorStartTest, CallInProgressRecordsOnTheFallbackWithoutDucking)
{
    micStatus = Status::voiceProcessingActive();
    startRecording();
    EXPECT_EQ(&orchestrator().activeRecorder(), fallback.get());
    EXPECT_EQ(fallback->starts, 1);
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("🔊 [Ducking] skipped → recording via call recorder (call active)")));
    EXPECT_EQ(soundNames(), QStringList { QStringLiteral("recording_start") });
    // 0.3 s of fake time would be enough for a ducking fade to begin writing to the sinks, so an
    // empty list shows none was begun.
    advance(0.3);
    EXPECT_TRUE(audioSystem().sinkWrites().isEmpty());
}

// Starting on the main recorder fades other audio down. Every volume write stays at or below the
// speakers' starting 0.80, and by 0.6 s the speakers are below that level or muted.
TEST_F(OrchestratorStartTest, MainRecorderDucksOtherAudio)
{
    startRecording();
    // 0.6 s of fake time lets the fade run.
    advance(0.6);
    const QStringList writes = audioSystem().sinkWrites();
    ASSERT_FALSE(writes.isEmpty());
    // Down, never up: every step of the fade is at most the 80 % the speakers had.
    for (const QString &write : writes) {
        // Only writes that begin with `volume ` carry levels; other sink commands are skipped.
        if (!write.startsWith(QStringLiteral("volume ")))
            continue;
        // `mid(7)` drops the seven characters of `volume `, leaving comma-separated channel
        // levels; for example, `volume 0.60,0.60` yields two values of 0.60.
        for (const QString &channel : write.mid(7).split(QLatin1Char(',')))
            EXPECT_LE(channel.toDouble(), 0.80) << write.toStdString();
    }
    const std::optional<AudioDevice> speakers = audioSystem().sinkNamed(QStringLiteral("speakers"));
    ASSERT_TRUE(speakers);
    // The bound is 0.79 rather than 0.80, so float rounding of an untouched 0.80 cannot pass as a
    // fade.
    EXPECT_TRUE(speakers->muted || speakers->volume() < 0.79f)
        << "the speakers are at " << speakers->volume() << " after the fade";
}

// Each failed start raises `consecutiveAudioHardwareFailures` by one. Failures 1 and 2 show the
// red retry text, and from the third on the orange busy text is shown. No cue and no notification
// accompany any of them. One successful start sets the count back to zero.
TEST_F(OrchestratorStartTest, StartFailuresCountUpToTheBusyText)
{
    recorder->failStarts = true;
    const QString retry = QStringLiteral("Couldn't start recording — please try again");
    const QString busy = QStringLiteral("Microphone is busy or unavailable. If you're on a call, it should free up "
                                        "when the call ends — then try again.");
    // Four attempts cover both sides of the switch at three.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        orchestrator().toggleRecording();
        ASSERT_TRUE(waitForTasks());
        EXPECT_EQ(orchestrator().consecutiveAudioHardwareFailures(), attempt);
        ASSERT_TRUE(lastToast());
        // `attempt < 3` is the boundary under test: the third failure, count 3, is the first to
        // get the busy text.
        EXPECT_EQ(lastToast()->message, attempt < 3 ? retry : busy);
        EXPECT_EQ(lastToast()->color, attempt < 3 ? Theme::Colors::red() : Theme::Colors::orange());
        EXPECT_FALSE(orchestrator().isStartingRecording());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 [Recording] Failed to start recording: failedToStart")));
    EXPECT_TRUE(soundNames().isEmpty());
    EXPECT_TRUE(notifications().posted().isEmpty());

    recorder->failStarts = false;
    startRecording();
    EXPECT_EQ(orchestrator().consecutiveAudioHardwareFailures(), 0);
}

// Cancelling while the recorder's start is held clears the starting flag at once. When the held
// start later completes, the orchestrator must not take it up: no recorder left running, no file,
// no `true` announcement, no indicator. Then a fresh start must still work.
TEST_F(OrchestratorStartTest, CancelDuringTheStartKeepsTheMicrophoneOff)
{
    recorder->holdStarts = true;
    orchestrator().toggleRecording();
    settle();
    ASSERT_TRUE(orchestrator().isStartingRecording());

    orchestrator().cancelRecording();
    // This is checked before the release, so the cancel alone clears the flag.
    EXPECT_FALSE(orchestrator().isStartingRecording());
    recorder->releaseStarts();
    ASSERT_TRUE(waitForTasks());

    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(filesLeft().isEmpty());
    // No `true` at all means the late start never announced a recording.
    EXPECT_FALSE(recordingStateChanges().contains(true));
    EXPECT_FALSE(indicatorShown());

    // The next toggle starts normally.
    startRecording();
    EXPECT_TRUE(recorder->isRecording());
}

// An interruption notification is ignored while idle and while a start is held. During a recording
// it ends the dictation without cancelling the recorder a second time. It shows a long orange
// toast and plays the error cue, and the ducked audio comes back. Without a file named in the
// notification, nothing is transcribed or stored.
TEST_F(OrchestratorStartTest, InterruptionEndsTheRecording)
{
    // Ignored while idle and while the start still waits for the recorder.
    NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted"));
    recorder->holdStarts = true;
    orchestrator().toggleRecording();
    settle();
    // This post arrives while the start is held; the empty toast list just below shows it was
    // dropped.
    NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted"));
    EXPECT_TRUE(toastMessages().isEmpty());
    recorder->releaseStarts();
    ASSERT_TRUE(waitUntil([this]() { return orchestrator().isRecording(); }));

    advance(0.6);
    // The first sink is the speakers, which started at 0.8. The value is below that only if
    // ducking took place.
    const float speakerVolume = audioSystem().sinks().first().volume();
    ASSERT_LT(speakerVolume, 0.8f); // other audio is ducked while recording
    // As a real recorder does: it ends its own recording, then tells.
    recorder->cancelRecording();
    // The count is taken after the fake recorder's own cancel, so any further cancel would come
    // from the orchestrator.
    const int cancels = recorder->cancels;
    NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted"));
    EXPECT_EQ(recorder->cancels, cancels); // the orchestrator leaves the recorder alone
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_FALSE(state->isRecording());
    EXPECT_FALSE(indicatorShown());
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_error"));
    ASSERT_EQ(toastMessages(), QStringList { QStringLiteral("Audio device changed — recording stopped. Try again.") });
    EXPECT_EQ(lastToast()->icon, QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(lastToast()->color, Theme::Colors::orange());
    EXPECT_EQ(lastToast()->duration, ToastManager::longDuration);
    EXPECT_EQ(recordingStateChanges(), (QList<bool> { true, false }));
    EXPECT_EQ(orchestrator().currentRecordingURL(), std::nullopt);
    EXPECT_EQ(orchestrator().targetApplication(), std::nullopt);
    // One second of fake time lets the ducking fade return the speakers to their starting 0.8.
    advance(1.0);
    EXPECT_FLOAT_EQ(audioSystem().sinks().first().volume(), 0.8f);
    // No file URL came with the notification, so there is no audio to transcribe or keep.
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_TRUE(entries().isEmpty());

    // The next toggle starts a new recording.
    startRecording();
    // The third entry shows that the interrupted dictation left nothing that blocks the next
    // start.
    EXPECT_EQ(recordingStateChanges(), (QList<bool> { true, false, true }));
}


// When the notification names the current recording's file, the orchestrator saves it as a failed
// history entry. The entry holds the target app and a duration near 2 s. The audio is converted to
// an `.m4a` next to the original, and the original is removed. One "Recording Interrupted"
// notification says it can be retried.
TEST_F(OrchestratorStartTest, InterruptionKeepsWhatWasRecordedAsARetryableFailedEntry)
{
    startRecording();
    // Two seconds of fake time give the 2.0 s duration checked below, within 0.01.
    advance(2.0);
    // As a real recorder does when its microphone goes: it ends the recording,
    // keeps the file and names it.
    const std::optional<QString> kept = recorder->stopRecording();
    ASSERT_TRUE(kept);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("audioRecordingInterrupted"), { { QStringLiteral("recordingURL"), *kept } });
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_EQ(toastMessages(), QStringList { QStringLiteral("Audio device changed — recording stopped. Try again.") });
    ASSERT_TRUE(waitForTasks());

    EXPECT_TRUE(speech->calls.isEmpty());
    const QList<TranscriptionEntry> rows = entries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status(), TranscriptionStatus::failed);
    EXPECT_EQ(rows.first().targetApp(), QStringLiteral("Editor"));
    EXPECT_NEAR(rows.first().duration().value_or(0), 2.0, 0.01);
    ASSERT_TRUE(rows.first().audioFileURL());
    const QString upload = *rows.first().audioFileURL();
    // `chopped(4)` removes the last four characters of the kept path, so a path ending in
    // `rec.wav` yields `rec.m4a`.
    EXPECT_EQ(upload, kept->chopped(4) + QStringLiteral(".m4a"));
    EXPECT_TRUE(QFileInfo::exists(upload));
    // The original file is removed once the converted copy exists.
    EXPECT_FALSE(QFileInfo::exists(*kept));
    ASSERT_EQ(notifications().titles(), QStringList { QStringLiteral("Recording Interrupted") });
    EXPECT_EQ(notifications().posted().first().body,
        QStringLiteral("The microphone went away. What was recorded is saved to history for retry."));

    // A recording that is not this dictation's is not taken for it.
    startRecording();
    // The named file is not the current recording's, so it is ignored and the history keeps its
    // single entry.
    NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted"),
        { { QStringLiteral("recordingURL"), folder.filePath(QStringLiteral("someone-else.wav")) } });
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(entries().size(), 1);
}

// `writeGarbage` makes the fake recorder write a file that cannot be converted. The entry then
// points at the original file, which is left in place, and the notification is still posted.
TEST_F(OrchestratorStartTest, AnInterruptedRecordingThatCannotBeConvertedIsKeptAsItIs)
{
    recorder->writeGarbage = true;
    startRecording();
    advance(2.0);
    const std::optional<QString> kept = recorder->stopRecording();
    ASSERT_TRUE(kept);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("audioRecordingInterrupted"), { { QStringLiteral("recordingURL"), *kept } });
    ASSERT_TRUE(waitForTasks());

    const QList<TranscriptionEntry> rows = entries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status(), TranscriptionStatus::failed);
    EXPECT_EQ(rows.first().audioFileURL(), *kept);
    EXPECT_TRUE(QFileInfo::exists(*kept));
    EXPECT_EQ(notifications().titles(), QStringList { QStringLiteral("Recording Interrupted") });
}

// The history database is locked by another holder, so saving the entry fails. The notification
// says the audio could not be saved to history, not that it is saved. The converted file stays and
// is noted in the dictation journal.
TEST_F(OrchestratorStartTest, AnInterruptedRecordingThatCannotBeStoredIsNeverCalledSaved)
{
    startRecording();
    advance(2.0);
    const std::optional<QString> kept = recorder->stopRecording();
    ASSERT_TRUE(kept);
    {
        // Another program holds the history file past the save's wait.
        HeldDatabaseLock lock(history->dbPath());
        // Without the lock truly held, the save would succeed and the test would prove nothing.
        ASSERT_TRUE(lock.isHeld());
        NotificationCenter::defaultCenter().post(
            QStringLiteral("audioRecordingInterrupted"), { { QStringLiteral("recordingURL"), *kept } });
        // All work must finish inside the block, while the lock is still held; the lock is
        // released when the block ends, before history is read.
        ASSERT_TRUE(waitForTasks());
    }
    EXPECT_TRUE(entries().isEmpty());
    ASSERT_EQ(notifications().titles(), QStringList { QStringLiteral("Recording Interrupted") });
    EXPECT_EQ(notifications().posted().first().body,
        QStringLiteral("The microphone went away. What was recorded couldn't be saved to history."));
    const QString upload = kept->chopped(4) + QStringLiteral(".m4a");
    EXPECT_TRUE(QFileInfo::exists(upload));
    EXPECT_TRUE(DictationJournal::notedFiles().contains(upload)) << "the next launch finds it";
}

// A recorder whose file refused a write (a full disk) ends the dictation as a
// failed recording, never a transcript of part of it: the user is told why,
// and what reached the disk waits in the history for a retry.
TEST_F(OrchestratorStartTest, ARecordingTheDiskRefusedIsToldAsSuchAndKeptForARetry)
{
    // Runs twice: once with a writable history and once with the database locked. The interruption
    // carries a `writeError` beside the file. Then it checks the case where no file was kept at
    // all.
    const QString toast
        = QStringLiteral("Recording stopped — it couldn't be written to disk. Free up space and try again.");
    // Both passes share the same toast; only the notification body and the stored entry differ.
    for (const bool historyWritable : { true, false }) {
        SCOPED_TRACE(historyWritable ? "saved to history" : "the history refuses it too");
        // History and notifications are emptied so each pass counts from zero. Toasts are not, so
        // the last toast is read.
        history->deleteAll();
        notifications().clear();
        startRecording();
        advance(2.0);
        // As a real recorder does: it ends the recording, keeps the file and says why.
        const std::optional<QString> kept = recorder->stopRecording();
        ASSERT_TRUE(kept);
        {
            // The lock exists only in the refusing pass and is released when this inner block
            // ends.
            std::optional<HeldDatabaseLock> lock;
            if (!historyWritable) {
                lock.emplace(history->dbPath());
                ASSERT_TRUE(lock->isHeld());
            }
            NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted"),
                { { QStringLiteral("recordingURL"), *kept },
                    { QStringLiteral("writeError"), QStringLiteral("No space left on device") } });
            // These checks run right after the post, before any background work, so the
            // orchestrator stops and tells the user straight away.
            EXPECT_FALSE(orchestrator().isRecording());
            EXPECT_FALSE(indicatorShown());
            EXPECT_EQ(soundNames().last(), QStringLiteral("recording_error"));
            // This is the toast for a write error with a kept file, in red with a triangle icon,
            // unlike the orange toast for a plain interruption.
            ASSERT_EQ(toastMessages().last(), toast);
            EXPECT_EQ(lastToast()->icon, QStringLiteral("exclamationmark.triangle.fill"));
            EXPECT_EQ(lastToast()->color, Theme::Colors::red());
            EXPECT_EQ(lastToast()->duration, ToastManager::longDuration);
            ASSERT_TRUE(waitForTasks());
        }
        EXPECT_TRUE(speech->calls.isEmpty()) << "nothing of it is transcribed unasked";
        ASSERT_EQ(notifications().titles(), QStringList { QStringLiteral("Recording Interrupted") });
        const QString upload = kept->chopped(4) + QStringLiteral(".m4a");
        EXPECT_TRUE(QFileInfo::exists(upload));
        if (!historyWritable) {
            EXPECT_TRUE(entries().isEmpty());
            EXPECT_EQ(notifications().posted().first().body,
                QStringLiteral("The recording couldn't be written to disk. What was recorded couldn't be saved to "
                               "history."));
            EXPECT_TRUE(DictationJournal::notedFiles().contains(upload)) << "the next launch finds it";
            // Skips the entry checks, which hold only when the save succeeded.
            continue;
        }
        EXPECT_EQ(notifications().posted().first().body,
            QStringLiteral("The recording couldn't be written to disk. What was recorded is saved to history for "
                           "retry."));
        const QList<TranscriptionEntry> rows = entries();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().status(), TranscriptionStatus::failed);
        // The stored error joins a fixed sentence with the `writeError` text after a colon.
        EXPECT_EQ(rows.first().errorMessage(),
            QStringLiteral("Recording stopped — it couldn't be written to disk: No space left on device"));
        EXPECT_EQ(rows.first().audioFileURL(), upload);
    }

    // Nothing kept: the toast alone tells of it, and says so.
    history->deleteAll();
    notifications().clear();
    startRecording();
    recorder->cancelRecording();
    NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted"),
        { { QStringLiteral("writeError"), QStringLiteral("No space left on device") } });
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_EQ(toastMessages().last(),
        QStringLiteral("Recording stopped — it couldn't be written to disk, and nothing of it was kept. Free up space "
                       "and try again."));
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(notifications().posted().isEmpty());
}

// The fake recorder reports only 0.1 s of audio, though a full second of fake time passes. That is
// too little to keep: no entry, no notification, and the file itself is deleted.
TEST_F(OrchestratorStartTest, InterruptionThatKeptTooLittleAudioSavesNothing)
{
    recorder->secondsOfAudio = 0.1;
    startRecording();
    advance(1.0);
    const std::optional<QString> kept = recorder->stopRecording();
    ASSERT_TRUE(kept);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("audioRecordingInterrupted"), { { QStringLiteral("recordingURL"), *kept } });
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(notifications().posted().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(*kept));
}

// `isRecordingChanged` fires only on a real change. The second cancel, made while already idle,
// emits nothing, so exactly `true` then `false` is seen.
TEST_F(OrchestratorStartTest, IsRecordingAnnouncesEachChange)
{
    QList<bool> seen;
    QObject::connect(
        &orchestrator(), &RecordingOrchestrator::isRecordingChanged, [&seen](bool value) { seen.append(value); });
    startRecording();
    orchestrator().cancelRecording();
    orchestrator().cancelRecording();
    EXPECT_EQ(seen, (QList<bool> { true, false }));
    // The log line records the old and new value on each change.
    EXPECT_TRUE(log.contains(QStringLiteral("🔔 [State] isRecording changed: false → true")));
}

// ---- the early dead-microphone check ----------------------------------------

TEST_F(OrchestratorStartTest, EarlyCheckVerdicts)
{
    // One case scripts the main recorder's level readings in dB, whether it must fall back, any
    // expected toast, and the verdict's log line. A first sample of -30 passes at once. -160 then
    // -159.5 is absolute silence at sample 2, which falls back early. Levels rising only to -125
    // by 1.0 s count as a dead mic. A maximum of -60 gives a yellow low-volume toast without
    // falling back. Exactly -50 counts as audio detected, with no toast.
    struct Case
    {
        const char *name;
        QList<float> levels;
        bool fallsBack;
        std::optional<QString> toast;
        QString logLine;
    };
    const QList<Case> cases {
        { "good first sample", { -30.0f }, false, std::nullopt,
            QStringLiteral("🟢 [EarlyMicDetection] Good signal at sample 1. Level: -30.0 dB") },
        { "absolute silence at sample 2", { -160.0f, -159.5f, -20.0f }, true, std::nullopt,
            QStringLiteral("🟡 [EarlyMicDetection] Absolute silence at sample 2 — fast fallback") },
        { "dead microphone", { -140.0f, -135.0f, -130.0f, -125.0f }, true, std::nullopt,
            QStringLiteral("🔴 [EarlyMicDetection] Dead mic — max -125.0 dB after 1.0s") },
        { "low volume", { -100.0f, -80.0f, -60.0f }, false,
            QStringLiteral("Mic volume seems low — check input level in Settings"),
            QStringLiteral("🟡 [EarlyMicDetection] Low volume warning — max -60.0 dB") },
        { "exactly -50 dB", { -50.0f }, false, std::nullopt,
            QStringLiteral("🟢 [EarlyMicDetection] Audio detected. Max level: -50.0 dB") },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        // `levelReads` is reset so this case's script is read from its first entry.
        recorder->levels = one.levels;
        recorder->levelReads = 0;
        // The fallback recorder gets a healthy -20 dB, so its own check does not end the
        // recording.
        fallback->levels = { -20.0f };
        const int fallbackStarts = fallback->starts;
        const qsizetype toastsBefore = toastMessages().size();
        startRecording();
        // 1.5 s of fake time passes the 1.0 s verdict point named in the dead-mic line.
        advance(1.5);

        EXPECT_TRUE(log.contains(one.logLine));
        EXPECT_EQ(fallback->starts - fallbackStarts, one.fallsBack ? 1 : 0);
        EXPECT_TRUE(orchestrator().isRecording());
        if (one.fallsBack) {
            EXPECT_EQ(&orchestrator().activeRecorder(), fallback.get());
            EXPECT_EQ(orchestrator().currentRecordingURL(), fallback->currentFile());
            EXPECT_FALSE(recorder->isRecording());
            // `hasRetriedDeadMic` records that the dictation already moved to the fallback.
            EXPECT_TRUE(orchestrator().hasRetriedDeadMic());
        }
        if (one.toast) {
            ASSERT_EQ(toastMessages().size(), toastsBefore + 1);
            EXPECT_EQ(lastToast()->message, *one.toast);
            EXPECT_EQ(lastToast()->icon, QStringLiteral("speaker.wave.1"));
            EXPECT_EQ(lastToast()->color, Theme::Colors::yellow());
            // The low-volume warning uses a 3.0 s toast, shorter than the long error toasts.
            EXPECT_EQ(lastToast()->duration, 3.0);
        } else {
            EXPECT_EQ(toastMessages().size(), toastsBefore);
        }
        // Cancelling and draining tasks returns the orchestrator to idle before the next case.
        orchestrator().cancelRecording();
        ASSERT_TRUE(waitForTasks());
    }
}

TEST_F(OrchestratorStartTest, SilenceFromAFilterSourceIsNoDeadMicrophone)
{
    // An echo-cancelling source and a noise-gate source are both marked `filtered`, beside a plain
    // `usb` microphone that is made the default below.
    AudioDevice echoCancel = FakeAudioSystem::microphone(QStringLiteral("ec_src"), 7);
    echoCancel.echoCancelling = true;
    echoCancel.filtered = true;
    AudioDevice noiseGate = FakeAudioSystem::microphone(QStringLiteral("rnnoise_source"), 8);
    noiseGate.filtered = true;
    // The second argument names `usb` as the default source.
    audioSystem().setSources(
        { FakeAudioSystem::microphone(QStringLiteral("usb"), 3), echoCancel, noiseGate }, QStringLiteral("usb"));
    struct Case
    {
        const char *name;
        std::optional<QString> source;
        bool fallsBack;
    };
    // Only the two filtered sources keep recording through silence. A plain microphone, a source
    // the sound server does not list, and no source at all each fall back.
    const QList<Case> sources {
        { "an echo canceller's source", QStringLiteral("ec_src"), false },
        { "a noise gate's source", QStringLiteral("rnnoise_source"), false },
        { "a microphone", QStringLiteral("usb"), true },
        { "a source the server no longer lists", QStringLiteral("gone"), true },
        { "a stream that delivered nothing", std::nullopt, true },
    };
    // Digital silence at -200 dB and a dead sequence rising to -125 dB are each tried with every
    // source.
    const QList<std::pair<const char *, QList<float>>> silences {
        { "digital silence", { -200.0f } },
        { "dead at the verdict", { -140.0f, -130.0f, -125.0f } },
    };
    for (const Case &one : sources) {
        for (const auto &[silence, levels] : silences) {
            SCOPED_TRACE(std::string(one.name) + ", " + silence);
            // `source` is the input the fake recorder says it opened; `nullopt` means it reported
            // none.
            recorder->source = one.source;
            recorder->levels = levels;
            recorder->levelReads = 0;
            fallback->levels = { -20.0f };
            const int fallbackStarts = fallback->starts;
            const qsizetype toastsBefore = toastMessages().size();
            // The log is cleared so the filter-source line below is looked for in this pass only.
            log.clear();
            startRecording();
            advance(1.5);

            EXPECT_TRUE(orchestrator().isRecording());
            EXPECT_EQ(fallback->starts - fallbackStarts, one.fallsBack ? 1 : 0);
            EXPECT_EQ(&orchestrator().activeRecorder(), one.fallsBack ? fallback.get() : recorder.get());
            EXPECT_EQ(recorder->isRecording(), !one.fallsBack);
            EXPECT_EQ(orchestrator().hasRetriedDeadMic(), one.fallsBack);
            // The expected line names the source. For `nullopt` the name would be empty, but that
            // case falls back, so the line must then be absent.
            EXPECT_EQ(log.contains(QStringLiteral("🟢 [EarlyMicDetection] Silence from filter source — recording "
                                                  "goes on: ")
                          + one.source.value_or(QString()) + QStringLiteral(" microphone")),
                !one.fallsBack);
            EXPECT_EQ(toastMessages().size(), toastsBefore) << "no warning either way";
            orchestrator().cancelRecording();
            ASSERT_TRUE(waitForTasks());
        }
    }
}

// Absolute silence falls back at the second sample. Nothing has happened by 0.25 s, and by 0.35 s
// the fallback is started and the main recorder cancelled once. So the second reading is taken
// between those two times.
TEST_F(OrchestratorStartTest, AbsoluteSilenceFallsBackAfterTheSecondSample)
{
    recorder->levels = { -160.0f };
    fallback->levels = { -20.0f };
    startRecording();
    advance(0.25);
    EXPECT_EQ(fallback->starts, 0);
    advance(0.1);
    EXPECT_EQ(fallback->starts, 1);
    EXPECT_EQ(recorder->cancels, 1);
}

// When the fallback is dead too, the orchestrator gives up. Nothing is recording and no file is
// left. It shows the error state and window, plays the error cue, and posts the toast and one
// notification. `hasRetriedDeadMic` is cleared again, and nothing is transcribed or stored.
TEST_F(OrchestratorStartTest, DeadOnTheFallbackTooGivesUp)
{
    recorder->levels = { -160.0f };
    fallback->levels = { -160.0f };
    startRecording();
    advance(2.0);

    EXPECT_EQ(fallback->starts, 1);
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_FALSE(fallback->isRecording());
    EXPECT_TRUE(filesLeft().isEmpty());
    EXPECT_TRUE(state->showingError());
    EXPECT_EQ(state->errorMessage(), QStringLiteral("No microphone input detected"));
    EXPECT_NE(indicator->errorWindow(), nullptr);
    EXPECT_EQ(soundNames().last(), QStringLiteral("recording_error"));
    EXPECT_EQ(lastToast()->message, QStringLiteral("No microphone input detected. Check your mic connection."));
    EXPECT_EQ(lastToast()->icon, QStringLiteral("mic.slash"));
    ASSERT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().title, QStringLiteral("No Microphone Input"));
    EXPECT_EQ(notifications().posted().first().body,
        QStringLiteral("Check that your microphone is connected and selected in Zembra Settings"));
    // Only one `true`: moving to the fallback did not announce a new recording.
    EXPECT_EQ(recordingStateChanges(), (QList<bool> { true, false }));
    EXPECT_FALSE(orchestrator().hasRetriedDeadMic());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

// When the start went to the fallback because of a call, a dead verdict there restarts the same
// fallback once, for two starts by 0.4 s. A second dead verdict then ends the recording with one
// notification and no third start.
TEST_F(OrchestratorStartTest, CallRecordingGetsOneMoreTryOnTheSameRecorder)
{
    micStatus = Status::voiceProcessingActive();
    fallback->levels = { -160.0f };
    startRecording();
    advance(0.4);
    EXPECT_TRUE(log.contains(QStringLiteral("🟡 [EarlyMicDetection] Dead mic on legacy recorder — retrying")));
    EXPECT_EQ(fallback->starts, 2);
    EXPECT_TRUE(orchestrator().isRecording());
    advance(1.5);
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_EQ(fallback->starts, 2);
    EXPECT_EQ(notifications().titles(), QStringList { QStringLiteral("No Microphone Input") });
}

// When the fallback recorder fails to start, the reason is logged. The orchestrator gives up with
// the same error message as a dead fallback.
TEST_F(OrchestratorStartTest, FailedFallbackStartGivesUp)
{
    recorder->levels = { -160.0f };
    fallback->failStarts = true;
    startRecording();
    advance(0.5);
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔴 [EarlyMicDetection] Fallback start failed: Failed to start audio recording")));
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_EQ(state->errorMessage(), QStringLiteral("No microphone input detected"));
}

// Stopping at 0.5 s, before the verdict, ends the level checks: no reads follow during the next
// 1.5 s, and no low-volume toast appears.
TEST_F(OrchestratorStartTest, StopBeforeTheVerdictEndsTheCheck)
{
    recorder->levels = { -100.0f };
    startRecording();
    advance(0.5);
    orchestrator().toggleRecording();
    ASSERT_TRUE(waitForTasks());
    // The read count is taken after the stop has finished, so any later read would come from a
    // check still running.
    const int reads = recorder->levelReads;
    advance(1.5);
    EXPECT_EQ(recorder->levelReads, reads);
    EXPECT_FALSE(toastMessages().contains(QStringLiteral("Mic volume seems low — check input level in Settings")));
}

// A stop, a cancel or an interruption arrives while the fallback's start is held. Each must end
// the dictation at once. When the held start then completes, no recorder may be left running, no
// file kept, and nothing transcribed.
TEST_F(OrchestratorStartTest, EndingTheRecordingWhileTheFallbackStartsLeavesNoRecorderRunning)
{
    const QList<std::pair<const char *, std::function<void()>>> endings {
        { "stop", [this]() { orchestrator().toggleRecording(); } },
        { "cancel", [this]() { orchestrator().cancelRecording(); } },
        { "interruption",
            []() { NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted")); } },
    };
    for (const auto &[name, end] : endings) {
        SCOPED_TRACE(name);
        recorder->levels = { -160.0f };
        recorder->levelReads = 0;
        fallback->holdStarts = true;
        const int fallbackStarts = fallback->starts;
        startRecording();
        // 0.35 s is past the second-sample fallback point, so the fallback's start has been issued
        // and is now held.
        advance(0.35);
        ASSERT_EQ(fallback->starts, fallbackStarts + 1);

        end();
        EXPECT_FALSE(orchestrator().isRecording());
        EXPECT_EQ(recordingStateChanges().last(), false);
        EXPECT_FALSE(indicatorShown());

        // The held start completes only after the dictation ended, so the orchestrator must stop
        // it itself.
        fallback->releaseStarts();
        ASSERT_TRUE(waitForTasks());
        EXPECT_FALSE(fallback->isRecording());
        EXPECT_TRUE(filesLeft().isEmpty());
        EXPECT_TRUE(speech->calls.isEmpty());
    }
}

// The shared availability checker over the scripted sound server, as the program wires it.
TEST_F(OrchestratorStartTest, RealAvailabilityCheckerFindsNoMicrophone)
{
    // Clearing both hooks and rebuilding leaves the orchestrator with no test override for the
    // availability check or the call test.
    dependencies.checkAvailability = nullptr;
    dependencies.isCallActive = nullptr;
    build();
    // An empty source list with no default is what the checker must report as having no
    // microphone.
    audioSystem().setSources({}, std::nullopt);
    orchestrator().toggleRecording();
    // Advances fake time in 0.2 s steps until the start has ended, at most ten steps (2 s), so the
    // checker's waits can pass.
    for (int step = 0; step < 10 && orchestrator().isStartingRecording(); ++step)
        advance(0.2);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(notifications().posted().size(), 1);
    EXPECT_EQ(notifications().posted().first().body,
        QStringLiteral("No microphone found. Connect a microphone and try again."));
    EXPECT_EQ(recorder->starts, 0);
}

TEST_F(OrchestratorStartTest, CancelWhileTheMicrophoneIsCheckedStartsNoRecorder)
{
    // The availability check takes its time, as the real one does between its attempts.
    dependencies.checkAvailability = [this]() -> QCoro::Task<Status> {
        // The scripted check waits 0.4 s of fake time before returning `micStatus`.
        QCoro::Task<bool> pause = Async::sleepForSeconds(0.4);
        co_await std::move(pause);
        co_return micStatus;
    };
    build();
    orchestrator().toggleRecording();
    settle();
    ASSERT_TRUE(orchestrator().isStartingRecording());
    // The cancel lands while the check is still waiting.
    orchestrator().cancelRecording();
    // 0.5 s passes the 0.4 s wait, so the check completes after the cancel, and its result must
    // not start the recorder.
    advance(0.5);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_FALSE(orchestrator().isRecording());
    EXPECT_FALSE(orchestrator().isStartingRecording());
    EXPECT_FALSE(recordingStateChanges().contains(true));
}

// Which lines reach the hourly log file and which the system log alone.
TEST_F(OrchestratorStartTest, StartFallbackAndInterruptionLinesGoToTheirSinks)
{
    // The main recorder is silent and the fallback healthy, so the fallback starts at the second
    // sample; then an interruption ends the recording. Together these produce every line listed
    // below.
    recorder->levels = { -160.0f };
    fallback->levels = { -20.0f };
    startRecording();
    advance(0.4);
    ASSERT_EQ(fallback->starts, 1);
    NotificationCenter::defaultCenter().post(QStringLiteral("audioRecordingInterrupted"));

    const std::optional<QString> logFile = FileLogger::shared().currentLogFile();
    ASSERT_TRUE(logFile);
    QFile file(*logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    // Each pair gives a log line and whether it must appear in the log file. All of them must
    // appear in the system log. Most file lines are paired with a plainer wording that must stay
    // in the system log only.
    const QList<std::pair<QString, bool>> lines {
        { QStringLiteral("🎯 [Recording] Toggle requested (isRecording=false)"), true },
        { QStringLiteral("🎯 RecordingOrchestrator: Toggle requested at "), false },
        { QStringLiteral("🎯 Captured target app: Editor"), false },
        { QStringLiteral("🔔 [State] isRecording false → true | Stack:\n"), true },
        { QStringLiteral("🔔 [State] isRecording changed: "), false },
        { QStringLiteral("✅ [Recording] Recording started successfully"), true },
        { QStringLiteral("✅ Recording started successfully"), false },
        { QStringLiteral("🟡 [EarlyMicDetection] Absolute silence at sample 2 — fast fallback"), true },
        { QStringLiteral("🟡 [EarlyMicDetection] Absolute silence — fast fallback to VPIO"), false },
        { QStringLiteral(
              "🟡 [EarlyMicDetection] Dead mic — falling back to legacy AVAudioRecorder (call); ducking restored"),
            true },
        { QStringLiteral("🟡 [EarlyMicDetection] Silence — falling back to legacy AVAudioRecorder (call likely)"),
            false },
        { QStringLiteral("🟢 [EarlyMicDetection] Fallback recording started"), true },
        { QStringLiteral("⚠️ [Recording] Audio interrupted — config change during recording"), true },
        { QStringLiteral("⚠️ [Recording] Audio interrupted by device/config change"), false },
    };
    for (const auto &[line, inFile] : lines) {
        SCOPED_TRACE(line.toStdString());
        // The lines are joined with line breaks before searching, since the state line itself
        // continues onto another line after "Stack:".
        EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(line));
        EXPECT_EQ(written.contains(line), inFile);
    }
    // The rule of the toggle stands alone on its file line, and behind a line break in the system log.
    const QString rule(60, QChar(0x2501));
    // In the file, the rule follows the `] ` that ends a line prefix and then ends its line.
    EXPECT_TRUE(written.contains(QStringLiteral("] ") + rule + QStringLiteral("\n")));
    // In the system log, the rule starts after a line break.
    EXPECT_TRUE(log.contains(QStringLiteral("\n") + rule));
    // The request time in seconds since 1970, with its fraction.
    const QRegularExpression requestTime(
        QStringLiteral("^🎯 RecordingOrchestrator: Toggle requested at \\d{9,}\\.\\d+$"));
    // Exactly one matching line means the request time is logged once per toggle.
    EXPECT_EQ(log.lines().filter(requestTime).size(), 1);
}

// `configure` swaps the recorder, speech, insertion and history services at once. The active
// recorder stays the old one until the next start chooses again. A full dictation then runs only
// through the new services, and the old ones are left untouched.
TEST_F(OrchestratorStartTest, ConfigureReplacesTheServicesAndTheNextStartUsesThem)
{
    const auto newRecorder = std::make_shared<ScriptedRecorder>(
        QStringLiteral("halrec_new"), folder.filePath(QStringLiteral("recordings")));
    const auto newSpeech = std::make_shared<FakeTranscriptionService>();
    newSpeech->text = QStringLiteral("from the new service");
    const auto newInsertion = std::make_shared<FakeTextInsertionService>();
    // The new insertion service reports the same target app as the old one.
    newInsertion->current = insertion->current;
    HistoryService newHistory(folder.filePath(QStringLiteral("other-history.db")));

    orchestrator().configure(newRecorder, newSpeech, newInsertion, newHistory);
    EXPECT_EQ(&orchestrator().audioService(), newRecorder.get());
    EXPECT_EQ(&orchestrator().transcriptionService(), newSpeech.get());
    EXPECT_EQ(&orchestrator().textInsertionService(), newInsertion.get());
    EXPECT_EQ(&orchestrator().historyService(), &newHistory);
    // The recorder of the last recording stays until a start chooses again.
    EXPECT_EQ(&orchestrator().activeRecorder(), recorder.get());

    // Runs a full dictation through start and stop, so all four new services are used.
    recordAndStop();
    EXPECT_EQ(recorder->starts, 0);
    EXPECT_EQ(newRecorder->starts, 1);
    EXPECT_EQ(&orchestrator().activeRecorder(), newRecorder.get());
    EXPECT_TRUE(speech->calls.isEmpty());
    EXPECT_EQ(newSpeech->calls.size(), 1);
    EXPECT_EQ(newInsertion->inserted, QStringList { QStringLiteral("from the new service") });
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_EQ(newHistory.getRecent(10).size(), 1);
    // The fixture's own history gets nothing; the entry went to the new database only.
    EXPECT_TRUE(entries().isEmpty());
}
