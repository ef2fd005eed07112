/*
 * Drives the onboarding guide inside the real main window. The fixture makes the window build an
 * OnboardingView over the kit's fake services, and open() shows the window and asserts that the
 * guide layer exists. The remaining helpers find named children on the current step's page, click
 * them, send key events to the hot-key capture view and save screenshots. Tests walk the steps
 * from welcome to completion and check the recording badge, the progress dots, launch at login,
 * the hook that shows the guide again, and what screen readers are offered. The fake X grab table
 * shows when the dictation keys are grabbed on the desktop.
 */
#include "onboarding/OnboardingView.h"

#include "MainWindowTestKit.h"
#include "OnboardingTestKit.h"
#include "core/NotificationNames.h"
#include "hotkeys/HotkeyRecorderView.h"
#include "hotkeys/KeyCaptureView.h"
#include "onboarding/OnboardingCompleteView.h"
#include "onboarding/OnboardingHotkeyConfigView.h"
#include "onboarding/OnboardingHotkeyRecordingBadge.h"
#include "onboarding/OnboardingHotkeyTestView.h"
#include "onboarding/OnboardingPageKit.h"
#include "onboarding/OnboardingTestField.h"
#include "platform/NotificationCenter.h"
#include "support/AccessibleTree.h"
#include "ui/Icons.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// X keycodes (evdev + 8) of the keys the tests press.
constexpr quint32 xControlL = 37;
constexpr quint32 xAltL = 64;
constexpr quint32 xD = 40;
constexpr quint32 xEscape = 9;
constexpr quint32 xBackslash = 51;

// Masks as HotkeyBinding stores them; expected grabs pair a key code with them, e.g. { 2, control
// | option } for Ctrl+Alt+D.
constexpr quint32 option = HotkeyBinding::optionMask;
constexpr quint32 control = HotkeyBinding::controlMask;

// The guide inside the real main window at its default size.
class OnboardingViewTest : public ::testing::Test
{
protected:
    OnboardingViewTest()
    {
        // The window creates the guide through this factory, so it runs on the kit's fake
        // services; the window's own finished callback is moved through unchanged.
        main.makeOnboarding = [this](std::function<void()> finished, QWidget *parent) -> QWidget * {
            return new OnboardingView(kit.services(), std::move(finished), parent);
        };
    }

    void open()
    {
        // Showing, activating and draining lets the window decide to lay the guide over itself;
        // the ASSERT only leaves this void helper, so callers wrap open() in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        window = main.makeView();
        window->show();
        window->activateWindow();
        drainEvents();
        ASSERT_TRUE(guide());
    }

    OnboardingView *guide() const
    {
        // Null when there is no window or the onboarding layer is not an OnboardingView, as after
        // the guide has been removed.
        return window ? qobject_cast<OnboardingView *>(window->onboardingLayer()) : nullptr;
    }
    OnboardingFlow &flow() const { return guide()->flow(); }
    QWidget *page() const { return guide()->stepView(); }

    template<typename T = QPushButton>
    T *child(const QString &name) const
    {
        // Searches the current step's page only; a missing child adds a failure naming it and
        // returns null, so callers that use the result at once depend on it being there.
        T *found = page()->findChild<T *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    QString title() const { return child<QLabel>(QStringLiteral("onboardingTitle"))->text(); }
    QString subtitle() const { return child<QLabel>(QStringLiteral("onboardingSubtitle"))->text(); }

    void click(const QString &button)
    {
        QPushButton *target = child(button);
        // Fails the test instead of clicking a button that a user could not see or press.
        ASSERT_TRUE(target && target->isVisible() && target->isEnabled()) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
        drainEvents();
    }

    void shoot(const QString &name)
    {
        // Draining first puts pending layout and repaints into the image; shoot("12-test") writes
        // onboarding-12-test.png under the screenshot directory.
        drainEvents();
        QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
        const QString path = QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/onboarding-") + name + QStringLiteral(".png");
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }

    // Null unless the current page is the hot-key configuration step.
    OnboardingHotkeyConfigView *hotkeyPage() const { return qobject_cast<OnboardingHotkeyConfigView *>(page()); }
    KeyCaptureView *captureView() const { return hotkeyPage()->badge()->recorder()->captureView(); }
    void key(QEvent::Type type, int qtKey, quint32 scanCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The X keycode goes in as the native scan code, which is what the recorder records;
        // modifiers are passed as Qt reports them while held, e.g. Alt pressed after Control
        // carries ControlModifier.
        QKeyEvent event(type, qtKey, modifiers, scanCode, 0, 0);
        // Sent straight to the capture view, so the keys reach the recorder whatever holds the
        // focus.
        QApplication::sendEvent(captureView(), &event);
        drainEvents();
    }

    MainWindowTestKit main;
    OnboardingTestKit kit;
    // Declared last so it is destroyed first, before the kit whose services and hot-key manager
    // the guide uses.
    std::unique_ptr<MainWindowView> window;
};

TEST_F(OnboardingViewTest, ANewUserWalksThroughEveryStep)
{
    // With the kit's defaults the guide opens on the hot-key step, as the later tests show; a
    // microphone not yet asked and an untrusted accessibility make it start at welcome.
    kit.microphoneStatus = MicrophoneAccess::notDetermined;
    kit.accessibilityTrusted = false;
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_FALSE(window->splitView()->isEnabled()) << "the pages below take no input";

    ASSERT_EQ(flow().currentStep(), OnboardingStep::welcome);
    EXPECT_EQ(title(), QStringLiteral("Welcome to Zembra"));
    shoot(QStringLiteral("1-welcome"));
    click(QStringLiteral("getStartedButton"));
    EXPECT_TRUE(
        kit.log.contains(QStringLiteral("🟣 [Onboarding] 'Get Started' button clicked - moving to microphone step")));

    ASSERT_EQ(flow().currentStep(), OnboardingStep::microphone);
    EXPECT_EQ(title(), QStringLiteral("Microphone Access"));
    EXPECT_EQ(
        subtitle(), QStringLiteral("Zembra needs to hear your voice so it can transcribe what you say into text."));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("onboardingInstructions"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("openSettingsButton"))->isVisible());
    shoot(QStringLiteral("2-microphone"));
    click(QStringLiteral("grantMicrophoneButton"));
    ASSERT_EQ(kit.microphoneRequests.size(), 1);
    // The kit only records the request; calling the stored answer with false plays the user
    // refusing, and draining delivers it to the page.
    kit.microphoneRequests.first()(false);
    drainEvents();

    // Refused: the page turns into the way to the settings.
    EXPECT_TRUE(child<QWidget>(QStringLiteral("onboardingInstructions"))->isVisible());
    EXPECT_FALSE(child(QStringLiteral("grantMicrophoneButton"))->isVisible());
    const QList<QLabel *> labels = child<QWidget>(QStringLiteral("onboardingInstructions"))->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : labels)
        texts << label->text();
    // What brings the microphone back here: the sound server and its input devices.
    EXPECT_TRUE(texts.contains(QStringLiteral("Check that your microphone is listed among the input devices")));
    EXPECT_FALSE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("toggle")));
    // The instructions must run to at least a fourth numbered line.
    EXPECT_TRUE(texts.contains(QStringLiteral("4.")));
    EXPECT_EQ(child(QStringLiteral("openSettingsButton"))->text(), QStringLiteral("Open Sound Settings"));
    EXPECT_FALSE(child<QLabel>(QStringLiteral("soundSettingsAdvice"))->isVisible());
    shoot(QStringLiteral("3-microphone-denied"));
    // No program for the sound settings on this desktop: the page says what to open or install.
    kit.opensLinks = false;
    click(QStringLiteral("openSettingsButton"));
    // The button asked for the microphone pane URL, and because opensLinks is false the page falls
    // back to the kit's advice text.
    EXPECT_EQ(kit.openedURLs, QStringList { OnboardingFlow::microphonePaneURL });
    EXPECT_TRUE(child<QLabel>(QStringLiteral("soundSettingsAdvice"))->isVisible());
    EXPECT_EQ(child<QLabel>(QStringLiteral("soundSettingsAdvice"))->text(), kit.settingsToolAdvice);
    shoot(QStringLiteral("3b-microphone-no-sound-settings"));
    // Changing the status alone is not enough: the guide reaches the success step only after the
    // fake clock moves on a second and events are drained.
    kit.microphoneStatus = MicrophoneAccess::authorized;
    kit.platform.clock().advanceBySeconds(1);
    drainEvents();

    ASSERT_EQ(flow().currentStep(), OnboardingStep::microphoneSuccess);
    EXPECT_EQ(title(), QStringLiteral("Microphone Enabled"));
    shoot(QStringLiteral("4-microphone-success"));
    click(QStringLiteral("continueButton"));

    ASSERT_EQ(flow().currentStep(), OnboardingStep::accessibility);
    EXPECT_EQ(title(), QStringLiteral("Accessibility Access"));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("onboardingInstructions"))->isVisible());
    EXPECT_FALSE(child<QLabel>(QStringLiteral("accessibilityCheckResult"))->isVisible());
    EXPECT_EQ(child(QStringLiteral("checkAccessibilityButton"))->text(), QStringLiteral("Check Again"));
    shoot(QStringLiteral("5-accessibility"));
    // No settings panel adds the X server's XTEST extension: the button checks
    // again and says what is still missing, and opens nothing.
    click(QStringLiteral("checkAccessibilityButton"));
    EXPECT_TRUE(kit.log.contains(QStringLiteral("🟣 [Onboarding] 'Open System Settings' button clicked")));
    // The log keeps the 'Open System Settings' wording, but the URL list still holds only the
    // microphone pane, so this click opened nothing.
    EXPECT_EQ(kit.openedURLs, QStringList { OnboardingFlow::microphonePaneURL });
    EXPECT_TRUE(child<QLabel>(QStringLiteral("accessibilityCheckResult"))->isVisible());
    shoot(QStringLiteral("5b-accessibility-still-missing"));
    kit.accessibilityTrusted = true;
    // As with the microphone, the trust change shows only after a second on the fake clock.
    kit.platform.clock().advanceBySeconds(1);
    drainEvents();

    ASSERT_EQ(flow().currentStep(), OnboardingStep::accessibilitySuccess);
    EXPECT_EQ(title(), QStringLiteral("Accessibility Enabled"));
    shoot(QStringLiteral("6-accessibility-success"));
    click(QStringLiteral("continueButton"));

    ASSERT_EQ(flow().currentStep(), OnboardingStep::hotkeyConfig);
    EXPECT_EQ(title(), QStringLiteral("Set Your Dictation Hotkey"));
    // A keyboard, not the other platform's command key.
    EXPECT_EQ(page()->findChild<OnboardingIconCircle *>()->iconName(), QStringLiteral("keyboard.circle.fill"));
    EXPECT_TRUE(Icons::has(page()->findChild<OnboardingIconCircle *>()->iconName()));
    EXPECT_EQ(hotkeyPage()->badge()->badgeText(), QStringLiteral("Alt+\\"));
    EXPECT_EQ(hotkeyPage()->hintLines(),
        (QStringList { QStringLiteral("Click the hotkey above to change it"),
            QStringLiteral("You can also change this in Hotkeys settings") }));
    // Nothing is grabbed during this step, so pressing the current key reaches the recorder
    // instead of starting dictation.
    EXPECT_TRUE(kit.grabbedCombinations().isEmpty());
    shoot(QStringLiteral("7-hotkey"));

    QTest::mouseClick(hotkeyPage()->badge()->pill(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(flow().isRecordingHotkey());
    // While recording, the badge shows a prompt in place of the key, and a Cancel button appears.
    EXPECT_EQ(hotkeyPage()->badge()->badgeText(), QStringLiteral("Press key combo..."));
    EXPECT_TRUE(hotkeyPage()->badge()->cancelButton()->isVisible());
    EXPECT_EQ(hotkeyPage()->hintLines(),
        QStringList { QStringLiteral("Press a key combination (with Ctrl, Alt, Shift or Super)") });
    EXPECT_EQ(QApplication::focusWidget(), captureView());
    shoot(QStringLiteral("8-hotkey-recording"));

    key(QEvent::KeyPress, Qt::Key_Control, xControlL);
    key(QEvent::KeyPress, Qt::Key_Alt, xAltL, Qt::ControlModifier);
    // Held modifiers alone show with a trailing underscore in place of the key still to come.
    EXPECT_EQ(hotkeyPage()->badge()->badgeText(), QStringLiteral("Ctrl+Alt+_"));
    shoot(QStringLiteral("9-hotkey-modifiers"));
    key(QEvent::KeyRelease, Qt::Key_Alt, xAltL, Qt::ControlModifier | Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_Control, xControlL, Qt::ControlModifier);
    // D pressed after both modifiers are released carries no modifier.
    key(QEvent::KeyPress, Qt::Key_D, xD);
    // The bare D is refused with noModifierError and recording goes on, as the next presses are
    // still captured.
    EXPECT_TRUE(hotkeyPage()->hintIsError());
    EXPECT_EQ(hotkeyPage()->hintLines(), QStringList { KeyCaptureView::noModifierError });
    shoot(QStringLiteral("10-hotkey-rejected"));

    key(QEvent::KeyPress, Qt::Key_Control, xControlL);
    key(QEvent::KeyPress, Qt::Key_Alt, xAltL, Qt::ControlModifier);
    // Ctrl+Alt+D ends the recording.
    key(QEvent::KeyPress, Qt::Key_D, xD, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(flow().isRecordingHotkey());
    EXPECT_EQ(hotkeyPage()->badge()->badgeText(), QStringLiteral("Ctrl+Alt+D"));
    // The capture is saved at once as the only binding, with D stored as key code 2.
    ASSERT_EQ(OnboardingTestKit::storedDictationHotkeys().size(), 1);
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys().first().keyCode, 2U);
    EXPECT_TRUE(kit.grabbedCombinations().isEmpty()) << "not before the step is left";
    EXPECT_EQ(QApplication::focusWidget(), hotkeyPage()->badge()->pill()) << "the keyboard is back on the badge";
    key(QEvent::KeyRelease, Qt::Key_D, xD, Qt::ControlModifier | Qt::AltModifier);
    shoot(QStringLiteral("11-hotkey-captured"));
    click(QStringLiteral("continueButton"));

    ASSERT_EQ(flow().currentStep(), OnboardingStep::hotkeyTest);
    // Leaving the step grabs the new binding: code 2 with the Control and Alt masks.
    EXPECT_EQ(kit.grabbedCombinations(), (QList<std::pair<quint32, quint32>> { { 2, control | option } }));
    EXPECT_EQ(title(), QStringLiteral("Try It Out!"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("testHotkeyBadge"))->text(), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_EQ(child(QStringLiteral("finishButton"))->text(), QStringLiteral("Skip"));
    auto *field = child<OnboardingTestField>(QStringLiteral("onboardingTestField"));
    EXPECT_EQ(QApplication::focusWidget(), field) << "the field takes the keyboard";
    shoot(QStringLiteral("12-test"));
    // Spaces alone turn Skip into Continue and show Back, but they do not bring the success state
    // that real text brings below.
    QTest::keyClicks(field, QStringLiteral("  "));
    drainEvents();
    EXPECT_EQ(child(QStringLiteral("finishButton"))->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(child(QStringLiteral("backButton"))->isVisible());
    QTest::keyClicks(field, QStringLiteral("hello"));
    drainEvents();
    EXPECT_EQ(title(), QStringLiteral("Dictation Successful!"));
    EXPECT_EQ(child(QStringLiteral("finishButton"))->text(), QStringLiteral("Start Using Zembra"));
    EXPECT_FALSE(child(QStringLiteral("backButton"))->isVisible());
    shoot(QStringLiteral("13-test-succeeded"));
    click(QStringLiteral("finishButton"));

    EXPECT_TRUE(
        kit.log.contains(QStringLiteral("🟣 [Onboarding] Hotkey test button clicked - completing onboarding")));
    EXPECT_FALSE(window->showingOnboarding());
    EXPECT_TRUE(window->splitView()->isEnabled());
    // showingOnboarding turns false at once, but the layer object is gone only later, hence the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return window->onboardingLayer() == nullptr; }));
    // Finishing stores the guide as done and no longer in progress.
    EXPECT_TRUE(AppSettings::load().hasCompletedOnboarding);
    EXPECT_FALSE(AppSettings::load().onboardingInProgress);
    shoot(QStringLiteral("14-after"));
}

TEST_F(OnboardingViewTest, EscapeAloneCancelsTheRecordingOnTheBadge)
{
    ASSERT_NO_FATAL_FAILURE(open());
    // With the permissions granted by default, the guide opens straight on the hot-key step.
    ASSERT_EQ(flow().currentStep(), OnboardingStep::hotkeyConfig);
    const QList<HotkeyBinding> before = OnboardingTestKit::storedDictationHotkeys();
    QTest::mouseClick(hotkeyPage()->badge()->pill(), Qt::LeftButton);
    drainEvents();
    // The current hot key is captured, not fired.
    key(QEvent::KeyPress, Qt::Key_Alt, xAltL);
    key(QEvent::KeyPress, Qt::Key_Backslash, xBackslash, Qt::AltModifier);
    EXPECT_FALSE(flow().isRecordingHotkey());
    EXPECT_EQ(kit.dictationPresses, 0);
    key(QEvent::KeyRelease, Qt::Key_Backslash, xBackslash, Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_Alt, xAltL, Qt::AltModifier);

    QTest::mouseClick(hotkeyPage()->badge()->pill(), Qt::LeftButton);
    drainEvents();
    // Escape with no modifier cancels instead of being refused; the badge returns to the stored
    // key and the stored bindings are unchanged.
    key(QEvent::KeyPress, Qt::Key_Escape, xEscape);
    EXPECT_FALSE(flow().isRecordingHotkey());
    EXPECT_EQ(hotkeyPage()->badge()->badgeText(), QStringLiteral("Alt+\\"));
    EXPECT_FALSE(hotkeyPage()->badge()->cancelButton()->isVisible());
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys(), before);

    // Space on the focused badge starts a recording too; Cancel ends it.
    hotkeyPage()->badge()->pill()->setFocus();
    QTest::keyClick(hotkeyPage()->badge()->pill(), Qt::Key_Space);
    drainEvents();
    EXPECT_TRUE(flow().isRecordingHotkey());
    QTest::mouseClick(hotkeyPage()->badge()->cancelButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(flow().isRecordingHotkey());
    EXPECT_EQ(OnboardingTestKit::storedDictationHotkeys(), before);
}

TEST_F(OnboardingViewTest, HotkeyStepWithoutAStoredKeyWaitsForACapture)
{
    // Empty bindings: the badge waits for a recording, and Continue stays disabled until a key is
    // captured.
    OnboardingTestKit::storeDictationHotkeys({});
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(hotkeyPage()->badge()->badgeText(), QStringLiteral("Click to record..."));
    EXPECT_EQ(hotkeyPage()->hintLines(), QStringList { QStringLiteral("Click above to record your hotkey") });
    EXPECT_FALSE(child(QStringLiteral("continueButton"))->isEnabled());
    shoot(QStringLiteral("7b-hotkey-none"));
    // Nothing is logged about an existing hotkey when none is stored.
    EXPECT_FALSE(kit.log.contains(QStringLiteral("Loaded existing hotkey")));
}

TEST_F(OnboardingViewTest, TheClosingPageOffersLaunchAtLogin)
{
    OnboardingTestKit::storeDictationHotkeys(
        { HotkeyBinding::withNewId(42, option), HotkeyBinding::withNewId(2, control | option) });
    ASSERT_NO_FATAL_FAILURE(open());
    // Jumps straight to the closing page.
    flow().setCurrentStep(OnboardingStep::complete);
    drainEvents();
    EXPECT_EQ(title(), QStringLiteral("You're All Set!"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("completeHotkeyBadge"))->text(), QStringLiteral("Alt+\\ or Ctrl+Alt+D"));
    auto *box = child<QCheckBox>(QStringLiteral("launchAtLoginCheckbox"));
    // Three clicks flip the box from where it started; the logged launchAtLogin=true below shows
    // that it started unchecked.
    box->click();
    box->click();
    box->click();
    shoot(QStringLiteral("15-complete"));
    click(QStringLiteral("finishButton"));
    EXPECT_TRUE(kit.log.contains(QStringLiteral(
        "🟣 [Onboarding] Final 'Start Using Zembra' button clicked - completing onboarding (launchAtLogin=true)")));
    // Finishing with the box checked registers the fake login item and stores the choice.
    EXPECT_TRUE(kit.loginItem->enabled);
    EXPECT_TRUE(AppSettings::load().launchAtLogin());
}

TEST_F(OnboardingViewTest, ProgressDotsFillUpToTheCurrentStep)
{
    EXPECT_EQ(OnboardingProgressDots::dottedSteps().size(), 7);
    const auto filled = [](OnboardingStep current) {
        int count = 0;
        for (OnboardingStep step : OnboardingProgressDots::dottedSteps())
            count += OnboardingProgressDots::isFilled(step, current) ? 1 : 0;
        return count;
    };
    // Welcome fills one dot and hotkeyConfig six; hotkeyTest and complete both fill all seven.
    EXPECT_EQ(filled(OnboardingStep::welcome), 1);
    EXPECT_EQ(filled(OnboardingStep::hotkeyConfig), 6);
    EXPECT_EQ(filled(OnboardingStep::hotkeyTest), 7);
    EXPECT_EQ(filled(OnboardingStep::complete), 7);
    // A new content area starts at the fixed band height.
    EXPECT_EQ(OnboardingContentArea().height(), OnboardingContentArea::bandHeight);
}

TEST_F(OnboardingViewTest, TheTestBadgeFallsBackToTheStoredBindings)
{
    OnboardingTestKit::storeDictationHotkeys({});
    // With nothing stored and no arguments, the text is "None".
    EXPECT_EQ(OnboardingHotkeyTestView::hotkeyText(std::nullopt, std::nullopt), QStringLiteral("None"));
    OnboardingTestKit::storeDictationHotkeys({ HotkeyBinding::withNewId(49, control) });
    // With no modifier given, the key code is ignored and the stored binding is shown; with a
    // modifier the arguments are used, 42 with Alt giving Alt+\.
    EXPECT_EQ(OnboardingHotkeyTestView::hotkeyText(42, std::nullopt), QStringLiteral("Ctrl+Space"));
    EXPECT_EQ(OnboardingHotkeyTestView::hotkeyText(42, option), QStringLiteral("Alt+\\"));
}

TEST_F(OnboardingViewTest, TheDeveloperHookShowsTheGuideAgain)
{
    // The window then opens without the guide, as the assertion below checks.
    storeOnboarding(true, false);
    window = main.makeView();
    window->show();
    drainEvents();
    ASSERT_FALSE(guide());
    // The notification brings the guide back on the hot-key step and marks it in progress.
    NotificationCenter::defaultCenter().post(NotificationName::showOnboarding);
    drainEvents();
    ASSERT_TRUE(guide());
    EXPECT_EQ(flow().currentStep(), OnboardingStep::hotkeyConfig);
    EXPECT_TRUE(AppSettings::load().onboardingInProgress);

    // Closing the window mid-way gives the keys back until it is opened again.
    EXPECT_TRUE(kit.grabbedCombinations().isEmpty());
    // Hiding the window grabs the single stored binding; showing it again releases it and keeps
    // the same guide, so "View appeared" is logged only once.
    window->hide();
    drainEvents();
    EXPECT_EQ(kit.grabbedCombinations().size(), 1);
    window->show();
    drainEvents();
    ASSERT_TRUE(guide());
    EXPECT_EQ(flow().currentStep(), OnboardingStep::hotkeyConfig);
    EXPECT_TRUE(kit.grabbedCombinations().isEmpty());
    EXPECT_EQ(kit.log.count(QStringLiteral("🟣 [Onboarding] View appeared - checking permissions...")), 1);

    // Removing it on the hot-key step brings the keys back.
    window.reset();
    drainEvents();
    EXPECT_EQ(kit.grabbedCombinations().size(), 1);
    // Removing the window mid-way leaves the guide marked in progress.
    EXPECT_TRUE(AppSettings::load().onboardingInProgress);
}

TEST_F(OnboardingViewTest, TheHotkeyBadgeIsANamedButtonThatTheKeyboardOperates)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(flow().currentStep(), OnboardingStep::hotkeyConfig);
    // An empty string means the tree check found no unnamed or unreachable control.
    EXPECT_EQ(AccessibleTree::problems(page()), "");

    OnboardingHotkeyRecordingBadge *badge = hotkeyPage()->badge();
    QAccessibleInterface *node = AccessibleTree::of(badge->pill());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Button);
    // The badge's accessible name is its visible text.
    EXPECT_EQ(node->text(QAccessible::Name), badge->badgeText());
    EXPECT_TRUE(node->state().focusable);
    const QString before = node->text(QAccessible::Name);

    // Return starts a recording; the name follows what the badge shows, the capture included.
    badge->pill()->setFocus(Qt::TabFocusReason);
    shoot(QStringLiteral("a11y-badge-focus"));
    QTest::keyClick(badge->pill(), Qt::Key_Return);
    drainEvents();
    ASSERT_TRUE(flow().isRecordingHotkey());
    EXPECT_EQ(node->text(QAccessible::Name), badge->badgeText());
    // Recording changes both the visible text and the name, keeping them equal.
    EXPECT_NE(node->text(QAccessible::Name), before);
    EXPECT_EQ(AccessibleTree::problems(page()), "") << "Cancel shows now";
    key(QEvent::KeyPress, Qt::Key_Control, xControlL);
    key(QEvent::KeyPress, Qt::Key_Alt, xAltL, Qt::ControlModifier);
    key(QEvent::KeyPress, Qt::Key_D, xD, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_FALSE(flow().isRecordingHotkey());
    EXPECT_EQ(node->text(QAccessible::Name), badge->badgeText());
    EXPECT_NE(node->text(QAccessible::Name), before);
}

TEST_F(OnboardingViewTest, TheGuidesControlsDoForAScreenReaderWhatAClickDoes)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(flow().currentStep(), OnboardingStep::hotkeyConfig);
    OnboardingHotkeyRecordingBadge *badge = hotkeyPage()->badge();
    // Stops the test if the widget offers no Press action, then triggers that action the way a
    // screen reader does.
    const auto pressed = [](QWidget *widget) {
        QAccessibleInterface *node = AccessibleTree::of(widget);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(AccessibleTree::actions(node).contains(QAccessibleActionInterface::pressAction()));
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };

    // The badge's Press starts a recording, as a click does; Cancel's ends it.
    QTest::mouseClick(badge->pill(), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(flow().isRecordingHotkey());
    QTest::mouseClick(badge->cancelButton(), Qt::LeftButton);
    drainEvents();
    ASSERT_FALSE(flow().isRecordingHotkey());
    pressed(badge->pill());
    // The action's effect is awaited rather than expected after one drain.
    EXPECT_TRUE(waitUntil([&]() { return flow().isRecordingHotkey(); }));
    shoot(QStringLiteral("a11y-badge-recording-by-press"));
    pressed(badge->cancelButton());
    EXPECT_TRUE(waitUntil([&]() { return !flow().isRecordingHotkey(); }));

    // The closing page's box.
    flow().setCurrentStep(OnboardingStep::complete);
    drainEvents();
    int compared = 0;
    // The lambda describes the state that a press and a click must both produce; compared must
    // come out at 1, so the launch-at-login box was really tested.
    EXPECT_EQ(AccessibleTree::checkablesWhoseActionIsNotAClick(
                  page(), [&]() { return QStringLiteral("launch at login %1").arg(flow().launchAtLogin()); }, &compared)
                  .join('\n')
                  .toStdString(),
        "");
    EXPECT_EQ(compared, 1);
}

} // namespace
