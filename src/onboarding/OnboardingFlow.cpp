/*
 * Drives the onboarding guide through its OnboardingStep values. On its first appearance it reads
 * the microphone and accessibility permissions and skips steps already granted; after that it
 * moves on as grants arrive from a request callback, a repeating poll, or grant notifications on
 * the default center. Entering the hot key step suspends global hot keys through the injected
 * HotkeyManager. Leaving that step, or the view disappearing, releases the suspension and posts a
 * settings notice so the hot keys are registered again. A captured key becomes the only dictation
 * binding, and completion saves the flags and applies launch at login only if the final page was
 * reached.
 */
#include "onboarding/OnboardingFlow.h"

#include "core/AppSettings.h"
#include "core/LaunchAtLoginService.h"
#include "platform/LoginItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

// Posting this name makes hot key observers register again from stored settings.
const QString hotkeySettingsChanged = QStringLiteral("HotkeySettingsChanged");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void log(const QString &line)
{
    SystemLog::write(line);
}

// Posted on a later turn of the main loop, as the grant's observers expect.
void postLater(const QString &name)
{
    // A zero-delay single shot runs on a later loop turn; because the application object is the
    // context, the call is dropped if that object is gone.
    QTimer::singleShot(0, QCoreApplication::instance(), [name]() { NotificationCenter::defaultCenter().post(name); });
}

} // namespace

OnboardingFlow::Services OnboardingFlow::sharedServices()
{
    // The constructor accepts any Services value, so each of these functions can be replaced.
    Services services;
    services.microphone = MicrophoneAccess::system();
    services.isAccessibilityTrusted = []() { return Platform::service<Permissions>().isAccessibilityTrusted(); };
    services.openURL = [](const QString &url) { return Platform::service<Workspace>().openURL(url); };
    services.settingsToolAdvice
        = [](const QString &url) { return Platform::service<Workspace>().settingsToolAdvice(url); };
    services.hotkeys = &HotkeyManager::shared();
    return services;
}

OnboardingFlow::OnboardingFlow(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Grant notifications move the steps on, whether this flow's polls posted them or something
    // else did.
    center.addObserver(microphoneGranted, this, [this](const QVariantMap &) { handleMicrophonePermissionGranted(); });
    center.addObserver(
        accessibilityGranted, this, [this](const QVariantMap &) { handleAccessibilityPermissionGranted(); });
}

OnboardingFlow::~OnboardingFlow() = default;

int OnboardingFlow::microphoneStatus() const
{
    // With no status function the status counts as notDetermined, so the guide starts by asking
    // for access.
    return m_services.microphone.status ? m_services.microphone.status() : MicrophoneAccess::notDetermined;
}

void OnboardingFlow::handleAppear()
{
    // handleDisappear resets this flag, so each appearance is handled once.
    if (m_appeared)
        return;
    m_appeared = true;
    // Later appearances only resume: there is no settings write, no permission read and no step
    // jump.
    if (m_hasAppearedBefore) {
        if (m_currentStep == OnboardingStep::hotkeyConfig)
            suspendHotkeysForStep();
        // The user may have gone to the settings and come back through the
        // window: a check that was under way goes on where it stopped.
        if (m_isCheckingMicrophone)
            startMicrophonePoll();
        if (m_isCheckingAccessibility)
            startAccessibilityPoll();
        return;
    }
    m_hasAppearedBefore = true;
    log(QStringLiteral("🟣 [Onboarding] View appeared - checking permissions..."));
    // onboardingInProgress is set here on the first appearance and cleared in completeOnboarding.
    AppSettings settings = AppSettings::load();
    settings.onboardingInProgress = true;
    settings.save();
    log(QStringLiteral("🟣 [Onboarding] Set onboardingInProgress = true"));

    // Restricted counts as denied; notDetermined and any other value count as neither granted nor
    // denied.
    switch (microphoneStatus()) {
    case MicrophoneAccess::restricted:
    case MicrophoneAccess::denied:
        m_hasMicrophonePermission = false;
        m_microphoneWasDenied = true;
        break;
    case MicrophoneAccess::authorized:
        m_hasMicrophonePermission = true;
        m_microphoneWasDenied = false;
        break;
    default:
        m_hasMicrophonePermission = false;
        m_microphoneWasDenied = false;
        break;
    }
    // A missing check counts as not trusted.
    m_hasAccessibilityPermission = m_services.isAccessibilityTrusted && m_services.isAccessibilityTrusted();

    // Taken first because advanceToNextNeededStep assigns m_currentStep directly, without calling
    // stepDidChange.
    const OnboardingStep before = m_currentStep;
    advanceToNextNeededStep();
    if (m_currentStep == OnboardingStep::hotkeyConfig) {
        log(QStringLiteral("🟣 [Onboarding] onAppear: landed on hotkeyConfig - disabling global hotkeys"));
        // stepDidChange asks for the suspension again below; that second request is ignored while
        // the suspension is active.
        suspendHotkeysForStep();
    }
    // The step's own reaction follows the appearance, as after any other change.
    if (m_currentStep != before)
        stepDidChange(before, m_currentStep);
    Q_EMIT changed();
}

void OnboardingFlow::advanceToNextNeededStep()
{
    log(QStringLiteral("🟣 [Onboarding] advanceToNextNeededStep() - mic=") + boolText(m_hasMicrophonePermission)
        + QStringLiteral(", acc=") + boolText(m_hasAccessibilityPermission));
    // Example: microphone granted, accessibility not, step welcome gives microphoneSuccess; if the
    // step is already past the microphone it stays. With no microphone grant the step is left
    // unchanged.
    if (m_hasMicrophonePermission && m_hasAccessibilityPermission) {
        log(QStringLiteral("🟢 [Onboarding] Both permissions already granted - skipping to hotkeyConfig"));
        m_currentStep = OnboardingStep::hotkeyConfig;
    } else if (m_hasMicrophonePermission) {
        log(QStringLiteral("🟡 [Onboarding] Mic granted, accessibility needed"));
        if (m_currentStep == OnboardingStep::welcome || m_currentStep == OnboardingStep::microphone) {
            log(QStringLiteral("🟢 [Onboarding] Showing mic success page before accessibility"));
            m_currentStep = OnboardingStep::microphoneSuccess;
        }
    } else {
        log(QStringLiteral("🟡 [Onboarding] Mic permission needed - starting from welcome"));
    }
}

void OnboardingFlow::handleDisappear()
{
    // Disappearing twice, or before any appearance, does nothing.
    if (!m_appeared)
        return;
    m_appeared = false;
    log(QStringLiteral("🟣 [Onboarding] View disappeared - stopping all polling"));
    // The polls stop, but the checking flags stay set so the next handleAppear restarts them.
    m_microphonePollTimer.stop();
    m_accessibilityPollTimer.stop();
    if (m_currentStep == OnboardingStep::hotkeyConfig) {
        log(QStringLiteral("🟣 [Onboarding] View disappeared while on hotkeyConfig - re-enabling global hotkeys"));
        // The capture is ended first so that both suspensions are released before the settings
        // notice.
        endCapture();
        resumeHotkeysAfterStep();
    }
}

void OnboardingFlow::setCurrentStep(OnboardingStep step)
{
    // Setting the same step again does nothing: no log, no signal.
    if (step == m_currentStep)
        return;
    const OnboardingStep old = m_currentStep;
    // Stored before stepDidChange runs, so stepChanged handlers see the new step.
    m_currentStep = step;
    stepDidChange(old, step);
    Q_EMIT changed();
}

void OnboardingFlow::stepDidChange(OnboardingStep oldStep, OnboardingStep newStep)
{
    log(QStringLiteral("🟣 [Onboarding] Step changed: ") + OnboardingSteps::name(oldStep) + QStringLiteral(" → ")
        + OnboardingSteps::name(newStep));
    if (newStep == OnboardingStep::hotkeyConfig) {
        log(QStringLiteral("🟣 [Onboarding] Entering hotkeyConfig - disabling global hotkeys"));
        suspendHotkeysForStep();
    } else if (oldStep == OnboardingStep::hotkeyConfig) {
        log(QStringLiteral("🟣 [Onboarding] Leaving hotkeyConfig - re-enabling global hotkeys"));
        // A capture belongs to the page it was started on.
        endCapture();
        resumeHotkeysAfterStep();
    }
    // Once set, this stays true even if the user goes back, so completeOnboarding applies the
    // choice.
    if (newStep == OnboardingStep::complete)
        m_launchAtLoginOffered = true;
    // Emitted after the hot keys are handled and before the new page's own setup.
    Q_EMIT stepChanged(oldStep, newStep);
    // What each page does when it comes on screen.
    if (newStep == OnboardingStep::hotkeyConfig)
        loadExistingHotkey();
    else if (newStep == OnboardingStep::hotkeyTest)
        testStepAppeared();
}

void OnboardingFlow::suspendHotkeysForStep()
{
    // At most one step suspension is held; a second call keeps the first.
    if (m_services.hotkeys && !m_stepSuspension.isActive())
        m_stepSuspension = m_services.hotkeys->suspend();
}

void OnboardingFlow::resumeHotkeysAfterStep()
{
    // The notice is posted even when no suspension was held.
    m_stepSuspension.release();
    // Registered again from what is stored now, whatever happened meanwhile.
    NotificationCenter::defaultCenter().post(hotkeySettingsChanged);
}

void OnboardingFlow::endCapture()
{
    if (m_isRecordingHotkey) {
        m_currentModifiers.reset();
        setRecordingHotkey(false);
    }
    // Released here as well for the case where recording had already stopped.
    m_captureSuspension.release();
}

// --- permissions -----------------------------------------------------------

void OnboardingFlow::requestMicrophoneAccess()
{
    if (!m_services.microphone.requestAccess)
        return;
    // The QPointer lets the answer notice that the flow has been deleted meanwhile.
    const QPointer<OnboardingFlow> self(this);
    m_services.microphone.requestAccess([self](bool granted) {
        // The answer may come on any thread; the state is the main thread's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, granted]() {
                if (self)
                    self->handleMicrophoneAccessResult(granted);
            },
            Qt::QueuedConnection);
    });
}

void OnboardingFlow::handleMicrophoneAccessResult(bool granted)
{
    m_hasMicrophonePermission = granted;
    if (granted) {
        // setCurrentStep emits changed only when the step moves; the emit below also covers a
        // denial and the flag changes.
        setCurrentStep(OnboardingStep::microphoneSuccess);
    } else {
        m_microphoneWasDenied = true;
    }
    Q_EMIT changed();
}

void OnboardingFlow::openMicrophoneSettings()
{
    // Advice is asked for only when the pane could not be opened and an advice function exists;
    // empty advice becomes nullopt.
    const bool opened = m_services.openURL && m_services.openURL(microphonePaneURL);
    const QString advice
        = opened || !m_services.settingsToolAdvice ? QString() : m_services.settingsToolAdvice(microphonePaneURL);
    m_soundSettingsAdvice = advice.isEmpty() ? std::nullopt : std::optional<QString>(advice);
    // The poll starts whether or not the pane opened, so a grant made any other way is noticed
    // too.
    m_isCheckingMicrophone = true;
    startMicrophonePoll();
    Q_EMIT changed();
}

void OnboardingFlow::startMicrophonePoll()
{
    m_microphonePollTimer.startRepeating(pollIntervalSeconds, [this]() { pollMicrophonePermission(); });
}

void OnboardingFlow::startAccessibilityPoll()
{
    m_accessibilityPollTimer.startRepeating(pollIntervalSeconds, [this]() { pollAccessibilityPermission(); });
}

void OnboardingFlow::checkAccessibility()
{
    m_isCheckingAccessibility = true;
    // A missing check counts as a failure.
    m_accessibilityCheckFailed = !m_services.isAccessibilityTrusted || !m_services.isAccessibilityTrusted();
    // The poll moves the guide on once the check passes, as it does for a
    // display that could not be reached at first.
    startAccessibilityPoll();
    Q_EMIT changed();
}

void OnboardingFlow::pollMicrophonePermission()
{
    if (microphoneStatus() != MicrophoneAccess::authorized)
        return;
    // Stopped before posting, so one grant posts one notification, which returns through the
    // observer registered in the constructor.
    m_microphonePollTimer.stop();
    postLater(microphoneGranted);
}

void OnboardingFlow::pollAccessibilityPermission()
{
    if (!m_services.isAccessibilityTrusted || !m_services.isAccessibilityTrusted())
        return;
    m_accessibilityPollTimer.stop();
    postLater(accessibilityGranted);
}

void OnboardingFlow::handleMicrophonePermissionGranted()
{
    log(QStringLiteral("🟢 [Onboarding] Received MicrophonePermissionGranted notification"));
    m_hasMicrophonePermission = true;
    // Cleared so a later appearance does not restart the poll.
    m_isCheckingMicrophone = false;
    m_microphonePollTimer.stop();
    // Goes to microphoneSuccess from whatever step is current.
    setCurrentStep(OnboardingStep::microphoneSuccess);
    Q_EMIT changed();
}

void OnboardingFlow::handleAccessibilityPermissionGranted()
{
    log(QStringLiteral("🟢 [Onboarding] Received AccessibilityPermissionGranted notification"));
    m_hasAccessibilityPermission = true;
    m_isCheckingAccessibility = false;
    m_accessibilityPollTimer.stop();
    setCurrentStep(OnboardingStep::accessibilitySuccess);
    Q_EMIT changed();
}

// --- the hot key -----------------------------------------------------------

void OnboardingFlow::loadExistingHotkey()
{
    const AppSettings settings = AppSettings::load();
    // With no stored binding the captured fields keep their values and no valid hot key is
    // flagged.
    if (settings.dictationHotkeys.isEmpty())
        return;
    // Key code 0 is the A key, a key like any other. Showing the stored pair
    // is not a capture: nothing is saved, so further bindings stay.
    const HotkeyBinding &first = settings.dictationHotkeys.first();
    // Only the first binding is shown.
    m_capturedKeyCode = first.keyCode;
    m_capturedModifiers = first.modifiers;
    m_hasValidHotkey = true;
    log(QStringLiteral("🟣 [Onboarding] Loaded existing hotkey: keyCode=%1, modifiers=%2")
            .arg(first.keyCode)
            .arg(first.modifiers));
    Q_EMIT changed();
}

void OnboardingFlow::setRecordingHotkey(bool recording)
{
    if (recording == m_isRecordingHotkey)
        return;
    const bool old = m_isRecordingHotkey;
    m_isRecordingHotkey = recording;
    log(QStringLiteral("🟣 [Onboarding] isRecordingHotkey changed: ") + boolText(old) + QStringLiteral(" → ")
        + boolText(recording));
    // Only a change from true to false releases the capture suspension that startHotkeyRecording
    // took.
    if (old && !recording) {
        log(QStringLiteral("🟣 [Onboarding] Recording stopped (ESC or key captured)"));
        m_captureSuspension.release();
    }
    Q_EMIT changed();
}

void OnboardingFlow::startHotkeyRecording()
{
    // Starting again while already recording does nothing.
    if (m_isRecordingHotkey)
        return;
    log(QStringLiteral("🟣 [Onboarding] Starting hotkey recording..."));
    // Out of service before the first key can arrive.
    if (m_services.hotkeys && !m_captureSuspension.isActive())
        m_captureSuspension = m_services.hotkeys->suspend();
    setRecordingHotkey(true);
    m_hotkeyError.reset();
    Q_EMIT changed();
}

void OnboardingFlow::cancelHotkeyRecording()
{
    log(QStringLiteral("🟣 [Onboarding] Cancel button clicked - stopping recording"));
    setRecordingHotkey(false);
    m_currentModifiers.reset();
    m_hotkeyError.reset();
    Q_EMIT changed();
}

void OnboardingFlow::recorderCaptured(quint32 keyCode, quint32 modifiers)
{
    // Keys that arrive when not recording are ignored.
    if (!m_isRecordingHotkey)
        return;
    // Only a bare Escape cancels; Escape with a modifier is taken as a binding.
    if (keyCode == escapeKeyCode && modifiers == 0) {
        // Escape alone is the cancel key everywhere: as the dictation key it
        // would be taken from every application.
        log(QStringLiteral("🟣 [Onboarding] Escape pressed - stopping recording without a change"));
        setRecordingHotkey(false);
        m_currentModifiers.reset();
        m_hotkeyError.reset();
        Q_EMIT changed();
        return;
    }
    // Compared before the overwrite: capturing the same pair that loadExistingHotkey showed saves
    // nothing, so any other stored bindings stay.
    const bool pairChanged = m_capturedKeyCode != keyCode || m_capturedModifiers != modifiers;
    m_capturedKeyCode = keyCode;
    m_capturedModifiers = modifiers;
    m_hotkeyError.reset();
    // Recording stops, releasing the capture suspension, before the save posts the settings
    // notice.
    setRecordingHotkey(false);
    if (pairChanged)
        handleCapture(keyCode, modifiers);
    Q_EMIT changed();
}

void OnboardingFlow::handleCapture(quint32 keyCode, quint32 modifiers)
{
    log(QStringLiteral("🟢 [Onboarding] Hotkey captured: keyCode=%1, modifiers=%2").arg(keyCode).arg(modifiers));
    m_hasValidHotkey = true;
    saveHotkey(keyCode, modifiers);
}

void OnboardingFlow::recorderModifiersChanged(std::optional<quint32> modifiers)
{
    // Zero modifiers count as none, so a change between nullopt and 0 emits nothing.
    if (modifiers == 0U)
        modifiers.reset();
    if (modifiers == m_currentModifiers)
        return;
    m_currentModifiers = modifiers;
    Q_EMIT changed();
}

void OnboardingFlow::recorderRejected(const QString &message)
{
    // Rejections outside recording are ignored; the message stays until the next start, cancel,
    // Escape or capture.
    if (!m_isRecordingHotkey)
        return;
    m_hotkeyError = message;
    Q_EMIT changed();
}

void OnboardingFlow::saveHotkey(quint32 keyCode, quint32 modifiers)
{
    AppSettings settings = AppSettings::load();
    // Replaces every stored binding with one new binding that has a fresh id.
    settings.dictationHotkeys = { HotkeyBinding::withNewId(keyCode, modifiers) };
    settings.save();
    NotificationCenter::defaultCenter().post(hotkeySettingsChanged);
}

// --- the test and the end --------------------------------------------------

void OnboardingFlow::testStepAppeared()
{
    // Each entry to the test step starts with empty text and no success.
    m_testFieldText.clear();
    m_testSucceeded = false;
    Q_EMIT changed();
}

void OnboardingFlow::setTestFieldText(const QString &text)
{
    if (text == m_testFieldText)
        return;
    m_testFieldText = text;
    // Whitespace alone does not count; once the test has succeeded it stays that way even if the
    // text is cleared.
    if (!text.trimmed().isEmpty() && !m_testSucceeded) {
        log(QStringLiteral("🟢 [Onboarding] Test field has text - marking test as successful"));
        m_testSucceeded = true;
    }
    Q_EMIT changed();
}

void OnboardingFlow::setLaunchAtLogin(bool on)
{
    if (on == m_launchAtLogin)
        return;
    m_launchAtLogin = on;
    Q_EMIT changed();
}

void OnboardingFlow::completeOnboarding()
{
    AppSettings settings = AppSettings::load();
    settings.hasCompletedOnboarding = true;
    settings.onboardingInProgress = false;
    // Only a choice the user was shown is stored and applied: otherwise a
    // second run of the guide would delete an autostart entry set up earlier.
    if (m_launchAtLoginOffered)
        settings.setLaunchAtLogin(m_launchAtLogin);
    settings.save();

    if (!m_launchAtLoginOffered) {
        log(QStringLiteral("🔵 [Onboarding] Launch at login was not offered - left as it is"));
    } else if (m_launchAtLogin) {
        // A login item error is logged, not passed on, so finished is still emitted.
        try {
            LaunchAtLoginService::shared().enable();
            log(QStringLiteral("🟢 [Onboarding] Launch at login enabled"));
        } catch (const LoginItem::Error &error) {
            log(QStringLiteral("🔴 [Onboarding] Failed to enable launch at login: ") + error.localizedDescription());
        }
    } else {
        try {
            // A failure here is only a warning; the saved settings already say off.
            LaunchAtLoginService::shared().disable();
        } catch (const LoginItem::Error &error) {
            log(QStringLiteral("🟡 [Onboarding] Disable launch at login: ") + error.localizedDescription());
        }
    }
    // Emitted after the settings are saved, whatever happened to the login item.
    Q_EMIT finished();
}
