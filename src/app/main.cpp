#include "platform/Async.h"
#include "platform/SystemLog.h"
#include "platform/linux/FileSizeSignal.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/UnixSignalWatcher.h"
#include "shell/AppDelegate.h"
#include "core/FileLogger.h"
#include "mainwindow/WindowManager.h"
#include "platform/linux/X11Connection.h"
#include "ui/AppIcon.h"
#include "shell/SingleInstance.h"

#include <QApplication>

namespace {

// Qt's own warnings go to the same system log as ours, one line each.
void routeQtMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    SystemLog::write(message);
}

// Hot keys, the paste keystroke and the active window all go through X11; Qt
// would otherwise end with its generic platform-plugin message. A platform
// chosen on purpose (offscreen, for headless runs) is left to its choice.
bool x11DisplayMissing()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return false;
    return !X11Connection().isOpen();
}

// Hot keys, the paste keystroke, the panel's placement and the clipboard
// hand-over all go through X11, so Qt must too: left to itself, Qt prefers its
// Wayland plugin whenever WAYLAND_DISPLAY is set, and then the windows are no
// X11 windows (the panel cannot place itself and may take the focus). An
// explicit choice is kept. Child processes (the tools opened for settings,
// xdg-open) get the environment as the user had it.
class X11PlatformChoice
{
public:
    X11PlatformChoice()
        : m_chosen(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        if (m_chosen)
            qputenv("QT_QPA_PLATFORM", "xcb");
    }

    // Once the application object exists, Qt has read the variable.
    void forget()
    {
        if (m_chosen)
            qunsetenv("QT_QPA_PLATFORM");
        m_chosen = false;
    }

private:
    bool m_chosen;
};

} // namespace

int main(int argc, char **argv)
{
    // Under a file-size limit a write past it must fail like a full disk's,
    // not end the program: before any thread can write.
    FileSizeSignal::setAside();
    X11PlatformChoice platformChoice;
    if (x11DisplayMissing()) {
        const QString display = qEnvironmentVariable("DISPLAY");
        SystemLog::write(
            QStringLiteral("Zembra needs an X11 display (or XWayland) and could not open one (%1)")
                .arg(display.isEmpty() ? QStringLiteral("DISPLAY is not set") : QStringLiteral("DISPLAY=") + display));
        return 1;
    }
    QApplication app(argc, argv);
    platformChoice.forget();
    QApplication::setApplicationName(QStringLiteral("Zembra"));
    QApplication::setOrganizationDomain(QStringLiteral("elbrusk.dev"));
    QApplication::setApplicationVersion(QStringLiteral(ZEMBRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("dev.elbrusk.zembra"));
    QApplication::setWindowIcon(AppIcon::icon());
    // A tray application: closing a window never ends it, only its Quit item does.
    QApplication::setQuitOnLastWindowClosed(false);
    qInstallMessageHandler(routeQtMessages);

    SingleInstance instance;
    switch (instance.claim()) {
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Failed:
        return 1; // the reason is logged
    case SingleInstance::Role::Primary:
        break;
    }

    installLinuxPlatform();
    UnixSignalWatcher signals({ SIGINT, SIGTERM, SIGHUP });
    QObject::connect(&signals, &UnixSignalWatcher::signalReceived, &app, [](int) { QApplication::quit(); });

    // Making the delegate makes the shared pipeline, hot-key manager, menu and
    // permission manager; the launch itself runs once the event loop does.
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
        [&delegate]() { delegate.applicationShouldHandleReopen(delegate.windowManager().isMainWindowShown()); });
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &delegate, [&delegate]() { delegate.applicationWillTerminate(); });
    Async::spawn(QStringLiteral("launch"), [&delegate]() { return delegate.applicationDidFinishLaunching(); });

    const int status = QApplication::exec();
    FileLogger::shared().log(QStringLiteral("🔵 [App] Zembra quit"));
    return status;
}
