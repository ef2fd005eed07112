#include "shell/AppDelegate.h"

#include "audio/AudioDuckingService.h"
#include "audio/AudioRecordingService.h"
#include "audio/AudioStorageManager.h"
#include "audio/HALInputRecorder.h"
#include "dictionary/DictionaryService.h"
#include "file_transcription/FileTranscriptionService.h"
#include "history/HistoryService.h"
#include "history/PendingAudioDeletions.h"
#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/HotkeyManager.h"
#include "indicator/AudioLevelMonitor.h"
#include "mainwindow/AboutWindowController.h"
#include "mainwindow/WindowManager.h"
#include "core/NotificationNames.h"
#include "pipeline/DeviceIdentifier.h"
#include "pipeline/RecordingOrchestrator.h"
#include "core/RecordingStateManager.h"
#include "pipeline/TextInsertionService.h"
#include "pipeline/TranscriptionService.h"
#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "platform/NumberText.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/APIConfiguration.h"
#include "core/ErrorReporter.h"
#include "core/FileLogger.h"
#include "core/NetworkMonitor.h"
#include "pipeline/DictationJournal.h"
#include "shell/PermissionsManager.h"
#include "shell/StatusBarManager.h"

#include <QAction>
#include <QPointer>

namespace {

// The user-info value `key` when it is a Bool; none otherwise.
std::optional<bool> boolValue(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

template<typename T>
T &orShared(T *given)
{
    return given ? *given : T::shared();
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Collaborators())
{
}

AppDelegate::AppDelegate(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_orchestrator(&orShared(m_collaborators.orchestrator))
    , m_hotkeyManager(&orShared(m_collaborators.hotkeyManager))
    , m_statusBarManager(&orShared(m_collaborators.statusBarManager))
    , m_permissionsManager(&orShared(m_collaborators.permissionsManager))
{
    connectStatusBarRequests();
}

AppDelegate::~AppDelegate() = default;

GlobalShortcutManager &AppDelegate::shortcutManager() const
{
    return orShared(m_collaborators.shortcutManager);
}

WindowManager &AppDelegate::windowManager() const
{
    return orShared(m_collaborators.windowManager);
}

RecordingStateManager &AppDelegate::recordingState() const
{
    return orShared(m_collaborators.recordingState);
}

QString AppDelegate::hotkeyText() const
{
    return m_settings ? m_settings->shortcutDisplayString() : QString();
}

QCoro::Task<void> AppDelegate::applicationDidFinishLaunching()
{
    if (m_launchStarted)
        co_return;
    m_launchStarted = true;
    const QPointer<AppDelegate> alive(this);

    SystemLog::write(QStringLiteral("🚀 Zembra MVP Starting..."));
    ErrorReporter::start();
    setReporterUserWhenKnown();

    m_settings = AppSettings::load();
    // A locked keyring answers only once the user has dealt with its unlock
    // prompt, maybe never: the key is asked for now but waited for only after
    // the menu and the hot keys work. Until it comes, dictation goes by the relay.
    QCoro::Task<std::optional<QString>> apiKeyRead = APIConfiguration::loadAPIKey();
    APIConfiguration apiConfiguration = APIConfiguration::loadWithoutKey();

    // The network is watched from now on, not from when a window first shows
    // it: the first dictation already needs to know whether it can go out.
    TranscriptionService::Dependencies transcriptionDependencies;
    transcriptionDependencies.networkMonitor = &orShared(m_collaborators.networkMonitor);

    chooseRecorder();
    m_transcriptionService = std::make_shared<TranscriptionService>(
        apiConfiguration, orShared(m_collaborators.dictionaryService), transcriptionDependencies);
    m_textInsertionService = std::make_shared<TextInsertionService>();
    m_historyService = &orShared(m_collaborators.historyService);
    m_orchestrator->configure(m_audioService, m_transcriptionService, m_textInsertionService, *m_historyService);

    const bool trusted = Platform::service<Permissions>().isAccessibilityTrusted();
    SystemLog::write(QStringLiteral("🔵 [Permissions] Accessibility on launch: ")
        + (trusted ? QStringLiteral("granted") : QStringLiteral("not granted")));

    m_statusBarManager->setupMenuBar(m_settings->shortcutDisplayString());
    RecordingOrchestrator *orchestrator = m_orchestrator;
    m_hotkeyManager->setToggleRecordingAction([orchestrator]() { orchestrator->toggleRecording(); });
    m_hotkeyManager->registerHotkeys(*m_settings);
    setupNotificationObservers();
    m_permissionsManager->requestNotificationAuthorization();
    if (m_historyService)
        m_historyService->runAutoCleanup();
    recoverInterruptedWork();
    if (m_settings->openOnLaunch())
        showMainWindowOnLaunch();

    m_launchFinished = true;
    Q_EMIT launchFinished();

    const std::optional<QString> apiKey = co_await std::move(apiKeyRead);
    if (!alive || !apiKey)
        co_return;
    apiConfiguration.openAIAPIKey = *apiKey;
    m_transcriptionService = std::make_shared<TranscriptionService>(
        apiConfiguration, orShared(m_collaborators.dictionaryService), transcriptionDependencies);
    m_orchestrator->configure(m_audioService, m_transcriptionService, m_textInsertionService, *m_historyService);
    SystemLog::write(QStringLiteral("🔵 [AppDelegate] OpenAI API key loaded from the keychain"));
}

void AppDelegate::setReporterUserWhenKnown()
{
    // Not awaited: on a first run the identifier is also written to the
    // keychain, which a locked keyring may hold up behind a password prompt;
    // the reporter simply has no user until the answer comes.
    DeviceIdentifier *identifier = &orShared(m_collaborators.deviceIdentifier);
    Async::spawn(QStringLiteral("crash reporter user"), [identifier]() -> QCoro::Task<> {
        const QString deviceID = co_await identifier->deviceID();
        ErrorReporter::setUser(deviceID);
    });
}

void AppDelegate::recoverInterruptedWork()
{
    // A kill, a crash or a power cut leaves half-made conversions and the
    // audio of dictations nobody finished. Nothing converts or records yet:
    // the launch has not given the event loop a turn since the hot keys came.
    AudioStorageManager::removeStalePartialFiles();
    // First the entries the user deleted before the crash: their audio must
    // not come back as an interrupted dictation.
    m_orchestrator->runDeletionsAfterRetry();
    // And the audio of entries deleted with an undo whose time never came.
    PendingAudioDeletions::runNoted(*m_historyService);
    HistoryService *history = m_historyService;
    Async::spawn(QStringLiteral("recovery of interrupted dictations"),
        [history]() -> QCoro::Task<> { co_await DictationJournal::recover(*history); });
}

void AppDelegate::chooseRecorder()
{
    const std::shared_ptr<HALInputRecorder> inputRecorder
        = m_collaborators.inputRecorder ? m_collaborators.inputRecorder : HALInputRecorder::sharedInstance();
    if (m_settings->useAUHALRecorder()) {
        const QString line = QStringLiteral("🔵 [AppDelegate] Using HALInputRecorder.shared (AUHAL)");
        SystemLog::write(line);
        FileLogger::shared().log(line);
        m_audioService = inputRecorder;
        inputRecorder->setInputGain(m_settings->inputGain());
        FileLogger::shared().log(QStringLiteral("🔵 [AppDelegate] Input gain restored from settings: ")
            + NumberText::describe(inputRecorder->inputGain()));
    } else {
        SystemLog::write(
            QStringLiteral("🔵 [AppDelegate] Using AudioRecordingService (AVAudioEngine) — feature flag OFF"));
        FileLogger::shared().log(QStringLiteral("🔵 [AppDelegate] Using AudioRecordingService (AVAudioEngine)"));
        m_audioService = std::make_shared<AudioRecordingService>(*m_settings);
    }
    // The level meters always read the shared input stream: it is also the
    // settings page's preview, whichever recorder dictation uses.
    AudioLevelMonitor::setLevelSource(inputRecorder);
}

void AppDelegate::showMainWindowOnLaunch()
{
    windowManager().showMainWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // The other platform activates the application before it asks, which
    // brings a window on screen to the front; here a start from the desktop
    // is the only such request, so it raises the window when it is on screen
    // and shows it when it is hidden, minimised or not made yet.
    Q_UNUSED(hasVisibleWindows)
    windowManager().showMainWindow();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    // Quitting in the middle of a dictation would otherwise leave the user's
    // sound output lowered or muted for good (the way back runs on timers that
    // no longer fire) and the half-made recording in the recordings folder.
    if (m_orchestrator->isRecording())
        m_orchestrator->cancelRecording();
    AudioDuckingService::shared().restoreNow();
    // Entries deleted while their retry ran: the retry stores nothing more now.
    m_orchestrator->runDeletionsAfterRetry();
    // Audio of entries deleted with an undo would otherwise stay on disk for good.
    PendingAudioDeletions::shared().runAll();
    // The worker pool is waited for when the application object goes: a file
    // conversion left running would keep the process alive, and the next
    // start would find the instance lock held by a window that is gone.
    FileTranscriptionService::shared().cancel();
    shortcutManager().unregister(std::nullopt);
}

void AppDelegate::connectStatusBarRequests()
{
    RecordingOrchestrator *orchestrator = m_orchestrator;
    connect(m_statusBarManager, &StatusBarManager::toggleRecordingRequested, this,
        [orchestrator]() { orchestrator->toggleRecording(); });
    connect(m_statusBarManager, &StatusBarManager::showMainWindowRequested, this,
        [this]() { windowManager().showMainWindow(); });
    connect(m_statusBarManager, &StatusBarManager::showAboutRequested, this,
        []() { AboutWindowController::shared().show(); });
}

void AppDelegate::addTaskObserver(const QString &name, std::function<void(RecordingOrchestrator &)> action)
{
    // Tied to the orchestrator, not to the delegate: these act on the
    // pipeline alone and stay as long as it does.
    RecordingOrchestrator *orchestrator = m_orchestrator;
    NotificationCenter::defaultCenter().addObserver(
        name, orchestrator, [orchestrator, action = std::move(action)](const QVariantMap &) {
            QMetaObject::invokeMethod(
                orchestrator, [orchestrator, action]() { action(*orchestrator); }, Qt::QueuedConnection);
        });
}

void AppDelegate::setupNotificationObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    addTaskObserver(
        NotificationName::cancelRecording, [](RecordingOrchestrator &orchestrator) { orchestrator.cancelRecording(); });
    addTaskObserver(NotificationName::finishRecording,
        [](RecordingOrchestrator &orchestrator) { orchestrator.stopRecording(std::nullopt); });
    center.addObserver(
        QStringLiteral("HotkeySettingsChanged"), this, [this](const QVariantMap &) { handleHotkeySettingsChanged(); });
    center.addObserver(QStringLiteral("RecordingStateChanged"), this,
        [this](const QVariantMap &userInfo) { handleRecordingStateChanged(userInfo); });
    center.addObserver(QStringLiteral("TranscribingStateChanged"), this,
        [this](const QVariantMap &userInfo) { handleTranscribingStateChanged(userInfo); });
    addTaskObserver(QStringLiteral("PasteLastTranscription"),
        [](RecordingOrchestrator &orchestrator) { orchestrator.pasteLastTranscription(); });
    addTaskObserver(QStringLiteral("CancelHotkeyTriggered"),
        [](RecordingOrchestrator &orchestrator) { orchestrator.cancelTranscription(); });
    center.addObserver(
        QStringLiteral("ShowPermissionsDialog"), this, [this](const QVariantMap &) { handleShowPermissionsDialog(); });
}

void AppDelegate::handleHotkeySettingsChanged()
{
    m_settings = AppSettings::load();
    // A dictation being transcribed can still be cancelled: its keys stay.
    m_hotkeyManager->reloadAllHotkeys(*m_settings, m_orchestrator->isRecording() || recordingState().isTranscribing());
    // The menu names the dictation key: it follows a changed binding at once.
    m_statusBarManager->updateRecordingState(m_orchestrator->isRecording(), hotkeyText());
}

void AppDelegate::handleRecordingStateChanged(const QVariantMap &userInfo)
{
    const std::optional<bool> isRecording = boolValue(userInfo, QStringLiteral("isRecording"));
    if (!isRecording || !m_settings)
        return;
    m_statusBarManager->updateRecordingState(*isRecording, hotkeyText());
    if (*isRecording)
        m_hotkeyManager->registerCancelHotkey(*m_settings);
    else if (!recordingState().isTranscribing())
        m_hotkeyManager->unregisterCancelHotkey();
}

void AppDelegate::handleTranscribingStateChanged(const QVariantMap &userInfo)
{
    const std::optional<bool> isTranscribing = boolValue(userInfo, QStringLiteral("isTranscribing"));
    if (!isTranscribing || !m_settings)
        return;
    if (*isTranscribing)
        m_hotkeyManager->registerCancelHotkey(*m_settings);
    else if (!m_orchestrator->isRecording()) // an earlier dictation ending keeps the next one's Escape
        m_hotkeyManager->unregisterCancelHotkey();
}

void AppDelegate::handleShowPermissionsDialog()
{
    if (m_textInsertionService)
        m_permissionsManager->showPermissionsDialog(*m_textInsertionService);
}
