#pragma once

#include "dictionary/DictionaryService.h"
#include "history/HistoryService.h"
#include "indicator/FloatingRecordingWindowManager.h"
#include "ui/ToastManager.h"
#include "pipeline/DeviceIdentifier.h"
#include "pipeline/OrchestratorTestSupport.h"
#include "pipeline/RecordingOrchestrator.h"
#include "core/RecordingStateManager.h"
#include "pipeline/TranscriptionService.h"
#include "platform/AudioSystem.h"
#include "platform/CrashReporter.h"
#include "platform/Keychain.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SoundPlayer.h"
#include "platform/UserNotificationCenter.h"
#include "core/AppSettings.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeCrashReporter.h"
#include "support/FakeKeychain.h"
#include "support/FakePermissions.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/LogCapture.h"
#include "support/RelayStandIn.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The real speech-to-text client talking HTTP to the relay stand-in on
// loopback, with a keychain of its own; `defaults` point the program at the
// relay. `network`: the monitor it waits for the network on (none: the shared one).
struct RelayTranscription
{
    explicit RelayTranscription(UserDefaults &defaults, NetworkMonitor *network = nullptr);

    ScopedService<Keychain> keychain { std::make_shared<FakeKeychain>() };
    RelayStandIn relay;
    DictionaryService dictionary;
    DeviceIdentifier deviceIdentifier;
    std::shared_ptr<TranscriptionService> service;
};

// One orchestrator over scripted recorders, a scripted speech-to-text service
// and desktop, a real history database in a temporary folder, the real state
// record, indicator, toasts and sounds (over a fake player), and a fake clock.
class OrchestratorFixture : public ::testing::Test
{
protected:
    using Status = MicrophoneAvailabilityChecker::MicrophoneStatus;

    void SetUp() override;
    void TearDown() override;

    // Builds the orchestrator; tests may change `dependencies` first.
    void build();
    RecordingOrchestrator &orchestrator() { return *m_orchestrator; }

    void changeSettings(const std::function<void(AppSettings &)> &change);
    // A failed dictation of 2.5 s into "Editor" whose kept audio is `path`, stored.
    TranscriptionEntry failedEntry(std::optional<QString> path);
    // A file named `name` in the test's folder, standing in for a kept recording.
    QString audioFile(const QString &name);
    // Moves the fake clock on and lets whatever became due run.
    void advance(double seconds);
    // Lets every task of the orchestrator run to its end (or its next fake-clock wait).
    void settle();
    // Toggles a recording on and waits until it records.
    void startRecording();
    // Records for `seconds` of fake time and toggles it off; waits for the dictation's end.
    void recordAndStop(double seconds = 1.0);
    // The same, but returns once the transcription call has been made (the service may hold it).
    void recordAndStopUntilCall(int call);
    bool waitForTasks();

    bool indicatorShown() const { return indicator->largeWindow() != nullptr; }
    QStringList soundNames() const;
    QStringList toastMessages() const;
    std::optional<ToastManager::ToastData> lastToast() const;
    QList<bool> recordingStateChanges() const { return m_recordingStates; }
    QList<bool> transcribingStateChanges() const { return m_transcribingStates; }
    QList<TranscriptionEntry> entries() { return history->getRecent(100); }
    FakeUserNotificationCenter &notifications() { return *m_notifications; }
    FakeCrashReporter &reporter() { return *m_reporter; }
    FakePermissions &permissions() { return *m_permissions; }
    FakeAudioSystem &audioSystem() { return *m_audioSystem; }
    // Files in the recordings folder of the scripted recorders.
    QStringList filesLeft() const;

    TestPlatform platform;
    LogCapture log;
    QTemporaryDir folder;

    std::shared_ptr<FakePermissions> m_permissions = std::make_shared<FakePermissions>();
    std::shared_ptr<FakeSoundPlayer> m_sounds = std::make_shared<FakeSoundPlayer>();
    std::shared_ptr<FakeAudioSystem> m_audioSystem = std::make_shared<FakeAudioSystem>();
    std::shared_ptr<FakeUserNotificationCenter> m_notifications = std::make_shared<FakeUserNotificationCenter>();
    std::shared_ptr<FakeCrashReporter> m_reporter = std::make_shared<FakeCrashReporter>();
    ScopedService<Permissions> permissionsScope { m_permissions };
    ScopedService<SoundPlayer> soundsScope { m_sounds };
    ScopedService<AudioSystem> audioScope { m_audioSystem };
    ScopedService<UserNotificationCenter> notificationsScope { m_notifications };
    ScopedService<CrashReporter> reporterScope { m_reporter };

    std::unique_ptr<HistoryService> history;
    std::unique_ptr<RecordingStateManager> state;
    std::unique_ptr<FloatingRecordingWindowManager> indicator;
    std::shared_ptr<ScriptedRecorder> recorder;
    std::shared_ptr<ScriptedRecorder> fallback;
    std::shared_ptr<FakeTranscriptionService> speech;
    std::shared_ptr<FakeTextInsertionService> insertion;
    Status micStatus = Status::available();
    bool callActive = false;
    RecordingOrchestrator::Dependencies dependencies;

private:
    QObject m_observerContext;
    QList<bool> m_recordingStates;
    QList<bool> m_transcribingStates;
    QList<ToastManager::ToastData> m_toasts;
    std::unique_ptr<RecordingOrchestrator> m_orchestrator;
};

// An orchestrator on the real sound server: the test's own recorder and speech
// service, the real voice-processing recorder beside them, a history in a
// throw-away folder and the typing done into a fake "Editor".
class RealSoundOrchestratorFixture : public ::testing::Test
{
protected:
    // Call from SetUp; stops the test at a failed assertion.
    void buildOrchestrator(std::shared_ptr<AudioRecordingServiceProtocol> recorder,
        std::shared_ptr<TranscriptionServiceProtocol> speech);
    // Cancels what still runs and waits until every task has ended.
    void TearDown() override;
    bool waitForQuiet();

    QTemporaryDir folder;
    std::unique_ptr<HistoryService> history;
    RecordingStateManager state;
    std::unique_ptr<FloatingRecordingWindowManager> indicator;
    std::shared_ptr<FakeTextInsertionService> insertion = std::make_shared<FakeTextInsertionService>();
    std::unique_ptr<RecordingOrchestrator> orchestrator;
};
