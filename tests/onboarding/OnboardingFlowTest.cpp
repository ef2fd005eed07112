/*
 * Checks OnboardingFlow, the first-run guide. The step enumeration and its raw values are tested
 * first. Then come the choice of first step from microphone and accessibility status, and taking
 * global hot keys out of service while on the hot-key configuration step. Hot-key capture and
 * saving, once-a-second permission polls on the kit's fake clock, and thread-crossing microphone
 * answers follow. The typing test and completion with its launch-at-login choice come last. The
 * kit fakes the permissions, key registrar, clock, log, settings and login item. By default it
 * grants both permissions, so one handleAppear lands a new flow on hotkeyConfig.
 */
#include "onboarding/OnboardingFlow.h"

#include "OnboardingTestKit.h"
#include "platform/NotificationCenter.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

// Short aliases for the modifier masks used in bindings and captures.
constexpr quint32 option = HotkeyBinding::optionMask;
constexpr quint32 control = HotkeyBinding::controlMask;
constexpr quint32 shift = HotkeyBinding::shiftMask;

class OnboardingFlowTest : public ::testing::Test
{
protected:
    std::unique_ptr<OnboardingFlow> makeFlow()
    {
        auto flow = std::make_unique<OnboardingFlow>(kit.services());
        // Using the flow as the connection's context drops the connection when the flow is
        // destroyed; finishedCount counts completions.
        QObject::connect(flow.get(), &OnboardingFlow::finished, flow.get(), [this]() { ++finishedCount; });
        return flow;
    }

    // A flow on the hot-key step, the way a user with both permissions meets it.
    std::unique_ptr<OnboardingFlow> flowOnHotkeyStep()
    {
        auto flow = makeFlow();
        flow->handleAppear();
        return flow;
    }

    OnboardingTestKit kit;
    int finishedCount = 0;
};

TEST_F(OnboardingFlowTest, RawValuesNameTheEightStepsInOrder)
{
    const QStringList names { "welcome", "microphone", "microphoneSuccess", "accessibility", "accessibilitySuccess",
        "hotkeyConfig", "hotkeyTest", "complete" };
    // Raw values 0 to 7 must convert both ways and index all() in step order; 8 and -1 must give
    // no step.
    for (int raw = 0; raw < names.size(); ++raw) {
        const std::optional<OnboardingStep> step = OnboardingSteps::fromRaw(raw);
        ASSERT_TRUE(step) << raw;
        EXPECT_EQ(OnboardingSteps::name(*step), names.at(raw));
        EXPECT_EQ(OnboardingSteps::raw(*step), raw);
        EXPECT_EQ(OnboardingSteps::all().at(raw), *step);
    }
    EXPECT_FALSE(OnboardingSteps::fromRaw(8));
    EXPECT_FALSE(OnboardingSteps::fromRaw(-1));
}

TEST_F(OnboardingFlowTest, AppearancePicksTheFirstStepFromThePermissions)
{
    struct Case
    {
        int microphone;
        bool accessibility;
        OnboardingStep step;
        bool denied;
    };
    // Microphone authorized plus accessibility skips to hotkeyConfig, and microphone alone goes to
    // microphoneSuccess. Every other microphone status starts at welcome. Only denied and
    // restricted count as refusals; the unknown status 42 does not.
    const QList<Case> cases {
        { MicrophoneAccess::authorized, true, OnboardingStep::hotkeyConfig, false },
        { MicrophoneAccess::authorized, false, OnboardingStep::microphoneSuccess, false },
        { MicrophoneAccess::notDetermined, true, OnboardingStep::welcome, false },
        { MicrophoneAccess::denied, false, OnboardingStep::welcome, true },
        { MicrophoneAccess::restricted, true, OnboardingStep::welcome, true },
        { 42, false, OnboardingStep::welcome, false },
    };
    for (const Case &c : cases) {
        kit.microphoneStatus = c.microphone;
        kit.accessibilityTrusted = c.accessibility;
        AppSettings settings = AppSettings::load();
        // Clears onboardingInProgress before each appearance so the test can see handleAppear set
        // it again.
        settings.onboardingInProgress = false;
        settings.save();

        auto flow = makeFlow();
        flow->handleAppear();
        EXPECT_EQ(flow->currentStep(), c.step) << c.microphone << " " << c.accessibility;
        EXPECT_EQ(flow->microphoneWasDenied(), c.denied) << c.microphone;
        EXPECT_TRUE(AppSettings::load().onboardingInProgress) << "every appearance marks the guide as in progress";
        EXPECT_EQ(flow->hotkeysSuspended(), c.step == OnboardingStep::hotkeyConfig);
        // Disappearing ends each case, so keys taken out of service on hotkeyConfig are back
        // before the next case.
        flow->handleDisappear();
    }
}

TEST_F(OnboardingFlowTest, AppearanceWithBothPermissionsLogsInOrderAndTakesTheKeysOutOfService)
{
    // Keys must be grabbed before the guide appears, so that their absence afterwards proves the
    // flow released them.
    ASSERT_FALSE(kit.grabbedCombinations().isEmpty());
    kit.log.clear();
    auto flow = flowOnHotkeyStep();
    const QStringList expected {
        "🟣 [Onboarding] View appeared - checking permissions...",
        "🟣 [AppSettings] Saved: hasCompletedOnboarding=false, onboardingInProgress=true",
        "🟣 [Onboarding] Set onboardingInProgress = true",
        "🟣 [Onboarding] advanceToNextNeededStep() - mic=true, acc=true",
        "🟢 [Onboarding] Both permissions already granted - skipping to hotkeyConfig",
        "🟣 [Onboarding] onAppear: landed on hotkeyConfig - disabling global hotkeys",
        "🟣 [Onboarding] Step changed: welcome → hotkeyConfig",
        "🟣 [Onboarding] Entering hotkeyConfig - disabling global hotkeys",
        "🟣 [Onboarding] Loaded existing hotkey: keyCode=42, modifiers=2048",
    };
    QStringList onboardingLines;
    // Only onboarding lines and settings saves are compared; the lists are joined so a failure
    // prints the whole sequence.
    for (const QString &line : kit.log.lines()) {
        if (line.contains(QStringLiteral("[Onboarding]")) || line.contains(QStringLiteral("[AppSettings] Saved")))
            onboardingLines.append(line);
    }
    EXPECT_EQ(onboardingLines.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(kit.grabbedCombinations().isEmpty());
    EXPECT_TRUE(flow->hasValidHotkey());
}

TEST_F(OnboardingFlowTest, VisitingTheHotkeyStepKeepsEveryStoredBinding)
{
    // With several stored bindings, the capture fields show the first one, here key 2 with Control
    // and Option.
    const QList<HotkeyBinding> several { HotkeyBinding::withNewId(2, control | option),
        HotkeyBinding::withNewId(42, option), HotkeyBinding::withNewId(49, control) };
    OnboardingTestKit::storeDictationHotkeys(several);
    auto flow = flowOnHotkeyStep();
    EXPECT_EQ(flow->capturedKeyCode(), std::optional<quint32>(2));
    EXPECT_EQ(flow->capturedModifiers(), std::optional<quint32>(control | option));

    // Visiting the test step and coming back, then disappearing, must rewrite nothing and must
    // grab all three bindings again.
    flow->setCurrentStep(OnboardingStep::hotkeyTest);
    flow->setCurrentStep(OnboardingStep::hotkeyConfig);
    flow->handleDisappear();
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys(), several);
    EXPECT_EQ(kit.grabbedCombinations().size(), 3) << "all three come back once the step is left";
}

TEST_F(OnboardingFlowTest, KeyCodeZeroIsTheAKeyNotAMissingKey)
{
    OnboardingTestKit::storeDictationHotkeys({ HotkeyBinding::withNewId(0, control) });
    auto flow = flowOnHotkeyStep();
    // Key code 0 is a real key, so it counts as a valid hot key and is logged like any other.
    EXPECT_EQ(flow->capturedKeyCode(), std::optional<quint32>(0));
    EXPECT_TRUE(flow->hasValidHotkey());
    EXPECT_TRUE(
        kit.log.contains(QStringLiteral("🟣 [Onboarding] Loaded existing hotkey: keyCode=0, modifiers=4096")));

    // Capturing Control+Shift+A is a change like any other and is stored.
    flow->startHotkeyRecording();
    // A capture that differs from the stored pair replaces it with a single binding.
    flow->recorderCaptured(0, control | shift);
    ASSERT_EQ(OnboardingTestKit::storedDictationHotkeys().size(), 1);
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys().first().keyCode, 0U);
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys().first().modifiers, control | shift);
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟢 [Onboarding] Hotkey captured: keyCode=0, modifiers=4608")));
}

TEST_F(OnboardingFlowTest, EscapeAloneEndsTheCaptureWithoutAChange)
{
    auto flow = flowOnHotkeyStep();
    const QList<HotkeyBinding> before = OnboardingTestKit::storedDictationHotkeys();
    const int changesBefore = kit.hotkeySettingsChanges;
    flow->startHotkeyRecording();
    // A modifier change during capture is cleared when capture ends. Escape with no modifiers
    // stops recording and keeps the earlier pair (42 with Option): nothing is stored and no
    // settings change is posted.
    flow->recorderModifiersChanged(option);
    flow->recorderCaptured(OnboardingFlow::escapeKeyCode, 0);

    EXPECT_FALSE(flow->isRecordingHotkey());
    EXPECT_EQ(flow->capturedKeyCode(), std::optional<quint32>(42));
    EXPECT_EQ(flow->capturedModifiers(), std::optional<quint32>(option));
    EXPECT_FALSE(flow->currentModifiers());
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys(), before);
    EXPECT_EQ(kit.hotkeySettingsChanges, changesBefore);
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟣 [Onboarding] Recording stopped (ESC or key captured)")));

    // Escape with a modifier is an ordinary combination.
    flow->startHotkeyRecording();
    // With Control held, Escape is saved as the new key code.
    flow->recorderCaptured(OnboardingFlow::escapeKeyCode, control);
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys().first().keyCode, OnboardingFlow::escapeKeyCode);
}

TEST_F(OnboardingFlowTest, NoGlobalKeyFiresDuringACaptureEvenAfterASettingsReload)
{
    auto flow = flowOnHotkeyStep();
    flow->startHotkeyRecording();
    // Anything that reloads the keys meanwhile must not grab them back.
    NotificationCenter::defaultCenter().post(QStringLiteral("HotkeySettingsChanged"));
    EXPECT_TRUE(kit.grabbedCombinations().isEmpty());
    // pressCombination returning false shows no global key answers while capture runs, even after
    // the settings reload.
    EXPECT_FALSE(kit.registrar->pressCombination(42, option));

    flow->recorderCaptured(42, control | option);
    EXPECT_TRUE(kit.grabbedCombinations().isEmpty()) << "still on the hot-key step";

    // Leaving the step grabs only the newly saved pair. The press reaches dictation only after
    // events drain, so the delivery is queued.
    flow->setCurrentStep(OnboardingStep::hotkeyTest);
    EXPECT_FALSE(flow->hotkeysSuspended());
    EXPECT_EQ(kit.grabbedCombinations(), (QList<std::pair<quint32, quint32>> { { 42, control | option } }));
    EXPECT_TRUE(kit.registrar->pressCombination(42, control | option));
    drainEvents();
    EXPECT_EQ(kit.dictationPresses, 1);
}

TEST_F(OnboardingFlowTest, LeavingTheStepEndsARunningCaptureAndBringsTheKeysBack)
{
    auto flow = flowOnHotkeyStep();
    flow->startHotkeyRecording();
    // Moving to another step ends recording and restores the keys without a separate stop call.
    flow->setCurrentStep(OnboardingStep::hotkeyTest);
    EXPECT_FALSE(flow->isRecordingHotkey());
    EXPECT_FALSE(flow->hotkeysSuspended());
    EXPECT_EQ(kit.grabbedCombinations().size(), 1);
    EXPECT_TRUE(
        kit.log.contains(QStringLiteral("🟣 [Onboarding] Leaving hotkeyConfig - re-enabling global hotkeys")));
}

TEST_F(OnboardingFlowTest, CapturesSaveOnlyChangedPairsAsTheOneDictationBinding)
{
    OnboardingTestKit::storeDictationHotkeys(
        { HotkeyBinding::withNewId(42, option), HotkeyBinding::withNewId(49, control) });
    auto flow = flowOnHotkeyStep();
    const int changesBefore = kit.hotkeySettingsChanges;

    flow->startHotkeyRecording();
    // Capturing the pair already stored first is treated as no change, so both bindings survive
    // and nothing is posted.
    flow->recorderCaptured(42, option); // the same pair: nothing to save
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys().size(), 2);
    EXPECT_EQ(kit.hotkeySettingsChanges, changesBefore);

    flow->startHotkeyRecording();
    // A different pair replaces every stored binding with one and posts exactly one change.
    flow->recorderCaptured(2, control | option);
    const QList<HotkeyBinding> stored = OnboardingTestKit::storedDictationHotkeys();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().keyCode, 2U);
    EXPECT_EQ(stored.first().modifiers, control | option);
    EXPECT_EQ(kit.hotkeySettingsChanges, changesBefore + 1);
}

TEST_F(OnboardingFlowTest, ARejectedKeyKeepsRecordingAndCancelKeepsThePair)
{
    auto flow = flowOnHotkeyStep();
    flow->startHotkeyRecording();
    // A rejection keeps recording, shows the message and keeps keys suspended; cancelling clears
    // both recording and error but keeps the old pair. The single "Starting" line proves the
    // rejection did not restart recording.
    flow->recorderRejected(QStringLiteral("Hotkey must include at least one modifier (Ctrl, Alt, Shift or Super)"));
    EXPECT_TRUE(flow->isRecordingHotkey());
    EXPECT_EQ(
        flow->hotkeyError(), QStringLiteral("Hotkey must include at least one modifier (Ctrl, Alt, Shift or Super)"));
    EXPECT_TRUE(flow->hotkeysSuspended());

    flow->cancelHotkeyRecording();
    EXPECT_FALSE(flow->isRecordingHotkey());
    EXPECT_FALSE(flow->hotkeyError());
    EXPECT_EQ(flow->capturedKeyCode(), std::optional<quint32>(42));
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟣 [Onboarding] Cancel button clicked - stopping recording")));
    EXPECT_EQ(kit.log.count(QStringLiteral("🟣 [Onboarding] Starting hotkey recording...")), 1);
}

TEST_F(OnboardingFlowTest, DisappearingOnTheHotkeyStepBringsTheKeysBackOnce)
{
    auto flow = flowOnHotkeyStep();
    const int changesBefore = kit.hotkeySettingsChanges;
    // Starts an accessibility poll so the test can check that disappearing stops it.
    flow->checkAccessibility();
    flow->handleDisappear();
    // Disappearing on hotkeyConfig posts exactly one settings change and grabs the stored binding
    // again.
    EXPECT_EQ(kit.hotkeySettingsChanges, changesBefore + 1);
    EXPECT_FALSE(flow->isPollingAccessibility());
    EXPECT_EQ(kit.grabbedCombinations().size(), 1);

    // A not-determined microphone puts the second flow on welcome, where disappearing must post
    // nothing.
    kit.microphoneStatus = MicrophoneAccess::notDetermined;
    auto other = makeFlow();
    other->handleAppear();
    const int afterAppear = kit.hotkeySettingsChanges;
    other->handleDisappear();
    EXPECT_EQ(kit.hotkeySettingsChanges, afterAppear) << "on another step nothing is posted";
}

TEST_F(OnboardingFlowTest, PollsRunEverySecondOnTheClockUntilTheGrantIsSeen)
{
    kit.microphoneStatus = MicrophoneAccess::denied;
    kit.accessibilityTrusted = false;
    auto flow = makeFlow();
    flow->handleAppear();
    flow->setCurrentStep(OnboardingStep::microphone);

    flow->openMicrophoneSettings();
    flow->openMicrophoneSettings();
    // Each call opens the settings page, but the second replaces the first poll, leaving one
    // pending clock call.
    EXPECT_EQ(kit.openedURLs, QStringList(2, OnboardingFlow::microphonePaneURL));
    EXPECT_EQ(kit.platform.clock().pendingCalls(), 1U) << "a second opening replaces the poll";

    // Ticks fall at each whole second, here 1, 2 and 3. The extra 0.999 stops just short of the
    // tick at 4, which the 0.001 reaches. Its result applies only after events drain.
    kit.platform.clock().advanceBySeconds(3);
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphone);

    kit.microphoneStatus = MicrophoneAccess::authorized;
    kit.platform.clock().advanceBySeconds(0.999);
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphone) << "not before the next tick";
    kit.platform.clock().advanceBySeconds(0.001);
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphone) << "the grant arrives on a later turn";
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphoneSuccess);
    EXPECT_FALSE(flow->isPollingMicrophone());
    // A grant seen by the poll still leaves the earlier refusal recorded.
    EXPECT_TRUE(flow->microphoneWasDenied()) << "a grant in the settings leaves the refusal noted";

    flow->setCurrentStep(OnboardingStep::accessibility);
    const QStringList openedBefore = kit.openedURLs;
    flow->checkAccessibility();
    // Checking accessibility opens no page, marks the check failed and starts its own poll.
    EXPECT_EQ(kit.openedURLs, openedBefore) << "no settings panel adds the X server's XTEST extension";
    EXPECT_TRUE(flow->accessibilityCheckFailed());
    // The grant moves the flow on whatever step is shown by then.
    flow->setCurrentStep(OnboardingStep::microphone);
    kit.accessibilityTrusted = true;
    kit.platform.clock().advanceBySeconds(1);
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::accessibilitySuccess);
    EXPECT_EQ(kit.platform.clock().pendingCalls(), 0U);
}

TEST_F(OnboardingFlowTest, SoundSettingsThatCannotBeOpenedLeaveWhatToOpenOrInstall)
{
    kit.microphoneStatus = MicrophoneAccess::denied;
    auto flow = makeFlow();
    flow->handleAppear();
    flow->setCurrentStep(OnboardingStep::microphone);
    // No advice exists until an attempt to open the sound settings fails.
    EXPECT_FALSE(flow->soundSettingsAdvice().has_value());

    kit.opensLinks = false;
    // When links cannot be opened, the kit's advice text is shown and polling still starts; a
    // later successful opening clears the advice.
    flow->openMicrophoneSettings();
    EXPECT_EQ(flow->soundSettingsAdvice(), std::optional<QString>(kit.settingsToolAdvice));
    EXPECT_TRUE(flow->isPollingMicrophone()) << "the sound server may still come back by other means";

    kit.opensLinks = true;
    flow->openMicrophoneSettings();
    EXPECT_FALSE(flow->soundSettingsAdvice().has_value());
}

TEST_F(OnboardingFlowTest, PollsThatStoppedWithTheWindowRunAgainWhenItIsShownAgain)
{
    kit.microphoneStatus = MicrophoneAccess::denied;
    kit.accessibilityTrusted = false;
    auto flow = makeFlow();
    flow->handleAppear();
    flow->setCurrentStep(OnboardingStep::microphone);

    // Hidden and shown again before any settings were opened: nothing to poll.
    flow->handleDisappear();
    flow->handleAppear();
    EXPECT_EQ(kit.platform.clock().pendingCalls(), 0U);

    flow->openMicrophoneSettings();
    flow->handleDisappear();
    EXPECT_FALSE(flow->isPollingMicrophone());
    // Granted while the window was closed; seen once the guide is back.
    kit.microphoneStatus = MicrophoneAccess::authorized;
    // While hidden, the five seconds of ticks change nothing.
    kit.platform.clock().advanceBySeconds(5);
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphone);
    // Showing the guide again resumes exactly one microphone poll, which sees the grant on the
    // next second.
    flow->handleAppear();
    EXPECT_TRUE(flow->isPollingMicrophone());
    EXPECT_EQ(kit.platform.clock().pendingCalls(), 1U) << "one poll, not one per appearance";
    kit.platform.clock().advanceBySeconds(1);
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphoneSuccess);
    EXPECT_FALSE(flow->isPollingMicrophone());

    flow->setCurrentStep(OnboardingStep::accessibility);
    // After the microphone check has finished, only the accessibility poll resumes.
    flow->checkAccessibility();
    flow->handleDisappear();
    flow->handleAppear();
    EXPECT_TRUE(flow->isPollingAccessibility());
    EXPECT_FALSE(flow->isPollingMicrophone()) << "the microphone's check is over";
    kit.accessibilityTrusted = true;
    kit.platform.clock().advanceBySeconds(1);
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::accessibilitySuccess);
    EXPECT_EQ(kit.platform.clock().pendingCalls(), 0U);
}

TEST_F(OnboardingFlowTest, MicrophoneRequestAnswersFromAnyThread)
{
    kit.microphoneStatus = MicrophoneAccess::notDetermined;
    kit.accessibilityTrusted = false;
    auto flow = makeFlow();
    flow->handleAppear();
    flow->setCurrentStep(OnboardingStep::microphone);

    flow->requestMicrophoneAccess();
    ASSERT_EQ(kit.microphoneRequests.size(), 1);
    // The answer callback is called on another thread and joined; its effect appears only after
    // events drain, so it is queued onto the main thread.
    QThread *answering = QThread::create([answer = kit.microphoneRequests.first()]() { answer(false); });
    answering->start();
    answering->wait();
    delete answering;
    EXPECT_FALSE(flow->microphoneWasDenied()) << "the answer is applied on the main thread";
    drainEvents();
    EXPECT_TRUE(flow->microphoneWasDenied());
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphone);

    flow->requestMicrophoneAccess();
    // A positive answer moves the flow to microphoneSuccess and reports the permission as held.
    kit.microphoneRequests.last()(true);
    drainEvents();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::microphoneSuccess);
    EXPECT_TRUE(flow->hasMicrophonePermission());
}

TEST_F(OnboardingFlowTest, NothingReachesAFlowThatIsGone)
{
    kit.microphoneStatus = MicrophoneAccess::notDetermined;
    kit.accessibilityTrusted = false;
    auto flow = makeFlow();
    flow->handleAppear();
    flow->requestMicrophoneAccess();
    flow->openMicrophoneSettings();
    flow->checkAccessibility();
    kit.microphoneStatus = MicrophoneAccess::authorized;
    kit.accessibilityTrusted = true;
    // Destroys the flow while an answer, two polls and a notification are still pending.
    // Afterwards none of them may leave a pending clock call or log the flow's notification line.
    flow.reset();

    kit.log.clear();
    kit.microphoneRequests.first()(true);
    kit.platform.clock().advanceBySeconds(5);
    NotificationCenter::defaultCenter().post(OnboardingFlow::microphoneGranted);
    drainEvents();
    EXPECT_EQ(kit.platform.clock().pendingCalls(), 0U);
    EXPECT_FALSE(
        kit.log.contains(QStringLiteral("🟢 [Onboarding] Received MicrophonePermissionGranted notification")));
}

TEST_F(OnboardingFlowTest, TheTestSucceedsOnTheFirstTextThatIsNotBlank)
{
    auto flow = flowOnHotkeyStep();
    flow->setCurrentStep(OnboardingStep::hotkeyTest);
    // Whitespace-only text is not a success.
    flow->setTestFieldText(QStringLiteral(" \t\n"));
    EXPECT_FALSE(flow->testSucceeded());
    flow->setTestFieldText(QStringLiteral("Hello"));
    flow->setTestFieldText(QStringLiteral("Hello there"));
    // Success stays after the text is cleared and is logged only once.
    flow->setTestFieldText(QString());
    EXPECT_TRUE(flow->testSucceeded()) << "deleting the text keeps the success";
    EXPECT_EQ(kit.log.count(QStringLiteral("🟢 [Onboarding] Test field has text - marking test as successful")), 1);

    // Returning to hotkeyTest from hotkeyConfig clears both the success and the field text.
    flow->setCurrentStep(OnboardingStep::hotkeyConfig);
    flow->setTestFieldText(QStringLiteral("stale"));
    flow->setCurrentStep(OnboardingStep::hotkeyTest);
    EXPECT_FALSE(flow->testSucceeded());
    EXPECT_TRUE(flow->testFieldText().isEmpty());
}

TEST_F(OnboardingFlowTest, CompletionStoresTheFlagsAndLeavesAnUnofferedLoginChoiceAlone)
{
    AppSettings settings = AppSettings::load();
    // The stored choice and the login item are both on, and the flow never offers a choice here.
    // Completion must store the finished flags, emit finished once, and leave the login item
    // untouched, with no register or unregister calls.
    settings.setLaunchAtLogin(true);
    settings.save();
    kit.loginItem->enabled = true;

    auto flow = flowOnHotkeyStep();
    flow->setCurrentStep(OnboardingStep::hotkeyTest);
    flow->completeOnboarding();

    const AppSettings stored = AppSettings::load();
    EXPECT_TRUE(stored.hasCompletedOnboarding);
    EXPECT_FALSE(stored.onboardingInProgress);
    EXPECT_TRUE(stored.launchAtLogin());
    EXPECT_TRUE(kit.loginItem->enabled);
    EXPECT_EQ(kit.loginItem->unregisters + kit.loginItem->registers, 0);
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(OnboardingFlowTest, CompletionAppliesALoginChoiceTheUserWasShown)
{
    struct Case
    {
        bool choice;
        std::optional<QString> failure;
        bool storedChoice;
        QString line;
    };
    // Setting the choice twice marks it as shown, and the login item starts opposite to the
    // choice. On success the item follows the choice; on failure it keeps its old state. In both
    // cases the choice itself is stored and completion still finishes.
    const QList<Case> cases {
        { true, std::nullopt, true, QStringLiteral("🟢 [Onboarding] Launch at login enabled") },
        { false, std::nullopt, false, QStringLiteral("✅ Launch at login disabled") },
        { true, QStringLiteral("no folder"), true,
            QStringLiteral("🔴 [Onboarding] Failed to enable launch at login: no folder") },
        { false, QStringLiteral("read-only"), false,
            QStringLiteral("🟡 [Onboarding] Disable launch at login: read-only") },
    };
    for (const Case &c : cases) {
        kit.loginItem->enabled = !c.choice;
        kit.loginItem->failure = c.failure;
        finishedCount = 0;
        auto flow = flowOnHotkeyStep();
        flow->setCurrentStep(OnboardingStep::complete);
        flow->setLaunchAtLogin(!c.choice);
        flow->setLaunchAtLogin(c.choice);
        flow->completeOnboarding();
        EXPECT_EQ(AppSettings::load().launchAtLogin(), c.storedChoice);
        EXPECT_EQ(kit.loginItem->enabled, c.failure ? !c.choice : c.choice);
        EXPECT_TRUE(kit.log.contains(c.line)) << c.line.toStdString();
        EXPECT_TRUE(AppSettings::load().hasCompletedOnboarding);
        EXPECT_EQ(finishedCount, 1) << "a failure does not stop the completion";
    }
}

} // namespace
