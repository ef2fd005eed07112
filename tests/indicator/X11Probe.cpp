/*
 * Queries the X server and the window manager through the same X connection that Qt uses. It reads
 * EWMH root and window properties, a window's map state and its input shape. It can also fake
 * pointer motion and clicks through XTest, and wait for the window manager to catch up by asking
 * it a question about a throwaway window. Every reader returns 0, empty or false when Qt is not
 * running on X11, because `display()` is then null.
 */
#include "X11Probe.h"

#include "support/TestEnvironment.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace {

// Null when the Qt application is not on the xcb platform, because it then has no X11 native
// interface.
Display *display()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Reads at most 64 items of a 32-bit-format property. Xlib hands format-32 data back as an array
// of `long`, so casting the buffer to `unsigned long` matches it. An absent display, a failed
// call, a missing property or any other format gives an empty vector. The buffer is freed whenever
// Xlib returned one.
std::vector<unsigned long> windowProperty(Window window, const char *name, Atom type)
{
    Display *dpy = display();
    std::vector<unsigned long> values;
    if (!dpy)
        return values;
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 64, False, type, &actualType, &actualFormat,
            &count, &remaining, &data)
            == Success
        && data && actualFormat == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

} // namespace

namespace X11Probe {

// Reads `_NET_ACTIVE_WINDOW` from the root window; 0 when it is absent or unreadable.
std::uint64_t activeWindow()
{
    Display *dpy = display();
    if (!dpy)
        return 0;
    const auto values = windowProperty(DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return values.empty() ? 0 : values.front();
}

// Without a display, `windowProperty` returns nothing, so the loop never reaches `XGetAtomName`.
QStringList netWmState(std::uint64_t window)
{
    Display *dpy = display();
    QStringList names;
    for (unsigned long atom : windowProperty(window, "_NET_WM_STATE", XA_ATOM)) {
        char *name = XGetAtomName(dpy, atom);
        names << QString::fromLatin1(name);
        XFree(name);
    }
    return names;
}

std::optional<std::uint32_t> netWmDesktop(std::uint64_t window)
{
    const auto values = windowProperty(window, "_NET_WM_DESKTOP", XA_CARDINAL);
    if (values.empty())
        return std::nullopt;
    return static_cast<std::uint32_t>(values.front());
}

// `dpy` is checked first, so the attributes are fetched only with a live connection. The result is
// true only for a window whose map state is `IsViewable`.
bool isViewable(std::uint64_t window)
{
    Display *dpy = display();
    XWindowAttributes attributes {};
    return dpy && XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable;
}

// The rectangles of the window's input shape, relative to the window, in Xlib's order. Xlib's
// array is freed after copying.
std::vector<QRect> inputShape(std::uint64_t window)
{
    Display *dpy = display();
    std::vector<QRect> result;
    int count = 0, ordering = 0;
    XRectangle *rectangles = XShapeGetRectangles(dpy, window, ShapeInput, &count, &ordering);
    for (int i = 0; i < count; ++i)
        result.emplace_back(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    if (rectangles)
        XFree(rectangles);
    return result;
}

bool roundTripToWindowManager(std::chrono::milliseconds timeout)
{
    Display *dpy = display();
    if (!dpy)
        return false;
    const Window root = DefaultRootWindow(dpy);
    // Never mapped: the window manager answers for it without managing it.
    XSetWindowAttributes attributes {};
    // A 1×1 input-only child of the root.
    const Window probe = XCreateWindow(dpy, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &attributes);
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // EWMH client messages go to the root window with the substructure masks, so that the window
    // manager receives them.
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(dpy);
    // The answer is the `_NET_FRAME_EXTENTS` property appearing on the probe window. The window is
    // destroyed whether or not it came in time.
    const bool answered
        = waitUntil([probe] { return !windowProperty(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); }, timeout);
    XDestroyWindow(dpy, probe);
    XFlush(dpy);
    return answered;
}

void movePointer(QPoint position)
{
    Display *dpy = display();
    // Screen -1 lets XTest move the pointer on the screen it is currently on.
    XTestFakeMotionEvent(dpy, -1, position.x(), position.y(), CurrentTime);
    XFlush(dpy);
}

void clickLeft()
{
    Display *dpy = display();
    // Presses and releases button 1 at the pointer's current position, then flushes so the server
    // gets both at once.
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
}

} // namespace X11Probe
