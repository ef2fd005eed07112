#pragma once

#include "core/AppSettings.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AudioRecordingServiceProtocol;
class DeviceIdentifier;
class DictionaryService;
class GlobalShortcutManager;
class HALInputRecorder;
class HistoryService;
class HotkeyManager;
class NetworkMonitor;
class PermissionsManager;
class RecordingOrchestrator;
class RecordingStateManager;
class StatusBarManager;
class TextInsertionServiceProtocol;
class TranscriptionServiceProtocol;
class WindowManager;

// Ties the services together when the program has started, routes the
// in-process notifications that concern the whole application, and takes the
// hot keys down at the end. It owns no logic of its own: the order of the
// launch steps, their log lines and the conditions between them are its job.
//
// Main thread only.
class AppDelegate final : public QObject
{
    Q_OBJECT
public:
    // Who the delegate works with. Every member left empty is the program's
    // shared instance. The first four are taken when the delegate is made, in
    // this order (making the orchestrator loads the settings and builds its
    // own services); the others when the launch or an observer first needs them.
    struct Collaborators
    {
        RecordingOrchestrator *orchestrator = nullptr;
        HotkeyManager *hotkeyManager = nullptr;
        StatusBarManager *statusBarManager = nullptr;
        PermissionsManager *permissionsManager = nullptr;

        GlobalShortcutManager *shortcutManager = nullptr;
        RecordingStateManager *recordingState = nullptr;
        HistoryService *historyService = nullptr;
        DictionaryService *dictionaryService = nullptr;
        DeviceIdentifier *deviceIdentifier = nullptr;
        std::shared_ptr<HALInputRecorder> inputRecorder;
        WindowManager *windowManager = nullptr;
        NetworkMonitor *networkMonitor = nullptr;
    };

    AppDelegate();
    explicit AppDelegate(Collaborators collaborators, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. Runs once; a second call does nothing. The menu,
    // the hot keys and the pipeline are ready when launchFinished() is
    // emitted; the task itself ends once the keychain has answered for the
    // OpenAI key, which a locked keyring may hold up for good.
    QCoro::Task<void> applicationDidFinishLaunching();
    // Removes every system hot key; a recording still running is cancelled
    // and the sound output put back as it was before it.
    void applicationWillTerminate();
    // A second start of the program asked this one to show itself;
    // `hasVisibleWindows` tells whether the main window is on screen.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Installs the notification observers; called once by the launch.
    void setupNotificationObservers();

    RecordingOrchestrator &orchestrator() const { return *m_orchestrator; }
    std::shared_ptr<AudioRecordingServiceProtocol> audioService() const { return m_audioService; }
    std::shared_ptr<TranscriptionServiceProtocol> transcriptionService() const { return m_transcriptionService; }
    std::shared_ptr<TextInsertionServiceProtocol> textInsertionService() const { return m_textInsertionService; }
    HistoryService *historyService() const { return m_historyService; }
    WindowManager &windowManager() const;
    // The delegate's own copy of the configuration: loaded at launch and on
    // every "HotkeySettingsChanged".
    const std::optional<AppSettings> &settings() const { return m_settings; }
    bool hasFinishedLaunching() const { return m_launchFinished; }

Q_SIGNALS:
    // The launch sequence has run its last step.
    void launchFinished();

private:
    void chooseRecorder();
    void recoverInterruptedWork();
    void setReporterUserWhenKnown();
    void connectStatusBarRequests();
    void showMainWindowOnLaunch();
    // An observer that acts on the orchestrator on a later turn of the event
    // loop, after the posting call has returned.
    void addTaskObserver(const QString &name, std::function<void(RecordingOrchestrator &)> action);
    void handleRecordingStateChanged(const QVariantMap &userInfo);
    void handleTranscribingStateChanged(const QVariantMap &userInfo);
    void handleHotkeySettingsChanged();
    void handleShowPermissionsDialog();
    QString hotkeyText() const;

    GlobalShortcutManager &shortcutManager() const;
    RecordingStateManager &recordingState() const;

    Collaborators m_collaborators;
    RecordingOrchestrator *m_orchestrator;
    HotkeyManager *m_hotkeyManager;
    StatusBarManager *m_statusBarManager;
    PermissionsManager *m_permissionsManager;

    std::shared_ptr<AudioRecordingServiceProtocol> m_audioService;
    std::shared_ptr<TranscriptionServiceProtocol> m_transcriptionService;
    std::shared_ptr<TextInsertionServiceProtocol> m_textInsertionService;
    HistoryService *m_historyService = nullptr;
    std::optional<AppSettings> m_settings;

    bool m_launchStarted = false;
    bool m_launchFinished = false;
};
