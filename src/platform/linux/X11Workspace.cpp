/*
 * Answers which application is frontmost and which are running by reading EWMH properties of the
 * root and client windows over a private X connection, and opens links with external programs.
 * frontmostApplication and runningApplications run their reads inside X11Connection::checked, so a
 * window that vanishes mid-read yields an error code instead of reaching Xlib's default handler.
 * openURL sends sound-settings links to a mixer or settings program and web, file and mail links
 * to xdg-open, and starts the first tool found.
 */
#include "platform/linux/X11Workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace {

struct Tool
{
    QString program;
    QStringList arguments;
};

const QLatin1String settingsScheme("x-apple.systempreferences:");

// The sound pane's input tab and the microphone's privacy pane both come down
// to the input devices here. The accessibility pane has no counterpart: what
// it grants is the X server's XTEST extension, which no settings program adds.
bool isSoundSettingsLink(const QString &url)
{
    // Matches settings-scheme links that name the microphone privacy pane or start with the sound
    // pane's identifier; other settings links have no counterpart here.
    return url.startsWith(settingsScheme)
        && (url.contains(QLatin1String("Privacy_Microphone"))
            || url.startsWith(QLatin1String("x-apple.systempreferences:com.apple.preference.sound")));
}

// Reads up to 4096 items of a window property of the given type. A missing property, a failed read
// or a format other than 32 gives an empty list. Xlib hands out 32-bit items as C longs, which is
// why the elements are unsigned long.
std::vector<unsigned long> windowProperty(Display *display, Window window, const char *name, Atom type)
{
    std::vector<unsigned long> values;
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(
            display, window, property, 0, 4096, False, type, &actualType, &format, &count, &remaining, &data)
            == Success
        && data) {
        if (format == 32) {
            const auto *longs = reinterpret_cast<const unsigned long *>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

bool hasWindowManager(Display *display)
{
    // EWMH window managers set _NET_SUPPORTING_WM_CHECK on the root window; when it is absent, no
    // compliant window manager is assumed.
    return !windowProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

// The top-level client that holds `window`: the first ancestor with WM_CLASS.
Window clientOf(Display *display, Window window)
{
    Window current = window;
    // The walk stops at the root or at window 0 with no client found, and a failed XQueryTree also
    // ends it with 0.
    while (current != 0 && current != DefaultRootWindow(display)) {
        XClassHint hint {};
        if (XGetClassHint(display, current, &hint)) {
            XFree(hint.res_name);
            XFree(hint.res_class);
            return current;
        }
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &childCount))
            return 0;
        if (children)
            XFree(children);
        current = parent;
    }
    return 0;
}

} // namespace

X11Workspace::X11Workspace(Launcher launcher, const QByteArray &displayName)
    : m_connection(displayName)
    , m_launcher(std::move(launcher))
{
    // Without a launcher, programs start detached through QProcess.
    if (!m_launcher) {
        m_launcher = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
}

unsigned long X11Workspace::activeWindow() const
{
    Display *display = m_connection.display();
    if (hasWindowManager(display)) {
        const auto active = windowProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.empty() ? 0 : active.front();
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot and None (0) name no window, so there is no frontmost application.
    if (focus == PointerRoot || focus == 0)
        return 0;
    return clientOf(display, focus);
}

std::optional<Workspace::Application> X11Workspace::applicationOf(unsigned long window) const
{
    Display *display = m_connection.display();
    // A window without WM_CLASS yields no application even when it has a pid.
    const auto pid = windowProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
    XClassHint hint {};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    const QString className = QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);

    Application app;
    app.application.windowId = window;
    app.application.processIdentifier = pid.empty() ? -1 : static_cast<qint64>(pid.front());
    app.application.localizedName = className;
    // This process is given its own identifier (the desktop file name or the application name)
    // rather than its WM_CLASS.
    app.application.bundleIdentifier
        = app.application.processIdentifier == QCoreApplication::applicationPid() ? ownBundleIdentifier() : className;

    const auto types = windowProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    // With a _NET_WM_WINDOW_TYPE list, a window is regular only when it lists the normal or dialog
    // type; without the list, isRegular is left as it was.
    if (!types.empty()) {
        const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        app.isRegular = false;
        for (unsigned long type : types) {
            if (type == normal || type == dialog)
                app.isRegular = true;
        }
    }
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    if (!m_connection.isOpen())
        return std::nullopt;
    std::optional<RunningApplication> result;
    // A window can close between being listed and being read: its error must
    // not reach Xlib's default handler, which ends the process.
    m_connection.checked([&]() {
        const unsigned long window = activeWindow();
        if (window == 0)
            return;
        if (const auto app = applicationOf(window))
            result = app->application;
    });
    return result;
}

QList<Workspace::Application> X11Workspace::runningApplications() const
{
    QList<Application> result;
    if (!m_connection.isOpen())
        return result;
    m_connection.checked([&]() { result = listApplications(); });
    return result;
}

QList<Workspace::Application> X11Workspace::listApplications() const
{
    QList<Application> result;
    Display *display = m_connection.display();
    const unsigned long active = activeWindow();
    std::vector<unsigned long> windows
        = windowProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
    // When there is no client list, a found focus window still yields one entry.
    if (windows.empty() && active != 0)
        windows.push_back(active);
    for (unsigned long window : windows) {
        auto app = applicationOf(window);
        if (!app)
            continue;
        app->isActive = window == active;
        // One entry per process; a later window of the same process can only make it active.
        bool merged = false;
        for (Application &known : result) {
            // Windows without a known pid (-1) are never merged, so each one becomes its own
            // entry. Example: windows A and B of pid 42, with B active, give one entry that has
            // B's window id and isActive true.
            if (app->application.processIdentifier >= 0
                && known.application.processIdentifier == app->application.processIdentifier) {
                known.isActive = known.isActive || app->isActive;
                known.isRegular = known.isRegular || app->isRegular;
                if (app->isActive)
                    known.application.windowId = window;
                merged = true;
                break;
            }
        }
        if (!merged)
            result.append(*app);
    }
    return result;
}

QString X11Workspace::ownBundleIdentifier() const
{
    const QString desktopName = QGuiApplication::desktopFileName();
    return desktopName.isEmpty() ? QCoreApplication::applicationName() : desktopName;
}

bool X11Workspace::openURL(const QString &url)
{
    QList<Tool> tools;
    if (isSoundSettingsLink(url)) {
        tools = { { QStringLiteral("pavucontrol"), { QStringLiteral("--tab=4") } },
            { QStringLiteral("gnome-control-center"), { QStringLiteral("sound") } } };
    } else if (!url.startsWith(settingsScheme)) {
        const QUrl parsed(url);
        const QString scheme = parsed.scheme();
        if (parsed.isValid()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file")
                || scheme == QLatin1String("mailto")))
            tools = { { QStringLiteral("xdg-open"), { parsed.toString(QUrl::FullyEncoded) } } };
    }
    // Tools are tried in order, pavucontrol first. A tool counts only when it is found on PATH and
    // the launcher reports that it started.
    for (const Tool &tool : tools) {
        const QString path = QStandardPaths::findExecutable(tool.program);
        if (!path.isEmpty() && m_launcher(path, tool.arguments))
            return true;
    }
    return false;
}

QString X11Workspace::settingsToolAdvice(const QString &url) const
{
    // Advice is given only for sound-settings links, the only ones with a tool to suggest; every
    // other link gets an empty string.
    if (!isSoundSettingsLink(url))
        return {};
    return QStringLiteral(
        "No sound settings program found. Open your desktop's sound settings, or install pavucontrol.");
}
