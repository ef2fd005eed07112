#pragma once

#include "hotkeys/HotkeyManager.h"
#include "core/MicrophoneAccess.h"
#include "onboarding/OnboardingStep.h"
#include "platform/ClockTimer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The first-run guide's state and everything that changes it: the steps, the
// permission checks and their one-second polls, the dictation hot key chosen
// and captured, the test dictation and the completion. The step views only
// show this state and call these operations. Main thread only.
//
// Global hot keys: while the hot-key step is shown, and while a combination is
// being captured, a suspension of the hot-key manager holds every grab out of
// service, so a press of the current hot key reaches the capture instead of
// starting a dictation, and a settings reload meanwhile grabs nothing.
class OnboardingFlow final : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        MicrophoneAccess microphone;
        std::function<bool()> isAccessibilityTrusted;
        // Opens a settings link; false when no program could open it.
        std::function<bool(const QString &url)> openURL;
        // What to open or install instead, when openURL could not open `url`.
        std::function<QString(const QString &url)> settingsToolAdvice;
        HotkeyManager *hotkeys = nullptr;
    };
    // The program's own.
    static Services sharedServices();

    static inline const QString microphonePaneURL
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    static inline const QString microphoneGranted = QStringLiteral("MicrophonePermissionGranted");
    static inline const QString accessibilityGranted = QStringLiteral("AccessibilityPermissionGranted");
    static constexpr double pollIntervalSeconds = 1.0;
    static constexpr quint32 escapeKeyCode = 53;

    explicit OnboardingFlow(Services services, QObject *parent = nullptr);
    ~OnboardingFlow() override;

    // State.
    OnboardingStep currentStep() const { return m_currentStep; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool microphoneWasDenied() const { return m_microphoneWasDenied; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool isCheckingMicrophone() const { return m_isCheckingMicrophone; }
    bool isCheckingAccessibility() const { return m_isCheckingAccessibility; }
    bool isPollingMicrophone() const { return m_microphonePollTimer.isActive(); }
    bool isPollingAccessibility() const { return m_accessibilityPollTimer.isActive(); }
    // Set when the sound settings could not be opened: what to open or install instead.
    std::optional<QString> soundSettingsAdvice() const { return m_soundSettingsAdvice; }
    // A check the user asked for found typing into other apps still unavailable.
    bool accessibilityCheckFailed() const { return m_accessibilityCheckFailed; }
    bool isRecordingHotkey() const { return m_isRecordingHotkey; }
    std::optional<quint32> capturedKeyCode() const { return m_capturedKeyCode; }
    std::optional<quint32> capturedModifiers() const { return m_capturedModifiers; }
    std::optional<quint32> currentModifiers() const { return m_currentModifiers; }
    std::optional<QString> hotkeyError() const { return m_hotkeyError; }
    bool hasValidHotkey() const { return m_hasValidHotkey; }
    QString testFieldText() const { return m_testFieldText; }
    bool testSucceeded() const { return m_testSucceeded; }
    bool launchAtLogin() const { return m_launchAtLogin; }
    // Whether the user has been shown the launch-at-login choice.
    bool launchAtLoginOffered() const { return m_launchAtLoginOffered; }
    bool hotkeysSuspended() const { return m_stepSuspension.isActive() || m_captureSuspension.isActive(); }

    // The guide's life on screen. A guide that comes back on screen (its
    // window closed and opened again) takes up the step where it was.
    void handleAppear();
    void handleDisappear();

    // Moves to `step`; a step view's button or the flow itself.
    void setCurrentStep(OnboardingStep step);

    // Permissions.
    void requestMicrophoneAccess();
    void openMicrophoneSettings();
    // Typing into other apps needs the X server's XTEST extension, which no
    // settings program can add: the user can only have it checked again.
    void checkAccessibility();

    // The hot-key step.
    void loadExistingHotkey();
    void startHotkeyRecording();
    void cancelHotkeyRecording();
    // What the key recorder reports.
    void recorderCaptured(quint32 keyCode, quint32 modifiers);
    void recorderModifiersChanged(std::optional<quint32> modifiers);
    void recorderRejected(const QString &message);
    void saveHotkey(quint32 keyCode, quint32 modifiers);

    // The test step.
    void testStepAppeared();
    void setTestFieldText(const QString &text);

    void setLaunchAtLogin(bool on);
    void completeOnboarding();

Q_SIGNALS:
    // Any state changed; views refresh what they show.
    void changed();
    void stepChanged(OnboardingStep oldStep, OnboardingStep newStep);
    // The guide is done; the host removes it.
    void finished();

private:
    void advanceToNextNeededStep();
    void stepDidChange(OnboardingStep oldStep, OnboardingStep newStep);
    void setRecordingHotkey(bool recording);
    void handleCapture(quint32 keyCode, quint32 modifiers);
    void suspendHotkeysForStep();
    void resumeHotkeysAfterStep();
    void endCapture();
    void startMicrophonePoll();
    void startAccessibilityPoll();
    void pollMicrophonePermission();
    void pollAccessibilityPermission();
    void handleMicrophoneAccessResult(bool granted);
    void handleMicrophonePermissionGranted();
    void handleAccessibilityPermissionGranted();
    int microphoneStatus() const;

    Services m_services;

    OnboardingStep m_currentStep = OnboardingStep::welcome;
    bool m_hasMicrophonePermission = false;
    bool m_microphoneWasDenied = false;
    bool m_hasAccessibilityPermission = false;
    bool m_isCheckingAccessibility = false;
    bool m_isCheckingMicrophone = false;
    std::optional<QString> m_soundSettingsAdvice;
    bool m_accessibilityCheckFailed = false;
    ClockTimer m_accessibilityPollTimer;
    ClockTimer m_microphonePollTimer;
    bool m_isRecordingHotkey = false;
    std::optional<quint32> m_capturedKeyCode;
    std::optional<quint32> m_capturedModifiers;
    std::optional<quint32> m_currentModifiers;
    std::optional<QString> m_hotkeyError;
    bool m_hasValidHotkey = false;
    QString m_testFieldText;
    bool m_testSucceeded = false;
    bool m_launchAtLogin = false;
    bool m_launchAtLoginOffered = false;
    bool m_appeared = false;
    bool m_hasAppearedBefore = false;

    HotkeyManager::Suspension m_stepSuspension;
    HotkeyManager::Suspension m_captureSuspension;
};
