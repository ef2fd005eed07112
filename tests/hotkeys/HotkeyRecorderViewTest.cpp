/*
 * Drives HotkeyRecorderView with synthetic key events sent straight to its capture view, inside a
 * shown window that also holds a line edit for focus to move to. The events carry X keycodes as
 * native scan codes. The tests check the stored key code and modifier mask, the live modifier
 * mask, the error text, when recording ends and where focus sits. Masks follow
 * KeyCaptureView::carbonModifiers: Control 4096, Alt 2048, Shift 512 and Super 256, added
 * together.
 */
#include "hotkeys/HotkeyRecorderView.h"

#include "hotkeys/KeyCaptureView.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// X keycodes (evdev + 8) of the keys the tests press.
constexpr quint32 xControlL = 37;
constexpr quint32 xAltL = 64;
constexpr quint32 xShiftL = 50;
constexpr quint32 xCapsLock = 66;
constexpr quint32 xD = 40;
constexpr quint32 xEscape = 9;
constexpr quint32 xTab = 23;
constexpr quint32 xF5 = 71;

class HotkeyRecorderViewTest : public ::testing::Test
{
protected:
    HotkeyRecorderViewTest()
    {
        auto *layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        recorder = new HotkeyRecorderView(&window);
        layout->addWidget(other);
        layout->addWidget(recorder);
        window.show();
        // Recording starts before any test runs, and draining lets the focus change settle.
        recorder->setRecording(true);
        drainEvents();
    }

    // Builds the event with the X keycode as native scan code and no native virtual key or
    // modifiers, and returns whether the capture view accepted it.
    bool key(QEvent::Type type, int qtKey, quint32 scanCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(type, qtKey, modifiers, scanCode, 0, 0);
        QApplication::sendEvent(recorder->captureView(), &event);
        return event.isAccepted();
    }
    void press(int qtKey, quint32 scanCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(QEvent::KeyPress, qtKey, scanCode, modifiers);
    }
    void release(int qtKey, quint32 scanCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(QEvent::KeyRelease, qtKey, scanCode, modifiers);
    }

    QWidget window;
    QLineEdit *other = nullptr;
    HotkeyRecorderView *recorder = nullptr;
};

TEST_F(HotkeyRecorderViewTest, ControlOptionDIsCapturedAsTwoAnd6144)
{
    bool recordingWhenCaptured = false;
    QObject::connect(recorder, &HotkeyRecorderView::combinationCaptured, recorder,
        [&]() { recordingWhenCaptured = recorder->isRecording(); });

    press(Qt::Key_Control, xControlL);
    press(Qt::Key_Alt, xAltL, Qt::ControlModifier);
    drainEvents();
    // Control 4096 plus Alt 2048 gives 6144 while both are held.
    EXPECT_EQ(recorder->currentModifiers(), std::optional<quint32>(6144));

    // D is stored as key code 2, not as its X keycode 40.
    press(Qt::Key_D, xD, Qt::ControlModifier | Qt::AltModifier);
    drainEvents();
    EXPECT_EQ(recorder->capturedKeyCode(), std::optional<quint32>(2));
    EXPECT_EQ(recorder->capturedModifiers(), std::optional<quint32>(6144));
    EXPECT_FALSE(recorder->errorMessage().has_value());
    EXPECT_FALSE(recorder->isRecording());
    // The connection reads isRecording inside the signal, so combinationCaptured must fire before
    // recording is switched off.
    EXPECT_TRUE(recordingWhenCaptured); // both values were set before recording ended

    release(Qt::Key_Alt, xAltL, Qt::ControlModifier | Qt::AltModifier);
    release(Qt::Key_Control, xControlL, Qt::ControlModifier);
    drainEvents();
    // With both modifiers released there is no live mask.
    EXPECT_FALSE(recorder->currentModifiers().has_value());
}

TEST_F(HotkeyRecorderViewTest, CurrentModifiersFollowTheHeldKeysWhileRecording)
{
    press(Qt::Key_Control, xControlL);
    press(Qt::Key_Alt, xAltL, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(recorder->currentModifiers(), std::optional<quint32>(6144));
    release(Qt::Key_Alt, xAltL, Qt::ControlModifier | Qt::AltModifier);
    drainEvents();
    // Only Control's 4096 remains after Alt is released.
    EXPECT_EQ(recorder->currentModifiers(), std::optional<quint32>(4096));
    release(Qt::Key_Control, xControlL, Qt::ControlModifier);
    drainEvents();
    EXPECT_FALSE(recorder->currentModifiers().has_value());
    // Modifiers alone never end recording.
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(HotkeyRecorderViewTest, KeysWithoutAModifierAreRefusedAndRecordingGoesOn)
{
    // A plain letter, a function key, and a letter with only caps lock held.
    press(Qt::Key_D, xD);
    drainEvents();
    EXPECT_EQ(recorder->errorMessage(), std::optional<QString>(KeyCaptureView::noModifierError));
    EXPECT_EQ(recorder->errorMessage()->toStdString(),
        "Hotkey must include at least one modifier (Ctrl, Alt, Shift or Super)");
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(recorder->capturedKeyCode().has_value());

    press(Qt::Key_F5, xF5);
    // Caps lock does not count as a modifier for this rule, so the D after it is still refused.
    press(Qt::Key_CapsLock, xCapsLock);
    press(Qt::Key_D, xD);
    drainEvents();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(recorder->capturedKeyCode().has_value());

    // The next press with a modifier succeeds and clears the error.
    press(Qt::Key_Shift, xShiftL);
    press(Qt::Key_D, xD, Qt::ShiftModifier);
    drainEvents();
    // Shift alone gives 512 and is enough.
    EXPECT_EQ(recorder->capturedKeyCode(), std::optional<quint32>(2));
    EXPECT_EQ(recorder->capturedModifiers(), std::optional<quint32>(512));
    EXPECT_FALSE(recorder->errorMessage().has_value());
}

TEST_F(HotkeyRecorderViewTest, EscapeAloneIsStoredAs53WithNoModifiers)
{
    // Escape is accepted without a modifier and stored as 53 with mask 0.
    press(Qt::Key_Escape, xEscape);
    drainEvents();
    EXPECT_EQ(recorder->capturedKeyCode(), std::optional<quint32>(53));
    EXPECT_EQ(recorder->capturedModifiers(), std::optional<quint32>(0));
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(HotkeyRecorderViewTest, TabAndShortcutsAreTakenByTheCaptureView)
{
    // The event starts out ignored, so acceptance proves the capture view claimed it. That keeps
    // application shortcuts from taking the key while recording.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 24, 0, 0);
    shortcut.ignore();
    QApplication::sendEvent(recorder->captureView(), &shortcut);
    EXPECT_TRUE(shortcut.isAccepted());

    press(Qt::Key_Control, xControlL);
    // Control+Tab is captured as key code 48 instead of moving focus.
    press(Qt::Key_Tab, xTab, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(recorder->capturedKeyCode(), std::optional<quint32>(48));
    EXPECT_EQ(recorder->capturedModifiers(), std::optional<quint32>(4096));
}

TEST_F(HotkeyRecorderViewTest, TheCaptureViewHasTheFocusExactlyWhileRecording)
{
    EXPECT_EQ(window.focusWidget(), recorder->captureView());
    press(Qt::Key_Escape, xEscape);
    drainEvents();
    // Capturing a key ends recording and moves focus off the capture view.
    EXPECT_NE(window.focusWidget(), recorder->captureView());
    recorder->setRecording(true);
    drainEvents();
    EXPECT_EQ(window.focusWidget(), recorder->captureView());
}

TEST(KeyCaptureViewTest, ModifierFlagsMapToCarbonMasks)
{
    EXPECT_EQ(KeyCaptureView::carbonModifiers(Qt::ControlModifier), 4096u);
    EXPECT_EQ(KeyCaptureView::carbonModifiers(Qt::AltModifier), 2048u);
    EXPECT_EQ(KeyCaptureView::carbonModifiers(Qt::ShiftModifier), 512u);
    EXPECT_EQ(KeyCaptureView::carbonModifiers(Qt::MetaModifier), 256u);
    EXPECT_EQ(
        KeyCaptureView::carbonModifiers(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier),
        6912u);
    // Keypad and group-switch flags add nothing to the mask.
    EXPECT_EQ(KeyCaptureView::carbonModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0u);
}

} // namespace
