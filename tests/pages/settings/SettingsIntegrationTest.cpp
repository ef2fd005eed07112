// The Settings page against the real sound server and X server: the level bar
// meters the virtual microphone, a source added to the server shows in the
// picker, and a dictation recorded from the real microphone survives a press
// of "Delete All Recordings" made while it runs.

#include "audio/AudioStorageManager.h"
#include "audio/AudioToolRunner.h"
#include "audio/HALInputRecorder.h"
#include "audio/RecordingFiles.h"
#include "core/AppSettings.h"
#include "core/RecordingStateManager.h"
#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "history/HistoryService.h"
#include "indicator/AudioLevelBarOnly.h"
#include "indicator/AudioLevelMonitor.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "pages/settings/SettingsView.h"
#include "pipeline/OrchestratorTestSupport.h"
#include "pipeline/RecordingOrchestrator.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "support/FakeCloudDatabase.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace {

// True when the sound server lists an input client with this process's ID, that is, while this
// test process has a microphone stream open.
bool ownStreamOpen()
{
    const auto clients = Platform::service<AudioSystem>().inputClients();
    return std::any_of(
        clients.begin(), clients.end(), [](const AudioInputClient &client) { return client.processId == ::getpid(); });
}

// Runs against the real sound server: each test starts with no microphone chosen, onboarding done,
// an empty recordings folder and the level monitor reading a real recorder.
class SettingsIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops at once with a hint when the sound server is missing, instead of failing later in
        // confusing ways.
        ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
        ASSERT_TRUE(scratch.isValid());
        AppSettings settings = AppSettings::load();
        settings.setSelectedMicrophoneID(std::nullopt);
        settings.hasCompletedOnboarding = true;
        // Saved before any page is built so every test starts from the same microphone choice and
        // onboarding state.
        settings.save();
        // Old recordings go so each test sees only the files it makes.
        QDir(RecordingFiles::recordingsDirectory()).removeRecursively();
        // The bar's readings then come from the real microphone stream through this recorder.
        AudioLevelMonitor::setLevelSource(recorder);
    }
    void TearDown() override
    {
        // The page goes first, while the level source and tone it may still be using are there.
        page.reset();
        stopTone();
        AudioLevelMonitor::setLevelSource(nullptr);
        // Stops any preview stream so the next test begins with no stream of its own open.
        recorder->stopPreview();
    }

    // The page receives the check and asks it whether a dictation is under way.
    SettingsView &showPage(SettingsView::DictationCheck dictationUnderWay = {})
    {
        page = std::make_unique<SettingsView>(dictionary, state, std::move(dictationUnderWay));
        page->resize(640, 620);
        page->show();
        drainEvents();
        return *page;
    }

    // A steady tone into the virtual microphone for `seconds`, played in the background.
    void playTone(double seconds, double volume = 0.5)
    {
        const QString path = scratch.filePath(QStringLiteral("tone.wav"));
        // sox makes a 16 kHz mono 16-bit 440 Hz sine of the given length and volume.
        ASSERT_TRUE(runTool("sox",
            { "-n", "-r", "16000", "-c", "1", "-b", "16", path, "synth", QString::number(seconds), "sine", "440", "vol",
                QString::number(volume) })
                        .ok());
        // paplay plays it into the micfeed sink with 30 ms latency; tests then wait on the bar,
        // since a started process does not prove sound has arrived.
        tone.start(QStringLiteral("paplay"), { "--latency-msec=30", "-d", "micfeed", path });
        ASSERT_TRUE(tone.waitForStarted());
    }
    void stopTone()
    {
        // Killed and waited for so the process is reaped; a stopped tone is skipped, so TearDown
        // can call this again.
        if (tone.state() != QProcess::NotRunning) {
            tone.kill();
            tone.waitForFinished();
        }
    }

    QTemporaryDir scratch;
    LogCapture log;
    // Shared so one recorder serves as the level source and as both audio services of the
    // orchestrator.
    std::shared_ptr<HALInputRecorder> recorder = std::make_shared<HALInputRecorder>();
    // The dictionary syncs to a fake cloud held in the process.
    DictionaryCloudSync sync { std::make_shared<FakeCloudDatabase>() };
    DictionaryService dictionary { &sync, nullptr };
    RecordingStateManager state;
    std::unique_ptr<SettingsView> page;
    QProcess tone;
};

TEST_F(SettingsIntegrationTest, TheLevelBarMovesWhenAToneReachesTheMicrophone)
{
    showPage();
    auto *bar = page->findChild<AudioLevelBarOnly *>(QStringLiteral("inputLevelBar"));
    ASSERT_NE(bar, nullptr);
    // The bar starts polling once the page is shown.
    EXPECT_TRUE(waitUntil([&] { return bar->isPolling(); }));
    // The null sink behind the microphone is silent until something plays.
    EXPECT_TRUE(waitUntil([&] { return bar->level() < 0.05; }));

    playTone(6.0);
    // A six-second tone at half volume must lift the level above 0.5 within ten seconds; the level
    // is printed on failure.
    EXPECT_TRUE(waitUntil([&] { return bar->level() > 0.5; }, std::chrono::seconds(10))) << bar->level();
    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(bar->parentWidget()->grab().save(folder + QStringLiteral("/settings-level-bar-tone.png")));
    stopTone();
    // Once the tone stops the level must fall back near silence.
    EXPECT_TRUE(waitUntil([&] { return bar->level() < 0.05; }, std::chrono::seconds(10))) << bar->level();

    // Leaving the page stops the meter and closes the microphone.
    EXPECT_TRUE(waitUntil([] { return ownStreamOpen(); }));
    page.reset();
    EXPECT_TRUE(waitUntil([] { return !ownStreamOpen(); }, std::chrono::seconds(10)));
}

TEST_F(SettingsIntegrationTest, ASourceAddedToTheServerCanBeChosen)
{
    SettingsView &view = showPage();
    auto *picker = view.findChild<QComboBox *>(QStringLiteral("microphonePicker"));
    ASSERT_NE(picker, nullptr);
    // vmic must be listed, and not as the first entry.
    EXPECT_GE(picker->findData(QStringLiteral("vmic")), 1);
    for (int i = 0; i < picker->count(); ++i)
        EXPECT_FALSE(picker->itemData(i).toString().endsWith(QStringLiteral(".monitor"))) << i;

    // A mono 16 kHz source added while the page is open must show without reopening it.
    ExtraMicrophone second(QStringLiteral("settingsmic"), 1, 16000);
    ASSERT_TRUE(second.isLoaded());
    EXPECT_TRUE(waitUntil([&] { return picker->findData(QStringLiteral("settingsmic")) >= 0; }));
    const int index = picker->findData(QStringLiteral("settingsmic"));
    picker->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so it is
    // emitted here as the open list would.
    Q_EMIT picker->activated(index);
    drainEvents();
    EXPECT_EQ(AppSettings::load().selectedMicrophoneID(), std::optional<QString>("settingsmic"));
    const std::optional<AudioDevice> device
        = Platform::service<AudioSystem>().sourceNamed(QStringLiteral("settingsmic"));
    ASSERT_TRUE(device);
    // The log line carries the server's index of the new source.
    EXPECT_TRUE(
        log.contains(QStringLiteral("✅ [Settings] Mic validated - CoreAudio device ID: %1").arg(device->index)));

    // Unplugged, it stays chosen and shows as such.
    ASSERT_TRUE(second.remove());
    // Removed from the server, the choice stays and its text gains "(not connected)".
    EXPECT_TRUE(waitUntil([&] { return picker->currentText() == QStringLiteral("settingsmic (not connected)"); }));
    EXPECT_EQ(AppSettings::load().selectedMicrophoneID(), std::optional<QString>("settingsmic"));
}

TEST_F(SettingsIntegrationTest, ADictationStillArrivesAfterDeleteAllIsPressedDuringIt)
{
    // A recording of an earlier dictation, so the button has something to delete.
    QDir().mkpath(RecordingFiles::recordingsDirectory());
    {
        QFile earlier(RecordingFiles::recordingsDirectory() + QStringLiteral("/halrec_1765700000.0.wav"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        // Only the file's presence matters, so it is 4000 zero bytes.
        earlier.write(QByteArray(4000, '\0'));
    }
    HistoryService history(scratch.filePath(QStringLiteral("history.db")));
    FloatingRecordingWindowManager indicator(state);
    auto transcription = std::make_shared<FakeTranscriptionService>();
    transcription->text = QStringLiteral("the recording was kept");
    // Held, the fake does not answer until release is called, so the upload lasts as long as the
    // test needs.
    transcription->hold = true;
    auto insertion = std::make_shared<FakeTextInsertionService>();
    insertion->current = application(QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
    RecordingOrchestrator::Dependencies dependencies;
    dependencies.audioService = recorder;
    // One recorder serves both audio paths.
    dependencies.vpioService = recorder;
    dependencies.transcriptionService = transcription;
    dependencies.textInsertionService = insertion;
    dependencies.historyService = &history;
    dependencies.recordingState = &state;
    dependencies.indicator = &indicator;
    RecordingOrchestrator orchestrator(dependencies);

    // The page asks the pipeline as the program's page asks the shared one.
    SettingsView &view = showPage([&orchestrator]() {
        // Any stage counts, including tasks still running after the state flags clear.
        return orchestrator.isStartingRecording() || orchestrator.isRecording()
            || orchestrator.isProcessingTranscription() || orchestrator.runningTaskCount() > 0;
    });
    auto *button = view.findChild<QPushButton *>(QStringLiteral("deleteAllRecordingsButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());

    playTone(8.0, 0.3);
    orchestrator.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return state.isRecording(); }, std::chrono::seconds(10)));
    // A predicate that is never true makes this a plain 900 ms wait, so some audio is recorded
    // before the press.
    waitUntil([] { return false; }, std::chrono::milliseconds(900));
    // The user presses "Delete All Recordings" while the dictation records.
    button->click();
    drainEvents();
    // During recording the press disables the button and opens no purge dialog.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(view.findChild<QMessageBox *>(QStringLiteral("purgeDialog")), nullptr);

    orchestrator.toggleRecording();
    // Stopping the recording hands its file to transcription once.
    ASSERT_TRUE(waitUntil([&] { return transcription->calls.size() == 1; }, std::chrono::seconds(15)));
    EXPECT_TRUE(state.isTranscribing());
    // And again while its upload is being sent.
    button->click();
    drainEvents();
    EXPECT_EQ(view.findChild<QMessageBox *>(QStringLiteral("purgeDialog")), nullptr);
    // The press during the upload left the recorded file in place.
    EXPECT_TRUE(QFile::exists(transcription->calls.first()));

    transcription->release(0);
    EXPECT_TRUE(waitUntil([&] { return insertion->inserted.size() == 1; }, std::chrono::seconds(15)));
    EXPECT_EQ(insertion->inserted.value(0), QStringLiteral("the recording was kept"));
    ASSERT_TRUE(waitUntil([&] { return orchestrator.runningTaskCount() == 0; }, std::chrono::seconds(20)));
    // The fake noted that the file still existed when transcription received it.
    EXPECT_TRUE(transcription->fileExistedAtCall.value(0));

    // Once it is over the button works again.
    EXPECT_TRUE(waitUntil([&] { return button->isEnabled(); }));
}

} // namespace
