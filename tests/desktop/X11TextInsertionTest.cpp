#include "pipeline/TextInsertionService.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/linux/X11HotKeyRegistrar.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeyboardEvents.h"
#include "core/AppSettings.h"
#include "core/HotkeyBinding.h"
#include "support/HeldTimersClock.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

// clang-format off
// Xlib's macros (None, Bool, Status) break gtest's headers: gtest comes first.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

using namespace std::chrono_literals;

namespace {

// Runs a tool while our event loop keeps serving the clipboard we own.
QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    waitUntil([&]() { return process.state() == QProcess::NotRunning; }, 10s);
    return process.readAllStandardOutput();
}

QByteArray clipboardAs(const char *type)
{
    return run(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
            QString::fromLatin1(type) });
}

// The program's clock for one test, with every timer of a second or more held
// until the test lets it go: the clipboard's restoration comes when the test
// has looked, however slowly the machine runs the test.
class HeldRestorations final
{
public:
    HeldRestorations()
        : m_previous(Platform::clockPtr())
        , m_clock(std::make_shared<HeldTimersClock>(m_previous, std::chrono::seconds(1)))
    {
        Platform::setClock(m_clock);
    }
    ~HeldRestorations() { Platform::setClock(m_previous); }
    HeldRestorations(const HeldRestorations &) = delete;
    HeldRestorations &operator=(const HeldRestorations &) = delete;

    HeldTimersClock &operator*() const { return *m_clock; }
    HeldTimersClock *operator->() const { return m_clock.get(); }

private:
    std::shared_ptr<Clock> m_previous;
    std::shared_ptr<HeldTimersClock> m_clock;
};

class X11TextInsertionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        target.setProcessChannelMode(QProcess::SeparateChannels);
        target.start(QStringLiteral(PASTE_TARGET), { QStringLiteral("--class"), QStringLiteral("PasteTarget") });
        ASSERT_TRUE(target.waitForStarted(5000));
        ASSERT_TRUE(waitUntil(
            [&]() {
                output += target.readAllStandardOutput();
                return output.contains("READY ");
            },
            10s));
        const QByteArray ready = output.mid(output.indexOf("READY ") + 6).split('\n').first();
        targetWindow = ready.trimmed();
        run(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(targetWindow) });
        ASSERT_TRUE(waitUntil(
            [&]() {
                const auto front = Platform::service<Workspace>().frontmostApplication();
                return front && front->processIdentifier == target.processId();
            },
            10s));

        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("text/plain"), "original text");
        mime->setData(QStringLiteral("text/html"), "<b>original</b>");
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        ASSERT_TRUE(waitUntil([]() { return clipboardAs("text/plain") == "original text"; }));
    }

    void TearDown() override
    {
        target.kill();
        target.waitForFinished(5000);
    }

    void setSettings(bool preserve, qint64 delayMs)
    {
        AppSettings settings = AppSettings::load();
        settings.setPreserveClipboard(preserve);
        settings.setClipboardRestorationDelayMs(delayMs);
        settings.save();
    }

    void insert(TextInsertionService &service, const QString &text)
    {
        bool done = false;
        auto runner = [&]() -> QCoro::Task<> {
            co_await service.insertText(text);
            done = true;
        };
        auto task = runner();
        ASSERT_TRUE(waitUntil([&]() { return done; }, 10s));
    }

    // Inserts `text` and waits until the other application's line edit holds it.
    bool insertIntoTarget(TextInsertionService &service, const QString &text)
    {
        insert(service, text);
        return waitUntil([&]() { return targetTexts().contains(text); }, 10s);
    }

    // Every text the other application's line edit held, in order.
    QStringList targetTexts()
    {
        output += target.readAllStandardOutput();
        QStringList texts;
        // Each line is "<time stamp> <kind> <value>".
        for (const QByteArray &line : output.split('\n')) {
            const QByteArray event = line.mid(line.indexOf(' ') + 1);
            if (event.startsWith("TEXT "))
                texts.append(QString::fromUtf8(event.mid(5)));
        }
        return texts;
    }

    HeldRestorations held;
    QProcess target;
    QByteArray output;
    QByteArray targetWindow;
};

TEST_F(X11TextInsertionTest, TheTextArrivesInTheOtherApplicationAndTheClipboardComesBack)
{
    setSettings(true, 1500);
    TextInsertionService service;
    ASSERT_TRUE(service.checkAccessibilityPermission()); // XTEST is there

    EXPECT_TRUE(insertIntoTarget(service, QStringLiteral("Hello world. ")));
    EXPECT_EQ(targetTexts(), QStringList({ QStringLiteral("Hello world. ") }));

    // During the delay the clipboard holds the transcript. The restoration's
    // wait starts on a later turn of the event loop than the insertion ends.
    ASSERT_TRUE(waitUntil([&]() { return held->heldCalls() == 1u; })) << "the restoration waits for its delay";
    EXPECT_EQ(clipboardAs("text/plain"), "Hello world. ");
    EXPECT_TRUE(service.hasPendingRestore());

    held->releaseHeld();
    EXPECT_TRUE(waitUntil([&]() { return !service.hasPendingRestore(); }, 10s));
    EXPECT_EQ(clipboardAs("text/plain"), "original text");
    EXPECT_EQ(clipboardAs("text/html"), "<b>original</b>");
}

TEST_F(X11TextInsertionTest, WithPreservationOffTheTranscriptStaysOnTheClipboard)
{
    setSettings(false, 1500);
    TextInsertionService service;
    EXPECT_TRUE(insertIntoTarget(service, QStringLiteral("Hello world. ")));
    // Nothing is waiting to put anything back, not even a wait still to start.
    EXPECT_FALSE(service.hasPendingRestore());
    drainEvents();
    EXPECT_EQ(held->heldCalls(), 0u);
    EXPECT_EQ(clipboardAs("text/plain"), "Hello world. ");
}

TEST_F(X11TextInsertionTest, ACopyByTheUserDuringTheDelayIsKept)
{
    setSettings(true, 1500);
    TextInsertionService service;
    ASSERT_TRUE(insertIntoTarget(service, QStringLiteral("Hello world. ")));
    // Let go below only once the restoration waits: one that starts later would be held for good.
    ASSERT_TRUE(waitUntil([&]() { return held->heldCalls() == 1u; }));

    // xclip stays behind as the clipboard's owner, as a copying application would.
    run(QStringLiteral("xclip"), { QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard") },
        QByteArrayLiteral("copied meanwhile"));
    ASSERT_TRUE(waitUntil([]() { return !QGuiApplication::clipboard()->ownsClipboard(); }));

    held->releaseHeld();
    EXPECT_TRUE(waitUntil([&]() { return !service.hasPendingRestore(); }, 10s));
    // A restoration would have taken the clipboard back at once.
    EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
    EXPECT_EQ(clipboardAs("text/plain"), "copied meanwhile");
}

TEST_F(X11TextInsertionTest, ThePasteReachesTheOtherApplicationWhileTheHotKeyIsStillHeld)
{
    setSettings(false, 0);
    // Paste last right after its key went down: the hot key's grab is active then.
    X11HotKeyRegistrar registrar;
    int presses = 0;
    ASSERT_EQ(registrar.installPressHandler([&](quint32) { ++presses; }), 0);
    ASSERT_EQ(registrar.registerHotKey(200, 42, HotkeyBinding::optionMask), 0);
    run(QStringLiteral("xdotool"), { QStringLiteral("keydown"), QStringLiteral("alt+backslash") });
    ASSERT_TRUE(waitUntil([&]() { return presses == 1; }));

    TextInsertionService service;
    EXPECT_TRUE(insertIntoTarget(service, QStringLiteral("Hello world. ")));
    run(QStringLiteral("xdotool"), { QStringLiteral("keyup"), QStringLiteral("alt+backslash") });
    // A key typed after the release reaches the field after anything the
    // release could still have set off: once it is there, the field has seen
    // all it will.
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("x") });
    ASSERT_TRUE(waitUntil([&]() { return targetTexts().contains(QStringLiteral("Hello world. x")); }))
        << targetTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(targetTexts(), QStringList({ QStringLiteral("Hello world. "), QStringLiteral("Hello world. x") }));

    // The hot key fires again on its next press.
    run(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("alt+backslash") });
    EXPECT_TRUE(waitUntil([&]() { return presses == 2; }));
    registrar.unregisterHotKey(200);
}

TEST_F(X11TextInsertionTest, TheFrontmostApplicationIsTheOtherProcessAndOursIsRecognised)
{
    const Workspace &workspace = Platform::service<Workspace>();
    TextInsertionService service;
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, target.processId());
    EXPECT_EQ(front->localizedName, QStringLiteral("PasteTarget"));
    EXPECT_EQ(front->windowId, targetWindow.toULongLong());
    EXPECT_FALSE(service.isOwnAppFrontmost());
    EXPECT_EQ(service.currentTargetApplication()->processIdentifier, target.processId());

    QWidget ours;
    ours.resize(200, 100);
    ours.show();
    run(QStringLiteral("xdotool"),
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(ours.winId()) });
    ASSERT_TRUE(waitUntil([&]() { return service.isOwnAppFrontmost(); }, 10s));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, QCoreApplication::applicationPid());
    // While we are in front, a paste goes to the other regular application.
    const auto targetApp = service.currentTargetApplication();
    ASSERT_TRUE(targetApp.has_value());
    EXPECT_EQ(targetApp->processIdentifier, target.processId());
}

TEST(XTestKeyboardEventsTest, AChordStillDownIsReleasedWhenItsSenderGoesAway)
{
    // A program that ends between the two halves of its paste chord must not
    // leave Control held for the whole desktop.
    Display *x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(x, XK_v);
    const auto isDown = [x](KeyCode code) {
        char keys[32] = {};
        XQueryKeymap(x, keys);
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    };
    {
        XTestKeyboardEvents keyboard;
        ASSERT_TRUE(keyboard.postPasteKeyDown());
        ASSERT_TRUE(waitUntil([&]() { return isDown(control) && isDown(v); }));
    }
    EXPECT_TRUE(waitUntil([&]() { return !isDown(control) && !isDown(v); }));
    XCloseDisplay(x);
}

// An X server of its own, with no window manager on it.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-noreset") });
        if (!m_server.waitForStarted(5000))
            return;
        QByteArray number;
        if (waitUntil(
                [&]() {
                    number += m_server.readAllStandardOutput();
                    return number.contains('\n');
                },
                10s))
            m_name = ':' + number.trimmed();
    }
    ~PrivateDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    // Empty when the server did not start.
    QByteArray name() const { return m_name; }

private:
    QProcess m_server;
    QByteArray m_name;
};

TEST(X11WorkspaceWithoutWindowManagerTest, TheWindowWithTheInputFocusIsFrontmost)
{
    PrivateDisplay server;
    const QByteArray display = server.name();
    ASSERT_FALSE(display.isEmpty());

    QProcess target;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    target.setProcessEnvironment(environment);
    target.start(QStringLiteral(PASTE_TARGET), { QStringLiteral("--class"), QStringLiteral("PasteTarget") });
    ASSERT_TRUE(target.waitForStarted(5000));

    {
        // Closed before its server goes away: Xlib ends the process on a lost connection.
        const X11Workspace workspace({}, display);
        EXPECT_TRUE(waitUntil(
            [&]() {
                const auto front = workspace.frontmostApplication();
                return front && front->processIdentifier == target.processId();
            },
            10s));
        const auto front = workspace.frontmostApplication();
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->localizedName, QStringLiteral("PasteTarget"));
        EXPECT_EQ(workspace.runningApplications().size(), 1);
    }

    target.kill();
    target.waitForFinished(5000);
}

TEST(X11WorkspaceWithoutWindowManagerTest, AWindowThatClosedAfterBeingListedIsPassedOver)
{
    PrivateDisplay server;
    ASSERT_FALSE(server.name().isEmpty());
    Display *x = XOpenDisplay(server.name().constData());
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    // A window manager's lists that still name a window that has gone.
    const Window check = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    const Window gone = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(x, gone);
    const auto setWindows = [&](const char *name, Window value) {
        XChangeProperty(x, root, XInternAtom(x, name, False), XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char *>(&value), 1);
    };
    setWindows("_NET_SUPPORTING_WM_CHECK", check);
    setWindows("_NET_ACTIVE_WINDOW", gone);
    setWindows("_NET_CLIENT_LIST", gone);
    XSync(x, False);

    {
        const X11Workspace workspace({}, server.name());
        // The handler a process has when no toolkit replaced it ends the process on any error.
        const auto toolkitHandler = XSetErrorHandler(nullptr);
        EXPECT_FALSE(workspace.frontmostApplication().has_value());
        EXPECT_TRUE(workspace.runningApplications().isEmpty());
        XSetErrorHandler(toolkitHandler);
    }
    XCloseDisplay(x);
}

} // namespace
