#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/HotkeyRecorderView.h"
#include "hotkeys/KeyCaptureView.h"
#include "platform/Platform.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/TestEnvironment.h"

#include <QKeyEvent>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A window of our own that notes the keys it receives.
class KeyLog final : public QWidget
{
public:
    KeyLog() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    waitUntil([&]() { return process.state() == QProcess::NotRunning; }, 10s);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void pause(std::chrono::milliseconds duration)
{
    waitUntil([]() { return false; }, duration);
}

constexpr quint32 f9KeyCode = 101;

class X11HotKeyTest : public ::testing::Test
{
protected:
    X11HotKeyTest()
    {
        manager.setToggleRecordingAction([this]() { ++toggles; });
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window.winId()) });
        waitUntil([&]() { return window.isActiveWindow(); });
        window.setFocus();
    }

    ~X11HotKeyTest() override { registry.unregister(std::nullopt); }

    // The X server sends a client its grabbed keys in the order they were
    // pressed: once a marker key pressed last has fired, every key pressed
    // before it has been handled, and a toggle that did not come will not.
    void waitForEarlierKeys()
    {
        if (!registry.isRegistered(markerId)) {
            ASSERT_TRUE(
                registry.registerHotKey(markerId, f9KeyCode, HotkeyBinding::controlMask, [this]() { ++markers; }));
        }
        const int before = markers;
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+F9") }));
        ASSERT_TRUE(waitUntil([&]() { return markers == before + 1; }));
        // A toggle runs a queued step after its key: one the marker
        // overtook is delivered here, before it is counted.
        drainEvents();
    }

    static constexpr quint32 markerId = 900;
    int markers = 0;

    std::shared_ptr<X11HotKeyRegistrar> registrar = std::make_shared<X11HotKeyRegistrar>();
    GlobalShortcutManager registry { registrar };
    HotkeyManager manager { registry };
    KeyLog window;
    int toggles = 0;
};

TEST_F(X11HotKeyTest, TheDefaultDictationKeyFiresOncePerPressWhateverTheLockKeys)
{
    ASSERT_TRUE(window.isActiveWindow());
    manager.registerHotkeys(AppSettings());
    // An empty paste-last list grabs nothing: the dictation key is the only grab.
    EXPECT_EQ(registrar->grabCount(), 1u);
    EXPECT_FALSE(registry.isRegistered(200u));

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    EXPECT_TRUE(waitUntil([&]() { return toggles == 1; }));

    for (const QString &lock : { QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock") }) {
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), lock }));
        const int before = toggles;
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
        EXPECT_TRUE(waitUntil([&]() { return toggles == before + 1; })) << lock.toStdString();
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), lock })); // back off
    }

    ASSERT_NO_FATAL_FAILURE(waitForEarlierKeys());
    EXPECT_EQ(toggles, 3);
    // The grab kept the key from the focused window all along. The window's
    // keys come on Qt's own connection, in the order they were pressed: once
    // a plain key pressed last is there, a backslash that got through is too.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("x") }));
    ASSERT_TRUE(waitUntil([&]() { return window.keys.contains(Qt::Key_X); }));
    EXPECT_FALSE(window.keys.contains(Qt::Key_Backslash));
}

TEST_F(X11HotKeyTest, AHeldKeyFiresOnceDespiteAutoRepeat)
{
    manager.registerHotkeys(AppSettings());
    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("alt+backslash") }));
    pause(900ms); // the server's repeat delay is 660 ms
    // A press of a key that is already down is what the server sends for a repeat.
    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("backslash") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("backslash") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("alt+backslash") }));
    ASSERT_NO_FATAL_FAILURE(waitForEarlierKeys());
    EXPECT_EQ(toggles, 1);

    // The next press after the release fires again.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    EXPECT_TRUE(waitUntil([&]() { return toggles == 2; }));
}

TEST_F(X11HotKeyTest, AfterUnregisteringTheKeyReachesTheFocusedWindowAgain)
{
    manager.registerHotkeys(AppSettings());
    registry.unregister(std::nullopt);
    EXPECT_EQ(registrar->grabCount(), 0u);

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    EXPECT_TRUE(waitUntil([&]() { return window.keys.contains(Qt::Key_Backslash); }));
    ASSERT_NO_FATAL_FAILURE(waitForEarlierKeys());
    EXPECT_EQ(toggles, 0);
}

TEST_F(X11HotKeyTest, ACombinationAnotherClientHoldsOrWeHoldAlreadyIsRefused)
{
    X11HotKeyRegistrar otherClient;
    ASSERT_EQ(otherClient.installPressHandler([](quint32) {}), 0);
    ASSERT_EQ(otherClient.registerHotKey(1, 2, HotkeyBinding::controlMask | HotkeyBinding::optionMask), 0);

    EXPECT_FALSE(registry.registerHotKey(100, 2, 6144, []() {}));
    EXPECT_FALSE(registry.isRegistered(100u));

    ASSERT_TRUE(registry.registerHotKey(101, 42, 2048, []() {}));
    EXPECT_FALSE(registry.registerHotKey(102, 42, 2048, []() {}));
    EXPECT_TRUE(registry.isRegistered(101u));
    EXPECT_EQ(registrar->grabCount(), 1u);
}

TEST_F(X11HotKeyTest, ADictationKeyAnotherApplicationHoldsIsNamedToTheUserAndTakenOnAReloadOnceFree)
{
    auto notifications = std::make_shared<FakeUserNotificationCenter>();
    ScopedService<UserNotificationCenter> notificationsScope { notifications };
    auto otherClient = std::make_unique<X11HotKeyRegistrar>();
    ASSERT_EQ(otherClient->installPressHandler([](quint32) {}), 0);
    ASSERT_EQ(otherClient->registerHotKey(1, 42, HotkeyBinding::optionMask), 0); // Option+\ .

    manager.registerHotkeys(AppSettings());
    EXPECT_FALSE(registry.isRegistered(HotkeyManager::dictationBaseID));
    ASSERT_EQ(notifications->titles(), QStringList { QStringLiteral("Hotkey Unavailable") });
    EXPECT_TRUE(
        notifications->posted().first().body.startsWith(QStringLiteral("Alt+\\ is in use by another application")));
    manager.reloadAllHotkeys(AppSettings(), false);
    EXPECT_EQ(notifications->posted().size(), 1) << "once per launch";

    otherClient.reset(); // the other application quits
    manager.reloadAllHotkeys(AppSettings(), false);
    ASSERT_TRUE(registry.isRegistered(HotkeyManager::dictationBaseID));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("alt+backslash") }));
    EXPECT_TRUE(waitUntil([&]() { return toggles == 1; }));
    EXPECT_EQ(notifications->posted().size(), 1);
}

TEST(X11KeyRecorderTest, RealKeystrokesAreRecordedByPhysicalKey)
{
    HotkeyRecorderView recorder;
    recorder.resize(300, 60);
    recorder.show();
    xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(recorder.winId()) });
    ASSERT_TRUE(waitUntil([&]() { return recorder.isActiveWindow(); }));
    recorder.setRecording(true);
    ASSERT_TRUE(waitUntil([&]() { return recorder.captureView()->hasFocus(); }));

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+d") }));
    ASSERT_TRUE(waitUntil([&]() { return !recorder.isRecording(); }));
    EXPECT_EQ(recorder.capturedKeyCode(), std::optional<quint32>(2));
    EXPECT_EQ(recorder.capturedModifiers(), std::optional<quint32>(6144));

    recorder.setRecording(true);
    ASSERT_TRUE(waitUntil([&]() { return recorder.captureView()->hasFocus(); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("d") }));
    ASSERT_TRUE(waitUntil([&]() { return recorder.errorMessage().has_value(); }));
    EXPECT_EQ(*recorder.errorMessage(), KeyCaptureView::noModifierError);
    EXPECT_TRUE(recorder.isRecording());

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    ASSERT_TRUE(waitUntil([&]() { return !recorder.isRecording(); }));
    EXPECT_EQ(recorder.capturedKeyCode(), std::optional<quint32>(53));
    EXPECT_EQ(recorder.capturedModifiers(), std::optional<quint32>(0));
}

} // namespace
