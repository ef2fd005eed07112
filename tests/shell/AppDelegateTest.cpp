/*
 * Tests of AppDelegate. Each test builds the recording pipeline and the delegate the way the
 * program does, over fake platform services that the fixture installs as members. It then runs the
 * launch coroutine, or calls the delegate's menu, reopen and quit entry points. Notifications
 * posted to the default NotificationCenter drive the recording and transcribing states. Checks
 * cover the captured and file logs, the fake registrar's grabs, the menu title, the main window,
 * and the files and settings left behind. Member order is load-bearing: services come up before
 * the managers that use them, and the destructor tears the delegate down before the pipeline. The
 * subclasses hold a retry part-way through, on a held speech service or a HeldConversion, so that
 * a quit or a fresh launch falls between its steps.
 */
#include "shell/AppDelegate.h"

#include "MediaFixtures.h"
#include "audio/AudioRecordingService.h"
#include "audio/HALInputRecorder.h"
#include "dictionary/DictionaryService.h"
#include "file_transcription/FileTranscriptionService.h"
#include "history/HistoryService.h"
#include "history/PendingAudioDeletions.h"
#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/HotkeyManager.h"
#include "indicator/AudioLevelMonitor.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "mainwindow/MainWindowView.h"
#include "mainwindow/AboutWindowController.h"
#include "mainwindow/WindowManager.h"
#include "pipeline/DeviceIdentifier.h"
#include "pipeline/RecordingOrchestrator.h"
#include "core/RecordingStateManager.h"
#include "pipeline/TextInsertionService.h"
#include "pipeline/DictationJournal.h"
#include "pipeline/OrchestratorTestSupport.h"
#include "pipeline/TranscriptionService.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "core/ErrorReporter.h"
#include "core/FileLogger.h"
#include "shell/PermissionsManager.h"
#include "shell/StatusBarManager.h"
#include "support/FakeAudioInput.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeCrashReporter.h"
#include "support/FakeHotKeyRegistrar.h"
#include "support/FakeKeyboardEvents.h"
#include "support/FakeKeychain.h"
#include "support/FakePasteboard.h"
#include "support/FakePermissions.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/FakeWorkspace.h"
#include "support/HeldDeviceIDKeychain.h"
#include "support/LogCapture.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"
#include "support/TestGate.h"
#include "ui/ToastManager.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

// Log lines matched whole, by count or by indexOf, so any change to their text or emoji breaks
// these checks.
const QString launchLine = QStringLiteral("🚀 Zembra MVP Starting...");
const QString halLine = QStringLiteral("🔵 [AppDelegate] Using HALInputRecorder.shared (AUHAL)");
const QString gainLinePrefix = QStringLiteral("🔵 [AppDelegate] Input gain restored from settings: ");
const QString engineLine = QStringLiteral("🔵 [AppDelegate] Using AudioRecordingService (AVAudioEngine)");
// Only the captured log gets this suffixed form; the file gets the plain engineLine exactly once,
// as the feature-flag test checks.
const QString engineFlagOffLine = engineLine + QStringLiteral(" — feature flag OFF");
const QString accessibilityGranted = QStringLiteral("🔵 [Permissions] Accessibility on launch: granted");
const QString windowCreated = QStringLiteral("✅ Main window created and shown");
const QString reloadLine = QStringLiteral("🔵 [Hotkey] Reloading all hotkey settings...");

// Key codes as the fake registrar records them; the menu shows 42 as "\" and 122 as "F1" in the
// titles the tests expect.
constexpr quint32 backslashKey = 42;
constexpr quint32 escapeKey = 53;
constexpr quint32 f1Key = 122;

// Members are built in declaration order and destroyed in reverse, so every ScopedService is in
// place before the managers, the history and the window factory that follow it. The delegate and
// the pipeline are made later, by makeDelegate.
class AppDelegateTest : public ::testing::Test
{
protected:
    // Seeds what the launch reads: one fake microphone, made the default, plus a device id and an
    // API key in the fake keychain. The saved settings turn ducking off so that only the ducking
    // test touches the sound services.
    AppDelegateTest()
    {
        audioSystem->setSources({ FakeAudioSystem::microphone(QStringLiteral("vmic"), 0) }, QStringLiteral("vmic"));
        // The crash reporter's user id, read back as "DEVICE-1234" once the launch has read it.
        keychain->items().setItem(DeviceIdentifier::account(), "DEVICE-1234");
        // The key that the launch puts into the transcription service's APIConfiguration.
        keychain->items().setItem(APIConfiguration::apiKeyAccount(), "sk-test-key");
        // Ducking reaches for the shared sound services; nothing here is about it.
        AppSettings settings = AppSettings::load();
        settings.setAudioDuckingMode(AudioDuckingMode::off);
        settings.save();
    }

    // Cancels a running recording first, so the pipeline is never destroyed mid-recording. The
    // delegate goes before the pipeline because it was given a raw pointer to it. The level source
    // is a static that points at inputRecorder, so it is cleared here, and queued events are
    // drained while every member still exists.
    ~AppDelegateTest() override
    {
        if (orchestrator && orchestrator->isRecording())
            orchestrator->cancelRecording();
        delegate.reset();
        orchestrator.reset();
        AudioLevelMonitor::setLevelSource(nullptr);
        drainEvents();
    }

    // Makes the pipeline and the delegate as the program does, over this test's
    // services and `store` (the test's history when none).
    void makeDelegate(HistoryService *store = nullptr)
    {
        // A test that simulates a restart passes a second HistoryService over the same database;
        // every other test uses the fixture's own.
        HistoryService &historyService = store ? *store : history;
        RecordingOrchestrator::Dependencies dependencies;
        // The same HAL recorder is both the pipeline's audio service and the delegate's input
        // recorder; the launch may swap in another service when the feature flag is off.
        dependencies.audioService = inputRecorder;
        // Built with an empty APIConfiguration, so it holds no key until the launch reads one and
        // replaces the service.
        dependencies.transcriptionService = std::make_shared<TranscriptionService>(APIConfiguration(), dictionary);
        dependencies.textInsertionService = std::make_shared<TextInsertionService>();
        dependencies.historyService = &historyService;
        dependencies.recordingState = &recordingState;
        dependencies.indicator = &indicator;
        // Copied here, so a subclass must set it before makeDelegate (or launch) runs.
        dependencies.convertKeptRecording = convertKeptRecording;
        orchestrator = std::make_unique<RecordingOrchestrator>(dependencies);

        AppDelegate::Collaborators collaborators;
        collaborators.orchestrator = orchestrator.get();
        collaborators.hotkeyManager = &hotkeyManager;
        collaborators.statusBarManager = &statusBar;
        collaborators.permissionsManager = &permissionsManager;
        collaborators.shortcutManager = &shortcuts;
        collaborators.recordingState = &recordingState;
        collaborators.historyService = &historyService;
        collaborators.dictionaryService = &dictionary;
        collaborators.deviceIdentifier = &deviceIdentifier;
        collaborators.inputRecorder = inputRecorder;
        collaborators.windowManager = &windows;
        // Made but not launched; the menu-entry and reopen tests use it in this state.
        delegate = std::make_unique<AppDelegate>(collaborators);
    }

    // Reuses an existing delegate, so a second call launches the same delegate again. runTask must
    // see the coroutine finish by the time it returns, which fails when the launch awaits a held
    // keychain read; that case uses startTask instead.
    void launch()
    {
        if (!delegate)
            makeDelegate();
        const auto run = runTask<bool>([this]() -> QCoro::Task<bool> {
            co_await delegate->applicationDidFinishLaunching();
            co_return true;
        });
        ASSERT_TRUE(run->finished);
        ASSERT_TRUE(delegate->hasFinishedLaunching());
    }

    // What the log file gained since the fixture was made.
    QString newFileLog() const
    {
        // Returns empty when there is no log file or it cannot be opened.
        const std::optional<QString> path = FileLogger::shared().currentLogFile();
        if (!path)
            return {};
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString all = QString::fromUtf8(file.readAll());
        // m_fileLogStart is a count of QString characters taken the same way, so mid() skips
        // exactly the text that was there before.
        return all.mid(m_fileLogStart);
    }

    // grabs() maps a base id to its grab; the key code is the first of the pair, as grabbedKey
    // reads it.
    bool isGrabbed(quint32 id) const { return registrar->grabs().count(id) == 1; }
    std::optional<quint32> grabbedKey(quint32 id) const
    {
        const auto found = registrar->grabs().find(id);
        if (found == registrar->grabs().end())
            return std::nullopt;
        return found->second.first;
    }
    QString dictationMenuTitle() const
    {
        // Empty when the status bar has no dictation item, e.g. before the menu is set up.
        return statusBar.dictationMenuItem() ? statusBar.dictationMenuItem()->text() : QString();
    }

    void startRecording()
    {
        // Toggles through the pipeline itself, not through a notification. Draining afterwards
        // lets the observers of the state change run before the caller checks grabs or titles.
        orchestrator->toggleRecording();
        ASSERT_TRUE(waitUntil([this]() { return orchestrator->isRecording(); }));
        drainEvents();
    }

    static qsizetype currentFileLogSize()
    {
        // Logs a marker first, so the size taken already includes it and the marker never shows up
        // as new text.
        FileLogger::shared().log(QStringLiteral("🔵 [Test] ----"));
        const std::optional<QString> path = FileLogger::shared().currentLogFile();
        if (!path)
            return 0;
        QFile file(*path);
        // Measured in QString characters, not bytes, to match newFileLog's mid().
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).size() : 0;
    }

    TestPlatform platform;
    LogCapture log;
    // Initialized after platform and log, and taken again before each case of the feature-flag
    // test.
    qsizetype m_fileLogStart = currentFileLogSize();
    // Kept as its own pointer so tests can change sources and sinks; the FakeAudioInput below is
    // built over the same audio system.
    std::shared_ptr<FakeAudioSystem> audioSystem = std::make_shared<FakeAudioSystem>();
    ScopedService<AudioSystem> audioSystemService { audioSystem };
    ScopedService<AudioInput> audioInput { std::make_shared<FakeAudioInput>(audioSystem) };
    // A keychain whose reads the tests can hold and release, to show what the launch does and does
    // not wait for.
    std::shared_ptr<HeldDeviceIDKeychain> keychain = std::make_shared<HeldDeviceIDKeychain>();
    ScopedService<Keychain> keychainService { keychain };
    ScopedService<CrashReporter> crashReporter { std::make_shared<FakeCrashReporter>() };
    ScopedService<Permissions> permissions { std::make_shared<FakePermissions>() };
    ScopedService<SoundPlayer> soundPlayer { std::make_shared<FakeSoundPlayer>() };
    ScopedService<UserNotificationCenter> userNotifications { std::make_shared<FakeUserNotificationCenter>() };
    ScopedService<Workspace> workspace { std::make_shared<FakeWorkspace>() };
    ScopedService<Pasteboard> pasteboard { std::make_shared<FakePasteboard>() };
    ScopedService<KeyboardEvents> keyboard { std::make_shared<FakeKeyboardEvents>() };

    // Shared with the shortcut manager, so the tests see and press exactly the grabs the delegate
    // makes.
    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    GlobalShortcutManager shortcuts { registrar };
    HotkeyManager hotkeyManager { shortcuts };
    StatusBarManager statusBar;
    PermissionsManager permissionsManager;
    RecordingStateManager recordingState;
    FloatingRecordingWindowManager indicator { recordingState };
    QTemporaryDir folder;
    HistoryService history { folder.filePath(QStringLiteral("transcriptions.db")) };
    DictionaryService dictionary;
    DeviceIdentifier deviceIdentifier;
    std::shared_ptr<HALInputRecorder> inputRecorder = std::make_shared<HALInputRecorder>();

    ToastManager toasts;
    // The main window over this test's history; its pages are left empty.
    WindowManager windows { [this](QWidget *parent) {
        MainWindowView::Services services;
        services.history = &history;
        services.toasts = &toasts;
        // Fixed answers, so the window never queries the fake platform's permissions.
        services.microphone.status = []() { return MicrophoneAccess::authorized; };
        services.isAccessibilityTrusted = []() { return true; };
        services.isVoiceProcessingActive = []() { return false; };
        return new MainWindowView(services, parent);
    } };

    MainWindowView *mainWindowView() const
    {
        // window() is the top-level widget, and the view sits inside it, so it is found by type.
        return windows.window() ? windows.window()->findChild<MainWindowView *>() : nullptr;
    }

    // The retries' conversion of a kept recording; none: the real one.
    std::function<QString(const QString &)> convertKeptRecording;
    // Declared before the delegate; the destructor also resets both explicitly, delegate first.
    std::unique_ptr<RecordingOrchestrator> orchestrator;
    std::unique_ptr<AppDelegate> delegate;
};

// Every line of `expected` is in `lines`, each after the one before it.
::testing::AssertionResult appearInOrder(const QStringList &lines, const QStringList &expected)
{
    // Each search starts just past the previous match, so a line listed twice needs two separate
    // occurrences. For lines [L, H, H, G] and expected [L, H, H, G], the matches fall at 0, then 1
    // (from 1), 2 (from 2) and 3 (from 3); with only one H, the second search from 2 finds none
    // and the check fails.
    qsizetype from = 0;
    for (const QString &line : expected) {
        const qsizetype at = lines.indexOf(line, from);
        if (at < 0) {
            // The failure message carries the whole log, so an out-of-order step can be read off
            // directly.
            return ::testing::AssertionFailure() << "missing or out of order: " << line.toStdString() << "\nlog:\n"
                                                 << lines.join(QLatin1Char('\n')).toStdString();
        }
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// halLine is expected twice in the captured log (its own line plus the file logger's echo) but
// only once in the file. The window, launch and accessibility lines reach the captured log only.
TEST_F(AppDelegateTest, TheLaunchLogsItsStepsInOrderAndKeepsSystemOnlyLinesOutOfTheFile)
{
    launch();

    EXPECT_TRUE(appearInOrder(log.lines(),
        { launchLine, halLine, halLine, gainLinePrefix + QStringLiteral("1.0"), accessibilityGranted,
            QStringLiteral("✅ Menu bar setup complete"), QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)"),
            QStringLiteral("✅ Paste last hotkeys registered: 0 binding(s)"),
            QStringLiteral("🧹 Running auto-cleanup (delete older than 30 days)"), windowCreated }));
    EXPECT_EQ(log.count(launchLine), 1);
    ASSERT_NE(windows.window(), nullptr);
    EXPECT_TRUE(windows.isMainWindowShown());

    const QString file = newFileLog();
    EXPECT_EQ(file.count(halLine), 1) << file.toStdString();
    EXPECT_TRUE(file.contains(gainLinePrefix + QStringLiteral("1.0")));
    EXPECT_FALSE(file.contains(windowCreated)) << "the window writes to the system log only";
    EXPECT_FALSE(file.contains(launchLine));
    EXPECT_FALSE(file.contains(accessibilityGranted));
}

// The settings are saved and the delegate and pipeline rebuilt for every case, so each case starts
// a new launch over new settings.
TEST_F(AppDelegateTest, TheRecorderFollowsTheFeatureFlagAndTheGainComesFromTheSettings)
{
    struct Case
    {
        bool useAUHALRecorder;
        float gain;
        QString gainText;
    };
    // What the recorder takes: a gain the settings file holds outside its range is taken at the nearest bound.
    const QList<Case> cases {
        { true, 1.0f, QStringLiteral("1.0") },
        { true, 0.8f, QStringLiteral("0.8") },
        { true, 2.5f, QStringLiteral("2.5") },
        { true, -2.0f, QStringLiteral("0.0") },
        { true, 3e38f, QStringLiteral("10.0") },
        { false, 0.8f, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.useAUHALRecorder ? c.gainText.toStdString() : "flag off");
        AppSettings settings = AppSettings::load();
        settings.setUseAUHALRecorder(c.useAUHALRecorder);
        settings.setInputGain(c.gain);
        settings.save();
        // Reset to 1.0 before each launch, so the flag-off case shows that the launch leaves the
        // HAL recorder's gain alone.
        inputRecorder->setInputGain(1.0f);
        // Cleared so the check below proves each launch set the level source again.
        AudioLevelMonitor::setLevelSource(nullptr);
        delegate.reset();
        orchestrator.reset();
        m_fileLogStart = currentFileLogSize();
        log.clear();

        launch();

        const QString file = newFileLog();
        // Holds in both branches: even with the AVAudioEngine service, the level preview still
        // comes from the HAL recorder.
        EXPECT_EQ(AudioLevelMonitor::levelSource(), std::static_pointer_cast<InputLevelPreview>(inputRecorder));
        // The pipeline was built with inputRecorder; this shows the launch hands it whichever
        // service the delegate chose.
        EXPECT_EQ(&orchestrator->audioService(), delegate->audioService().get());
        if (c.useAUHALRecorder) {
            EXPECT_EQ(delegate->audioService(), std::static_pointer_cast<AudioRecordingServiceProtocol>(inputRecorder));
            // Compared against the parsed text, so 0.8f equals "0.8", and an out-of-range gain
            // must equal its clamped value.
            EXPECT_EQ(inputRecorder->inputGain(), c.gainText.toFloat());
            EXPECT_EQ(log.count(halLine), 2); // its own line and the file logger's echo
            EXPECT_EQ(file.count(halLine), 1);
            EXPECT_EQ(log.count(gainLinePrefix + c.gainText), 1);
            EXPECT_EQ(file.count(gainLinePrefix + c.gainText), 1);
            EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(engineLine));
        } else {
            EXPECT_NE(std::dynamic_pointer_cast<AudioRecordingService>(delegate->audioService()), nullptr);
            EXPECT_EQ(inputRecorder->inputGain(), 1.0f);
            EXPECT_EQ(log.count(engineFlagOffLine), 1);
            EXPECT_FALSE(file.contains(engineFlagOffLine)) << file.toStdString();
            EXPECT_EQ(file.count(engineLine), 1);
            EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(gainLinePrefix));
            EXPECT_FALSE(file.contains(gainLinePrefix));
            EXPECT_FALSE(log.contains(halLine));
        }
    }
}

TEST_F(AppDelegateTest, TheLaunchHandsItsOwnServicesToThePipelineAndStartsReporting)
{
    launch();

    // No flag change here, so the pipeline keeps the HAL recorder that makeDelegate gave it.
    EXPECT_EQ(&orchestrator->audioService(), inputRecorder.get());
    ASSERT_NE(delegate->transcriptionService(), nullptr);
    EXPECT_EQ(&orchestrator->transcriptionService(), delegate->transcriptionService().get());
    const auto *transcription = dynamic_cast<const TranscriptionService *>(delegate->transcriptionService().get());
    ASSERT_NE(transcription, nullptr);
    EXPECT_EQ(transcription->apiConfiguration().openAIAPIKey, QStringLiteral("sk-test-key"));
    ASSERT_NE(delegate->textInsertionService(), nullptr);
    EXPECT_EQ(&orchestrator->textInsertionService(), delegate->textInsertionService().get());
    EXPECT_EQ(&orchestrator->historyService(), &history);
    EXPECT_EQ(delegate->historyService(), &history);

    const auto &reporter = static_cast<FakeCrashReporter &>(*crashReporter);
    ASSERT_TRUE(reporter.options());
    EXPECT_EQ(reporter.options()->environment, QStringLiteral("production"));
    EXPECT_EQ(reporter.options()->tracesSampleRate, 1.0);
    EXPECT_EQ(reporter.options()->release, QStringLiteral("zembra@") + ErrorReporter::appVersion());
    // The user id comes from a keychain read, so it arrives after the launch, not during it.
    ASSERT_TRUE(waitUntil([&]() { return reporter.user().has_value(); }));
    EXPECT_EQ(reporter.user()->id, QStringLiteral("DEVICE-1234"));
    EXPECT_EQ(reporter.user()->data.value(QStringLiteral("app_version")).toString(), ErrorReporter::appVersion());

    // Exactly one notification-permission request per launch.
    EXPECT_EQ(static_cast<FakePermissions &>(*permissions).notificationRequests, 1);
    EXPECT_EQ(grabbedKey(HotkeyManager::dictationBaseID), std::optional<quint32>(backslashKey));
    // Idle after launch: the cancel keys are grabbed only while recording or transcribing.
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Alt+\\)"));
    ASSERT_TRUE(delegate->settings());
    EXPECT_EQ(delegate->settings()->shortcutDisplayString(), QStringLiteral("Alt+\\"));
}

TEST_F(AppDelegateTest, TheReporterUserArrivesLaterWithoutHoldingUpTheHotKeys)
{
    // The device-id read stays pending, yet launch() still asserts that the launch finished, so
    // the user id is not awaited by the launch.
    keychain->hold();
    launch();

    const auto &reporter = static_cast<FakeCrashReporter &>(*crashReporter);
    EXPECT_TRUE(isGrabbed(HotkeyManager::dictationBaseID));
    EXPECT_TRUE(reporter.options().has_value());
    EXPECT_FALSE(reporter.user().has_value());

    keychain->release();
    ASSERT_TRUE(waitUntil([&]() { return reporter.user().has_value(); }));
    EXPECT_EQ(reporter.user()->id, QStringLiteral("DEVICE-1234"));
}

// With the API key read held, the launch coroutine does not finish, but hasFinishedLaunching turns
// true before it does. The menu, hot keys and window are already in place by then.
TEST_F(AppDelegateTest, ALockedKeyringHoldsUpNeitherTheMenuNorTheHotKeysAndTheKeyIsTakenWhenItComes)
{
    keychain->hold(APIConfiguration::apiKeyAccount());
    makeDelegate();
    const auto run = startTask<bool>([this]() -> QCoro::Task<bool> {
        co_await delegate->applicationDidFinishLaunching();
        co_return true;
    });

    ASSERT_TRUE(waitUntil([&]() { return delegate->hasFinishedLaunching(); }));
    drainEvents();
    EXPECT_FALSE(run->finished) << "the key has not been read yet";
    EXPECT_TRUE(isGrabbed(HotkeyManager::dictationBaseID));
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Alt+\\)"));
    EXPECT_TRUE(log.contains(windowCreated));
    // Until the key arrives, the pipeline and the delegate share one keyless transcription
    // service.
    const auto *keyless = dynamic_cast<const TranscriptionService *>(&orchestrator->transcriptionService());
    ASSERT_NE(keyless, nullptr);
    EXPECT_EQ(keyless, delegate->transcriptionService().get());
    EXPECT_TRUE(keyless->apiConfiguration().openAIAPIKey.isEmpty());

    keychain->release();
    ASSERT_TRUE(waitUntil([&]() { return run->finished; }));
    // After the release a keyed service replaces it, and the pipeline and the delegate again point
    // at the same one.
    const auto *keyed = dynamic_cast<const TranscriptionService *>(&orchestrator->transcriptionService());
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed, delegate->transcriptionService().get());
    EXPECT_EQ(keyed->apiConfiguration().openAIAPIKey, QStringLiteral("sk-test-key"));
}

TEST_F(AppDelegateTest, WithOpenOnLaunchOffTheLaunchEndsWithoutAWindowLineAndStillWorks)
{
    AppSettings settings = AppSettings::load();
    settings.setOpenOnLaunch(false);
    settings.save();

    launch();

    EXPECT_FALSE(log.contains(windowCreated));
    // With open-on-launch off, the window factory never runs, so no window exists at all.
    EXPECT_EQ(windows.window(), nullptr);
    EXPECT_TRUE(isGrabbed(HotkeyManager::dictationBaseID));
    EXPECT_NE(statusBar.menu(), nullptr);
}

TEST_F(AppDelegateTest, TheLaunchRunsOnlyOnce)
{
    // The second call reuses the launched delegate; its launch lines still appear once, so a
    // repeat launch does nothing again.
    launch();
    launch();
    EXPECT_EQ(log.count(launchLine), 1);
    EXPECT_EQ(log.count(QStringLiteral("✅ Menu bar setup complete")), 1);
}

TEST_F(AppDelegateTest, RecordingAndTranscribingStatesMoveTheCancelKeysAndTheMenuTitle)
{
    launch();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Posts carry the state in userInfo; the delegate's observers act synchronously, so checks
    // follow each post directly.
    const auto recording = [&](bool value) {
        center.post(QStringLiteral("RecordingStateChanged"), { { QStringLiteral("isRecording"), value } });
    };
    const auto transcribing = [&](bool value) {
        center.post(QStringLiteral("TranscribingStateChanged"), { { QStringLiteral("isTranscribing"), value } });
    };

    // Observers of these two act inside the post.
    recording(true);
    EXPECT_EQ(grabbedKey(HotkeyManager::cancelBaseID), std::optional<quint32>(escapeKey));
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("⏺ Stop Recording (Alt+\\)"));
    recording(false);
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Alt+\\)"));

    // A recording that ends while its transcription runs keeps the keys until that ends.
    recording(true);
    // The delegate reads the transcribing state from recordingState, not from the post, so it is
    // set before the recording-ended post.
    recordingState.startTranscribing();
    recording(false);
    EXPECT_TRUE(isGrabbed(HotkeyManager::cancelBaseID));
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Alt+\\)"));
    recordingState.stopTranscribing();
    transcribing(false);
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));

    // The end of a transcription removes them unless a newer recording runs:
    // an earlier dictation finishing must not take Escape from the next one.
    transcribing(true);
    EXPECT_TRUE(isGrabbed(HotkeyManager::cancelBaseID));
    // Only a notification says recording: the pipeline is idle. So the transcription's end still
    // removes the keys, which shows a newer recording is judged by the pipeline, not by the last
    // post.
    recording(true);
    transcribing(false);
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));
    // A real recording in the pipeline, so the later transcription end must leave Escape grabbed.
    startRecording();
    EXPECT_TRUE(isGrabbed(HotkeyManager::cancelBaseID));
    transcribing(false);
    EXPECT_EQ(grabbedKey(HotkeyManager::cancelBaseID), std::optional<quint32>(escapeKey));
}

TEST_F(AppDelegateTest, AStateChangeWithoutABoolChangesNothing)
{
    launch();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const QList<std::pair<QString, QString>> names {
        { QStringLiteral("RecordingStateChanged"), QStringLiteral("isRecording") },
        { QStringLiteral("TranscribingStateChanged"), QStringLiteral("isTranscribing") },
    };
    // Only a real bool counts: no userInfo, another key, the string "true", the int 1 and a null
    // QVariant each change nothing.
    const auto badUserInfos = [](const QString &key) {
        return QList<QVariantMap> {
            {},
            { { QStringLiteral("somethingElse"), true } },
            { { key, QStringLiteral("true") } },
            { { key, 1 } },
            { { key, QVariant() } },
        };
    };

    // Idle: nothing would register the cancel keys or retitle the menu.
    for (const auto &[name, key] : names) {
        for (const QVariantMap &userInfo : badUserInfos(key)) {
            center.post(name, userInfo);
            EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID)) << name.toStdString();
            EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Alt+\\)")) << name.toStdString();
        }
    }

    // Recording: nothing would remove them or retitle the menu back.
    center.post(QStringLiteral("RecordingStateChanged"), { { QStringLiteral("isRecording"), true } });
    for (const auto &[name, key] : names) {
        for (const QVariantMap &userInfo : badUserInfos(key)) {
            center.post(name, userInfo);
            EXPECT_TRUE(isGrabbed(HotkeyManager::cancelBaseID)) << name.toStdString();
            EXPECT_EQ(dictationMenuTitle(), QStringLiteral("⏺ Stop Recording (Alt+\\)")) << name.toStdString();
        }
    }
}

TEST_F(AppDelegateTest, HotkeySettingsChangedReloadsTheSettingsAndRebindsCancelWhileRecordingOrTranscribing)
{
    launch();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Saves a full set of bindings to the settings; nothing changes until HotkeySettingsChanged is
    // posted.
    const auto storeBindings = [](quint32 dictationKey, quint32 cancelKey) {
        AppSettings settings = AppSettings::load();
        settings.dictationHotkeys = { HotkeyBinding::withNewId(dictationKey, HotkeyBinding::controlMask) };
        settings.pasteLastHotkeys = { HotkeyBinding::withNewId(backslashKey, HotkeyBinding::controlMask) };
        // A key without a modifier is never grabbed, except Escape.
        settings.cancelRecordingHotkeys = { HotkeyBinding::withNewId(cancelKey, HotkeyBinding::controlMask) };
        settings.save();
    };

    storeBindings(f1Key, f1Key + 1);
    log.clear();
    // One post reloads once and rebinds dictation to 122 and paste-last to 42, but registers no
    // cancel keys while idle.
    center.post(QStringLiteral("HotkeySettingsChanged"));
    EXPECT_EQ(log.count(reloadLine), 1);
    EXPECT_EQ(grabbedKey(HotkeyManager::dictationBaseID), std::optional<quint32>(f1Key));
    EXPECT_EQ(grabbedKey(HotkeyManager::pasteLastBaseID), std::optional<quint32>(backslashKey));
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));
    ASSERT_TRUE(delegate->settings());
    EXPECT_EQ(delegate->settings()->dictationHotkeys.constFirst().keyCode, f1Key);
    // The delegate's copy now gives the cancel keys too.
    recordingState.startTranscribing();
    center.post(QStringLiteral("TranscribingStateChanged"), { { QStringLiteral("isTranscribing"), true } });
    EXPECT_EQ(grabbedKey(HotkeyManager::cancelBaseID), std::optional<quint32>(f1Key + 1));

    // A dictation being transcribed can still be cancelled after a change, by the new binding.
    storeBindings(f1Key, f1Key + 3);
    center.post(QStringLiteral("HotkeySettingsChanged"));
    EXPECT_EQ(grabbedKey(HotkeyManager::cancelBaseID), std::optional<quint32>(f1Key + 3));
    recordingState.stopTranscribing();
    center.post(QStringLiteral("TranscribingStateChanged"), { { QStringLiteral("isTranscribing"), false } });
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));

    // Neither recording nor transcribing: a change registers no cancel keys.
    center.post(QStringLiteral("HotkeySettingsChanged"));
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));

    // While the pipeline records, the new cancel binding is in force at once.
    startRecording();
    EXPECT_EQ(grabbedKey(HotkeyManager::cancelBaseID), std::optional<quint32>(f1Key + 3));
    // During a real recording, a change from 125 to 124 applies at once, and dictation stays on
    // 122.
    storeBindings(f1Key, f1Key + 2);
    center.post(QStringLiteral("HotkeySettingsChanged"));
    EXPECT_EQ(grabbedKey(HotkeyManager::cancelBaseID), std::optional<quint32>(f1Key + 2));
    EXPECT_EQ(grabbedKey(HotkeyManager::dictationBaseID), std::optional<quint32>(f1Key));
}

TEST_F(AppDelegateTest, TheMenuNamesTheDictationKeyAsSoonAsItChanges)
{
    launch();
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Alt+\\)"));
    const auto storeDictationKey = [](quint32 keyCode) {
        AppSettings settings = AppSettings::load();
        // Saved with the control mask, so the title reads "Ctrl+F1" instead of the default
        // "Alt+\".
        settings.dictationHotkeys = { HotkeyBinding::withNewId(keyCode, HotkeyBinding::controlMask) };
        settings.save();
        NotificationCenter::defaultCenter().post(QStringLiteral("HotkeySettingsChanged"));
    };

    storeDictationKey(f1Key);
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Ctrl+F1)"));

    startRecording();
    storeDictationKey(backslashKey);
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("⏺ Stop Recording (Ctrl+\\)"));
    // Ends the recording here, rather than leaving it to the destructor.
    orchestrator->cancelRecording();
}

TEST_F(AppDelegateTest, TaskObserversCallThePipelineOnlyAfterThePostReturned)
{
    launch();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    startRecording();

    // Both the cancel and the paste-last observers defer their work: nothing is logged until
    // queued events run.
    center.post(QStringLiteral("CancelHotkeyTriggered"));
    EXPECT_FALSE(log.contains(QStringLiteral("⚠️ Cancel requested - waiting for confirmation")));
    drainEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Cancel requested - waiting for confirmation")));

    center.post(QStringLiteral("PasteLastTranscription"));
    EXPECT_FALSE(log.contains(QStringLiteral("📋 PASTE LAST requested")));
    drainEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("📋 PASTE LAST requested")));

    // Still recording right after the post; the recording ends later, as a finish, with no
    // cancelling line.
    center.post(QStringLiteral("finishRecording"));
    EXPECT_TRUE(orchestrator->isRecording());
    ASSERT_TRUE(waitUntil([&]() { return !orchestrator->isRecording(); }));
    EXPECT_FALSE(log.contains(QStringLiteral("🚫 CANCELLING RECORDING")));

    startRecording();
    // A cancel post also acts only after the post has returned: the pipeline is still recording
    // until the drain.
    center.post(QStringLiteral("cancelRecording"));
    EXPECT_TRUE(orchestrator->isRecording());
    EXPECT_FALSE(log.contains(QStringLiteral("🚫 CANCELLING RECORDING")));
    drainEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("🚫 CANCELLING RECORDING")));
    EXPECT_FALSE(orchestrator->isRecording());
}

TEST_F(AppDelegateTest, OnceTheDelegateIsGoneItsOwnObserversStopButThePipelinesRemain)
{
    launch();
    // Only the delegate goes; the pipeline stays alive.
    delegate.reset();
    log.clear();
    NotificationCenter &center = NotificationCenter::defaultCenter();

    center.post(QStringLiteral("HotkeySettingsChanged"));
    center.post(QStringLiteral("RecordingStateChanged"), { { QStringLiteral("isRecording"), true } });
    center.post(QStringLiteral("PasteLastTranscription"));
    drainEvents();

    EXPECT_FALSE(log.contains(reloadLine));
    EXPECT_FALSE(isGrabbed(HotkeyManager::cancelBaseID));
    // Paste-last is still served by the remaining pipeline, while the reload and the cancel grab,
    // which belong to the delegate, are gone.
    EXPECT_TRUE(log.contains(QStringLiteral("📋 PASTE LAST requested")));
}

TEST_F(AppDelegateTest, TheDictationHotKeyAndTheMenuToggleTheRecording)
{
    launch();

    // Presses the grab the way a user's key would; the recording starts asynchronously.
    registrar->press(HotkeyManager::dictationBaseID);
    ASSERT_TRUE(waitUntil([&]() { return orchestrator->isRecording(); }));
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("⏺ Stop Recording (Alt+\\)"));

    statusBar.toggleRecording();
    ASSERT_TRUE(waitUntil([&]() { return !orchestrator->isRecording(); }));
    EXPECT_EQ(dictationMenuTitle(), QStringLiteral("Start Dictation (Alt+\\)"));

    statusBar.toggleRecording();
    EXPECT_TRUE(waitUntil([&]() { return orchestrator->isRecording(); }));
}

TEST_F(AppDelegateTest, TheMenuEntriesOpenTheWindowOnTheirPage)
{
    // Not launched, so no window exists yet and the first menu entry must create it.
    makeDelegate();
    ASSERT_EQ(windows.window(), nullptr);

    // The window does not exist before the first entry: it is made, and its
    // root view already hears the request that follows.
    statusBar.openHistory();
    ASSERT_NE(mainWindowView(), nullptr);
    EXPECT_TRUE(windows.isMainWindowShown());
    EXPECT_EQ(mainWindowView()->selectedRoute(), NavigationRoute::history);
    QWidget *const first = windows.window();

    const struct
    {
        void (StatusBarManager::*entry)();
        NavigationRoute route;
    } cases[] = {
        { &StatusBarManager::openDictionary, NavigationRoute::dictionary },
        { &StatusBarManager::openHotkeys, NavigationRoute::hotkeys },
        { &StatusBarManager::openSettings, NavigationRoute::settings },
        { &StatusBarManager::openHistory, NavigationRoute::history },
    };
    for (const auto &entry : cases) {
        // Hidden before each entry, so every entry has to show the window again as well as select
        // its page.
        windows.hideMainWindow();
        (statusBar.*entry.entry)();
        EXPECT_TRUE(windows.isMainWindowShown());
        EXPECT_EQ(mainWindowView()->selectedRoute(), entry.route);
    }
    EXPECT_EQ(windows.window(), first) << "one window for the whole run";
    EXPECT_EQ(log.count(windowCreated), 1);

    statusBar.showAbout();
    // The About window comes from its own shared controller, not from the window manager.
    QWidget *about = AboutWindowController::shared().window();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_NE(about, windows.window()) << "the About window is a window of its own";
    EXPECT_EQ(windows.window(), first);
    about->close();
}

TEST_F(AppDelegateTest, ASecondStartShowsTheMainWindowHoweverItWasLeft)
{
    makeDelegate();
    // The reopen returns true whatever it is told and creates the window the first time.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    ASSERT_NE(windows.window(), nullptr) << "made by the first reopen";
    EXPECT_TRUE(windows.isMainWindowShown());

    windows.window()->close();
    EXPECT_FALSE(windows.isMainWindowShown());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(windows.isMainWindowShown()));
    EXPECT_TRUE(windows.isMainWindowShown());

    // A minimized window counts as not shown, like a closed one, and the reopen brings it back.
    windows.window()->showMinimized();
    EXPECT_FALSE(windows.isMainWindowShown());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(windows.isMainWindowShown()));
    EXPECT_TRUE(windows.isMainWindowShown());
    EXPECT_EQ(log.count(windowCreated), 1);
}

TEST_F(AppDelegateTest, TerminationRemovesEveryHotKey)
{
    launch();
    // The recording post makes the delegate grab the cancel keys, so the quit has both kinds to
    // remove.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("RecordingStateChanged"), { { QStringLiteral("isRecording"), true } });
    ASSERT_TRUE(isGrabbed(HotkeyManager::dictationBaseID));
    ASSERT_TRUE(isGrabbed(HotkeyManager::cancelBaseID));

    delegate->applicationWillTerminate();

    // Every grab is gone and the shortcut handler is removed too.
    EXPECT_TRUE(registrar->grabs().empty());
    EXPECT_FALSE(shortcuts.isHandlerInstalled());
}

// The process waits for its worker threads as it ends: a file conversion
// left running would keep it alive, holding the instance lock, long after its
// window went. A quit stops the conversion where it stands.
TEST_F(AppDelegateTest, QuittingDuringAFileTranscriptionStopsItsConversion)
{
    MediaFixtures::PrivateTemporaryFolder temporary;
    const QString path = folder.filePath(QStringLiteral("long.flac"));
    // Silence lasting 4000 seconds, long enough that its conversion cannot finish while the test
    // runs.
    ASSERT_TRUE(
        MediaFixtures::make(path, { "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "4000", "-c:a", "flac" }));
    launch();
    FileTranscriptionService &service = FileTranscriptionService::shared();
    service.start(QUrl::fromLocalFile(path));
    // The first chunk's file is made as its conversion begins.
    ASSERT_TRUE(waitUntil([]() { return !MediaFixtures::chunkFilesLeft().isEmpty(); }, std::chrono::seconds(60)));

    delegate->applicationWillTerminate();

    // Idle as soon as the quit returns, before the worker threads are waited for.
    EXPECT_EQ(service.phase(), FileTranscriptionService::Phase::idle());
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    drainEvents();
    const QStringList lines = log.lines();
    EXPECT_FALSE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("🎙️ [FileXcr] Transcoded long.flac"));
    })) << "the conversion went on to its end";
    // The stopped conversion also leaves no chunk file behind.
    EXPECT_TRUE(MediaFixtures::chunkFilesLeft().isEmpty());
}

TEST_F(AppDelegateTest, QuittingDuringADictationPutsTheSoundBackAndLeavesNoRecordingBehind)
{
    // Ducking is turned on for this test only, so the speaker's level shows whether the quit puts
    // the sound back.
    AppSettings settings = AppSettings::load();
    settings.setAudioDuckingMode(AudioDuckingMode::lower);
    settings.save();
    audioSystem->setSinks(
        { FakeAudioSystem::speaker(QStringLiteral("spk"), 1, { 0.8f, 0.8f }) }, QStringLiteral("spk"));
    launch();
    startRecording();
    // Sound fed into the fake microphone, with the clock moved on so the recording has taken audio
    // and written a file.
    std::vector<float> speech(1600);
    for (size_t i = 0; i < speech.size(); ++i)
        speech[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.17));
    static_cast<FakeAudioInput &>(*audioInput).deliver(speech);
    platform.clock().advanceBySeconds(0.6);
    drainEvents();
    ASSERT_TRUE(orchestrator->isRecording());
    // Under "lower", 0.8 is ducked to half, 0.4, while recording.
    ASSERT_NEAR(audioSystem->sinkNamed(QStringLiteral("spk"))->volume(), 0.4f, 0.0001f);
    const QDir recordings(AppPaths::recordingsFolder());
    ASSERT_FALSE(recordings.entryList(QDir::Files).isEmpty());

    delegate->applicationWillTerminate();

    // The quit ends the recording, restores 0.8, removes the recording's file and releases every
    // grab.
    EXPECT_FALSE(orchestrator->isRecording());
    EXPECT_NEAR(audioSystem->sinkNamed(QStringLiteral("spk"))->volume(), 0.8f, 0.0001f);
    EXPECT_TRUE(recordings.entryList(QDir::Files).isEmpty())
        << recordings.entryList(QDir::Files).join(", ").toStdString();
    EXPECT_TRUE(registrar->grabs().empty());
}

// The user deleted a failed entry (its audio with it) while its retry waited
// for the speech-to-text service, and the program ended before the retry did.
class DeletionDuringRetryTest : public AppDelegateTest
{
protected:
    // The fake speech service holds its reply, so the retry waits inside its single call.
    // deleteAfterRetry postpones the deletion until the retry ends, so the row still exists when
    // the test body runs.
    void SetUp() override
    {
        launch();
        speech->hold = true;
        // Points the pipeline at the held fake while keeping the delegate's insertion service and
        // the fixture's history.
        orchestrator->configure(inputRecorder, speech, delegate->textInsertionService(), history);
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        file.close();
        ASSERT_TRUE(history.save(entry));
        retry = startTask<bool>([this]() -> QCoro::Task<bool> {
            co_await orchestrator->retryTranscription(entry);
            co_return true;
        });
        ASSERT_TRUE(waitUntil([this]() { return speech->calls.size() == 1; }));
        ASSERT_TRUE(
            orchestrator->deleteAfterRetry(entry.id(), [this]() { return history.deleteEntry(entry.id(), true); }));
        ASSERT_TRUE(history.getEntry(entry.id())) << "the row waits for the retry";
    }

    // The fake replies only now, so the retry task ends. A fresh HistoryService over the same file
    // shows that the deletion reached the database, not only this instance.
    void TearDown() override
    {
        // The run that ended never hears back; its task is let go only now.
        speech->hold = false;
        speech->release(0);
        EXPECT_TRUE(waitUntil([this]() { return retry->finished; }));
        EXPECT_FALSE(HistoryService(history.dbPath()).getEntry(entry.id()));
        EXPECT_FALSE(QFileInfo::exists(audio));
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
    }

    std::shared_ptr<FakeTranscriptionService> speech = std::make_shared<FakeTranscriptionService>();
    const QString audio = folder.filePath(QStringLiteral("halrec_1797000000.0.m4a"));
    const TranscriptionEntry entry { {
        .audioFileURL = audio,
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("The server is busy"),
    } };
    std::shared_ptr<StartedTask<bool>> retry;
};

TEST_F(DeletionDuringRetryTest, AQuitCarriesItOut)
{
    // A quit while the retry still waits must carry out the postponed deletion itself.
    delegate->applicationWillTerminate();

    // Started again, over the same files.
    HistoryService next(history.dbPath());
    EXPECT_FALSE(next.getEntry(entry.id())) << "the user was told it is deleted";
    EXPECT_FALSE(QFileInfo::exists(audio));
}

TEST_F(DeletionDuringRetryTest, TheStartAfterACrashCarriesItOut)
{
    // No quit: the process is gone. Its pipeline stays, idle, only so that
    // its task can be let go at the end.
    std::unique_ptr<RecordingOrchestrator> crashed = std::move(orchestrator);
    delegate.reset();
    // Cleared so any notification from the new launch can be seen alone.
    auto *notifications = static_cast<FakeUserNotificationCenter *>(&Platform::service<UserNotificationCenter>());
    notifications->clear();

    HistoryService next(history.dbPath());
    // A new delegate and pipeline over a new HistoryService on the same database, as at a start
    // after a crash.
    makeDelegate(&next);
    launch();
    EXPECT_FALSE(next.getEntry(entry.id())) << "the user was told it is deleted";
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_TRUE(notifications->posted().isEmpty()) << "nothing comes back as recovered";
    // The delegate goes before the move, since it points at the pipeline that the move assignment
    // destroys.
    delegate.reset();
    orchestrator = std::move(crashed);
}

TEST_F(AppDelegateTest, TheStartAfterACrashRemovesTheAudioOfAnEntryDeletedWithinItsUndoPeriod)
{
    const QString audio = folder.filePath(QStringLiteral("halrec_1797000000.0.m4a"));
    QFile file(audio);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    const TranscriptionEntry entry({ .text = QStringLiteral("deleted"), .audioFileURL = audio });
    ASSERT_TRUE(history.save(entry));
    {
        // Deleted from a page with its undo offered; the process ends before
        // the audio's time comes, and no quit runs.
        PendingAudioDeletions deletions(history);
        // Deleted with undo offered, after which the clock runs on one second. The deletions
        // object then goes out of scope with no quit, so the audio is still on disk.
        ASSERT_TRUE(deletions.deleteWithUndo(entry.id(), toasts,
            { 4.0, 3.5, QStringLiteral("History"), QStringLiteral("scheduled"), QStringLiteral("restored") }));
        platform.clock().advanceBySeconds(1.0);
    }
    ASSERT_TRUE(QFileInfo::exists(audio));

    // The launch alone must remove the audio, and the row must stay gone.
    launch();
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_FALSE(history.getEntry(entry.id())) << "nothing comes back as recovered";
}

// A retry's conversion of a kept recording that the test holds on its
// worker thread: it has read the recording when it starts, so a deletion of
// the recording no longer stops it; it puts the upload in place only once let
// write, and returns only once let return, as a conversion running at the
// quit goes on while the program ends.
class HeldConversion final
{
public:
    // Reads the recording whole before blocking, so a deletion after start cannot stop it. It then
    // waits for letWrite, writes the upload, removes the recording, signals the write and waits
    // for letReturn. Either file step throws when it fails.
    QString convert(const QString &recording)
    {
        QFile input(recording);
        if (!input.open(QIODevice::ReadOnly))
            throw std::runtime_error("the recording cannot be read");
        const QByteArray audio = input.readAll();
        input.close();
        // A single mutex and condition variable serve every gate; notify_all wakes both the test
        // thread and this worker.
        std::unique_lock lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this]() { return m_mayWrite; });
        const QString upload = AudioRecordingService::uploadPathFor(recording);
        QFile output(upload);
        if (!output.open(QIODevice::WriteOnly) || output.write(audio) != audio.size())
            throw std::runtime_error("the upload cannot be written");
        output.close();
        // The recording's removal is done here, by the conversion, as a real one would after
        // writing its upload.
        QFile::remove(recording);
        m_written = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this]() { return m_mayReturn; });
        return upload;
    }

    bool started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    // Blocks the test's thread: the retry cannot hear of the end meanwhile.
    bool waitUntilWritten()
    {
        // Gives up after ten seconds, returning false, instead of hanging the test.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this]() { return m_written; });
    }
    // Each lets the held conversion past one wait; called from the test thread.
    void letWrite() { let(m_mayWrite); }
    void letReturn() { let(m_mayReturn); }

private:
    // The gate is set under the lock, so a waiter cannot miss the notification between its check
    // and its wait.
    void let(bool &gate)
    {
        std::lock_guard lock(m_mutex);
        gate = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_mayWrite = false;
    bool m_written = false;
    bool m_mayReturn = false;
};

// The user deleted a failed entry whose kept recording its retry was
// converting, and the program quit before the conversion ended.
class DeletionDuringConversionTest : public AppDelegateTest
{
protected:
    void SetUp() override
    {
        // Set before launch, because makeDelegate copies it into the pipeline. The lambda holds
        // its own copy of the shared pointer, so the worker keeps HeldConversion alive.
        convertKeptRecording = [held = held](const QString &recording) { return held->convert(recording); };
        launch();
        orchestrator->configure(inputRecorder, speech, delegate->textInsertionService(), history);
        QFile file(recording);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF recording");
        file.close();
        ASSERT_TRUE(history.save(entry));
        retry = startTask<bool>([this]() -> QCoro::Task<bool> {
            co_await orchestrator->retryTranscription(entry);
            co_return true;
        });
        // Started means the recording has already been read, so the deletion that follows does not
        // reach the conversion.
        ASSERT_TRUE(waitUntil([this]() { return held->started(); }));
        ASSERT_TRUE(
            orchestrator->deleteAfterRetry(entry.id(), [this]() { return history.deleteEntry(entry.id(), true); }));
        // The quit comes while the conversion is still held before writing, and it deletes the row
        // at once.
        delegate->applicationWillTerminate();
        ASSERT_FALSE(history.getEntry(entry.id())) << "the quit deletes it";
    }

    void TearDown() override
    {
        // Opens both gates, so the worker ends even where a test body left them shut. The checks
        // also cover the upload and the saved list of pending deletions.
        held->letWrite();
        held->letReturn();
        EXPECT_TRUE(waitUntil([this]() { return retry && retry->finished; }));
        EXPECT_FALSE(HistoryService(history.dbPath()).getEntry(entry.id()));
        EXPECT_FALSE(QFileInfo::exists(recording));
        EXPECT_FALSE(QFileInfo::exists(upload)) << "the converted audio of a deleted entry";
        EXPECT_TRUE(speech->calls.isEmpty()) << "nothing of it is sent";
        EXPECT_TRUE(DictationJournal::notedFiles().isEmpty());
        EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
    }

    std::shared_ptr<HeldConversion> held = std::make_shared<HeldConversion>();
    std::shared_ptr<FakeTranscriptionService> speech = std::make_shared<FakeTranscriptionService>();
    // A kept recording; its upload path comes from the same function that the conversion writes
    // to.
    const QString recording = folder.filePath(QStringLiteral("recording_1797000000.0.wav"));
    const QString upload = AudioRecordingService::uploadPathFor(recording);
    const TranscriptionEntry entry { {
        .audioFileURL = recording,
        .status = TranscriptionStatus::failed,
        .errorMessage = QStringLiteral("Audio conversion failed: the disk was full"),
    } };
    std::shared_ptr<StartedTask<bool>> retry;
};

TEST_F(DeletionDuringConversionTest, TheRetryEndingAfterTheQuitTakesTheUploadWithIt)
{
    held->letWrite();
    // The upload appears after the quit, once the conversion is let write.
    ASSERT_TRUE(held->waitUntilWritten());
    ASSERT_TRUE(QFileInfo::exists(upload)) << "the conversion made the upload after the quit";
    held->letReturn();
    ASSERT_TRUE(waitUntil([this]() { return retry->finished; }));
    // Once the conversion returns, the retry removes the upload of the deleted entry.
    EXPECT_FALSE(QFileInfo::exists(upload));
}

TEST_F(DeletionDuringConversionTest, TheNextLaunchRemovesTheUploadTheQuitLeft)
{
    // The conversion ends as the program does: the upload is in place, and
    // the retry never hears of it. Its pipeline stays, idle, only so that its
    // task can be let go at the end.
    held->letWrite();
    ASSERT_TRUE(held->waitUntilWritten());
    ASSERT_TRUE(QFileInfo::exists(upload));
    // The retry is never let return here; the old pipeline is kept aside only so that TearDown can
    // end its task.
    std::unique_ptr<RecordingOrchestrator> ended = std::move(orchestrator);
    delegate.reset();

    HistoryService next(history.dbPath());
    makeDelegate(&next);
    launch();
    // The next launch removes the leftover upload and clears the saved pending deletions.
    EXPECT_FALSE(QFileInfo::exists(upload));
    EXPECT_FALSE(platform.defaults().contains(RecordingOrchestrator::deletionsAfterRetryKey()));
    delegate.reset();
    orchestrator = std::move(ended);
}

TEST_F(AppDelegateTest, ThePermissionsDialogAsksTheInsertionServiceMadeAtLaunch)
{
    // Accessibility is refused, so the launch logs it as not granted.
    static_cast<FakePermissions &>(*permissions).accessibility = false;
    QStringList shown;
    // Records each dialog's informative text and returns no button, so no real dialog is shown.
    permissionsManager.setDialogRunner([&](QMessageBox &dialog) -> QAbstractButton * {
        shown.append(dialog.informativeText());
        return nullptr;
    });
    launch();
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Permissions] Accessibility on launch: not granted")));

    NotificationCenter::defaultCenter().post(QStringLiteral("ShowPermissionsDialog"));

    // One post shows exactly one dialog, which reports accessibility missing and the microphone
    // granted.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.constFirst().contains(QStringLiteral("❌ Accessibility: NOT GRANTED")));
    EXPECT_TRUE(shown.constFirst().contains(QStringLiteral("✅ Microphone: Granted")));
}
