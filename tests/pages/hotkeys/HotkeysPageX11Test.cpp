/*
 * Runs the real hotkeys page in a real window on an X server, over real key grabs, with keys typed
 * by the external xdotool program into whichever window is active. The fixture stores three
 * bindings and counts the toggle, paste and cancel actions. Its NotificationCenter observers do
 * the delegate's part: they reload the grabs from storage on every change. OtherApplication is a
 * second window to switch to, so a test can see whether a key was grabbed or reached that window
 * as an ordinary key. The tests assert that while a row records, every grab is released and keys
 * reach the row. Leaving or hiding the page, or confirming an edit, must bring the stored keys
 * back.
 */
#include "pages/hotkeys/HotkeysView.h"

#include "HotkeysPageKit.h"
#include "core/RecordingStateManager.h"
#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/HotkeyRecorderView.h"
#include "hotkeys/KeyCaptureView.h"
#include "pages/hotkeys/HotkeyBindingView.h"
#include "pages/hotkeys/HotkeyGroupRow.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "support/TestEnvironment.h"
#include "ui/ToastManager.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Modifier masks in the form stored bindings use, compared against what the page saves.
constexpr quint32 controlShift = HotkeyBinding::controlMask | HotkeyBinding::shiftMask;
constexpr quint32 controlOption = HotkeyBinding::controlMask | HotkeyBinding::optionMask;

// Returns false if xdotool did not start within 5 seconds. Otherwise it waits up to 10 seconds for
// it to stop and returns true only on a normal exit with code 0.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    waitUntil([&]() { return process.state() == QProcess::NotRunning; }, 10s);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Has xdotool activate the native window and wait for that, then decides only by whether Qt
// reports the window active. The xdotool result itself is not checked.
bool activate(QWidget &window)
{
    xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) });
    return waitUntil([&]() { return window.isActiveWindow(); });
}

// Another application's window that notes the keys it receives.
class OtherApplication final : public QWidget
{
public:
    // Strong focus lets the window take keyboard focus once activated, so keys that no grab takes
    // arrive here.
    OtherApplication() { setFocusPolicy(Qt::StrongFocus); }
    // The Qt key of every press, in order. Tests read it to see an ungrabbed Ctrl+Shift+V arrive
    // as V, and that a grabbed Escape never arrives.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// The real page in a real window on the X server, over real grabs, with the
// keys pressed by xdotool as the keyboard would.
class HotkeysPageX11Test : public ::testing::Test
{
protected:
    HotkeysPageX11Test()
    {
        // The bindings are saved before registerHotkeys, so the first grabs are exactly these
        // three combinations.
        AppSettings settings = AppSettings::load();
        settings.dictationHotkeys = { HotkeyBinding::withNewId(42, HotkeyBinding::optionMask) }; // Alt+\ .
        settings.pasteLastHotkeys = { HotkeyBinding::withNewId(9, controlShift) };               // Ctrl+Shift+V
        settings.cancelRecordingHotkeys = { HotkeyBinding::withNewId(53, 0) };                   // ESC
        settings.save();

        manager.setToggleRecordingAction([this]() { ++toggles; });
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // The application delegate's part: each change registers the stored keys again.
        center.addObserver(QStringLiteral("HotkeySettingsChanged"), &context,
            [this](const QVariantMap &) { manager.reloadAllHotkeys(AppSettings::load(), recording); });
        center.addObserver(
            QStringLiteral("PasteLastTranscription"), &context, [this](const QVariantMap &) { ++pastes; });
        // Counts only when handleEscapePress returns true. The test expects the first Escape of a
        // recording to return without counting and the second to count.
        center.addObserver(QStringLiteral("CancelHotkeyTriggered"), &context, [this](const QVariantMap &) {
            if (recordingState.handleEscapePress())
                ++cancels;
        });
        manager.registerHotkeys(AppSettings::load());

        // Built after the bindings are registered. other is shown too, so activate can switch
        // between the two windows.
        page = std::make_unique<HotkeysView>(manager, toasts);
        page->resize(600, 520);
        page->show();
        other.resize(200, 100);
        other.show();
    }

    // Members are destroyed after this body in reverse declaration order. The page is reset first,
    // while manager and registry still exist. registry.unregister is then called with no id before
    // registrar goes.
    ~HotkeysPageX11Test() override
    {
        page.reset();
        registry.unregister(std::nullopt);
    }

    // A wrong toggle would come through a grab left in place, or from what
    // the page's own handling of the key queued. The X server sends a client
    // its grabbed keys in the order they were pressed: once a grabbed marker
    // key pressed last has fired, every earlier grabbed key has been handled
    // too; then what was queued runs. A toggle that did not come by then
    // will not.
    void waitForEarlierKeys()
    {
        // Control+F9 under id 900 is none of the stored combinations and is typed by no test, so
        // only this helper fires it.
        constexpr quint32 markerId = 900;
        constexpr quint32 f9KeyCode = 101;
        int markers = 0;
        // Registered on the registry directly rather than through the manager, so it fires even
        // while a row records. The first test calls this during recording and asserts the marker
        // fired.
        ASSERT_TRUE(registry.registerHotKey(markerId, f9KeyCode, HotkeyBinding::controlMask, [&]() { ++markers; }));
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+F9") }));
        ASSERT_TRUE(waitUntil([&]() { return markers == 1; }));
        // Removed at once so later grab counts see only the manager's keys. drainEvents then runs
        // whatever handling the earlier keys queued.
        registry.unregister(markerId);
        drainEvents();
    }

    HotkeyBindingView *row(int groupIndex, int index) const
    {
        // QList::value gives null for a missing index, so a missing row comes back as null.
        return page->groupRow(groupIndex)->bindingViews().value(index);
    }
    bool captureHasFocus(HotkeyBindingView *view) const
    {
        // Focus inside the page alone is not enough. xdotool's keys go to the active X window, so
        // the page's window must be active too. A null view gives false.
        return view && view->recorder()->captureView()->hasFocus() && page->isActiveWindow();
    }

    // Declaration order matters: registry is built over registrar, and manager over registry.
    std::shared_ptr<X11HotKeyRegistrar> registrar = std::make_shared<X11HotKeyRegistrar>();
    GlobalShortcutManager registry { registrar };
    HotkeyManager manager { registry };
    ToastManager toasts;
    RecordingStateManager recordingState;
    QObject context;
    std::unique_ptr<HotkeysView> page;
    OtherApplication other;
    // Passed to every reload as the recording flag. The first test sets it before registering the
    // cancel key.
    bool recording = false;
    int toggles = 0;
    int pastes = 0;
    int cancels = 0;
};

TEST_F(HotkeysPageX11Test, WhilePasteLastIsReRecordedDictationsKeyIsCapturedNotFiredAndTheConfirmedKeyWorksEverywhere)
{
    // Checks that the stored paste-last key works from another window before anything is edited.
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+v") }));
    ASSERT_TRUE(waitUntil([&]() { return pastes == 1; })) << "the stored paste-last key works to begin with";

    ASSERT_TRUE(activate(*page));
    // The edit button shows only while the group is hovered. An enter event sent straight to group
    // row 1 stands in for the pointer, which xdotool does not move here.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(page->groupRow(1), &enter);
    HotkeyBindingView *editing = row(1, 0);
    ASSERT_NE(editing, nullptr);
    editing->findChild<QAbstractButton *>(QStringLiteral("editButton"))->click();
    ASSERT_TRUE(waitUntil([&]() { return captureHasFocus(editing); }));
    // With no grab left, alt+backslash goes to the focused capture view instead of starting a
    // dictation.
    EXPECT_EQ(registrar->grabCount(), 0u);

    // Dictation's key reaches the row, which names its owner; no dictation starts.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    // The refusal message shows that the row received the key.
    ASSERT_TRUE(waitUntil([&]() { return editing->errorMessage().has_value(); }));
    EXPECT_EQ(*editing->errorMessage(), QStringLiteral("Already used by \"Start/Stop Recording\""));
    // Any toggle from a grab left in place, or from work the refusal queued, would have come in by
    // now.
    ASSERT_NO_FATAL_FAILURE(waitForEarlierKeys());
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(editing->state(), HotkeyBindingView::State::recording);
    ASSERT_TRUE(captureHasFocus(editing)) << "the row keeps listening after a refusal";

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+p") }));
    ASSERT_TRUE(waitUntil([&]() { return editing->state() == HotkeyBindingView::State::captured; }));
    EXPECT_EQ(editing->chipText(), QStringLiteral("Ctrl+Alt+P"));
    // Still one paste: Ctrl+Alt+P was only captured, not yet stored or grabbed.
    EXPECT_EQ(pastes, 1);
    page->grab().save(HotkeysPageKit::screenshotPath(QStringLiteral("x11-captured")));
    editing->findChild<QAbstractButton *>(QStringLiteral("confirmButton"))->click();
    drainEvents();
    // Confirming stores Control with Option (Alt), not the old Control with Shift.
    EXPECT_EQ(AppSettings::load().pasteLastHotkeys.first().modifiers, controlOption);

    // In another application: the new key pastes, the old one is an ordinary key again.
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+p") }));
    EXPECT_TRUE(waitUntil([&]() { return pastes == 2; }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+v") }));
    // No longer grabbed, Ctrl+Shift+V reaches the focused other window as an ordinary V press.
    EXPECT_TRUE(waitUntil([&]() { return other.keys.contains(Qt::Key_V); }));
    EXPECT_EQ(pastes, 2);
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    EXPECT_TRUE(waitUntil([&]() { return toggles == 1; }));

    // A recording runs: Escape twice still cancels it.
    recording = true;
    // The cancel key is registered explicitly once the recording flag and recording state are set.
    recordingState.startRecording();
    manager.registerCancelHotkey(AppSettings::load());
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    ASSERT_TRUE(waitUntil([&]() { return recordingState.escPressedOnce(); }));
    EXPECT_EQ(cancels, 0);
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    EXPECT_TRUE(waitUntil([&]() { return cancels == 1; }));
    // The grab took both Escape presses, so the other window saw none.
    EXPECT_FALSE(other.keys.contains(Qt::Key_Escape));
    recordingState.stopRecording();
}

TEST_F(HotkeysPageX11Test, AnEditLeftOpenWhenThePageIsHiddenLeavesNoKeyDead)
{
    // Checks that hiding the page with a row still recording puts every grab back.
    ASSERT_TRUE(activate(*page));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(page->groupRow(0), &enter);
    row(0, 0)->findChild<QAbstractButton *>(QStringLiteral("editButton"))->click();
    ASSERT_TRUE(waitUntil([&]() { return captureHasFocus(row(0, 0)); }));
    // The edit is still open: nothing is grabbed when the page is hidden.
    ASSERT_EQ(registrar->grabCount(), 0u);

    page->hide();
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    EXPECT_TRUE(waitUntil([&]() { return toggles == 1; }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+v") }));
    EXPECT_TRUE(waitUntil([&]() { return pastes == 1; }));
}

TEST_F(HotkeysPageX11Test, GoingToAnotherApplicationMidCaptureCancelsItAndEveryKeyWorksThere)
{
    ASSERT_TRUE(activate(*page));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(page->groupRow(0), &enter);
    HotkeyBindingView *editing = row(0, 0);
    ASSERT_NE(editing, nullptr);
    editing->findChild<QAbstractButton *>(QStringLiteral("editButton"))->click();
    ASSERT_TRUE(waitUntil([&]() { return captureHasFocus(editing); }));
    ASSERT_EQ(registrar->grabCount(), 0u);

    // The page stays shown; only its window is no longer the active one.
    ASSERT_TRUE(activate(other));
    // Losing activation reaches the page asynchronously, so the test waits for the page to let the
    // hotkeys go.
    ASSERT_TRUE(waitUntil([&]() { return !page->isHoldingHotkeys(); }));
    EXPECT_EQ(editing->state(), HotkeyBindingView::State::idle);
    EXPECT_FALSE(page->activeBindingID().has_value());
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    EXPECT_TRUE(waitUntil([&]() { return toggles == 1; }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+v") }));
    EXPECT_TRUE(waitUntil([&]() { return pastes == 1; }));
    // Leaving cancelled the edit without storing anything: dictation keeps key code 42.
    EXPECT_EQ(AppSettings::load().dictationHotkeys.first().keyCode, 42u);

    // Back on the page, the row edits again as before.
    ASSERT_TRUE(activate(*page));
    // The enter event is sent again, since the edit button shows only under hover.
    QCoreApplication::sendEvent(page->groupRow(0), &enter);
    row(0, 0)->findChild<QAbstractButton *>(QStringLiteral("editButton"))->click();
    ASSERT_TRUE(waitUntil([&]() { return captureHasFocus(row(0, 0)); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+d") }));
    ASSERT_TRUE(waitUntil([&]() { return row(0, 0)->state() == HotkeyBindingView::State::captured; }));
    EXPECT_EQ(row(0, 0)->chipText(), QStringLiteral("Ctrl+Alt+D"));
    // Still one toggle: Ctrl+Alt+D went to the row as a capture and fired nothing.
    EXPECT_EQ(toggles, 1);
}

} // namespace
