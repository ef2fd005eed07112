/*
 * Sends an indicator panel's window-manager hints straight through Xlib, for the things Qt's
 * window flags cannot express. display() returns the X connection only under the xcb platform.
 * apply() then sets the panel on every desktop, both as a property and as a client message. It
 * adds the skip-taskbar, skip-pager, sticky and above states through sendStateMessage, and, when
 * the Shape extension exists, limits pointer input to the given region.
 */
#include "indicator/X11PanelHints.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace {

Display *display()
{
    // Under any other platform there is no Xlib display, and every caller treats null as "do
    // nothing".
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The EWMH way to change a mapped window's state: a client message to the root.
void sendStateMessage(Display *dpy, Window window, const char *first, const char *second)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    // With two atoms in one message, both states are added in a single request.
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, first, False));
    event.xclient.data.l[2] = second ? static_cast<long>(XInternAtom(dpy, second, False)) : 0;
    event.xclient.data.l[3] = 1; // from a normal application
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace

namespace X11PanelHints {

void apply(QWidget *panel, const QRegion &inputRegion)
{
    Display *dpy = display();
    if (!dpy || !panel)
        return;
    // winId() also gives the panel a native window if it has none yet.
    const Window window = static_cast<Window>(panel->winId());

    // Every desktop: 0xFFFFFFFF, as a property for the manager that reads it at
    // map time and as a message for the one that wants a request.
    const long allDesktops = 0xFFFFFFFF;
    const Atom desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    XChangeProperty(dpy, window, desktop, XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = desktop;
    event.xclient.format = 32;
    event.xclient.data.l[0] = allDesktops;
    // The second field is the source indication; 1 marks the request as coming from a normal
    // application, as in sendStateMessage.
    event.xclient.data.l[1] = 1;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);

    sendStateMessage(dpy, window, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
    sendStateMessage(dpy, window, "_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE");

    int eventBase = 0, errorBase = 0;
    if (XShapeQueryExtension(dpy, &eventBase, &errorBase)) {
        // X works in device pixels, so the logical region is scaled. At ratio 2, a rect (10, 5,
        // 100, 40) becomes (20, 10, 200, 80), with fractions cut off by the casts.
        const double ratio = panel->devicePixelRatioF();
        std::vector<XRectangle> rectangles;
        for (const QRect &rect : inputRegion) {
            rectangles.push_back(XRectangle { static_cast<short>(rect.x() * ratio),
                static_cast<short>(rect.y() * ratio), static_cast<unsigned short>(rect.width() * ratio),
                static_cast<unsigned short>(rect.height() * ratio) });
        }
        // ShapeSet replaces the whole input shape. An empty region sends zero rectangles, which
        // leaves the window with no input area, so the pointer passes through everywhere.
        XShapeCombineRectangles(
            dpy, window, ShapeInput, 0, 0, rectangles.data(), static_cast<int>(rectangles.size()), ShapeSet, Unsorted);
    }
    // XFlush pushes the queued requests to the server now, instead of leaving them until a later
    // Xlib call.
    XFlush(dpy);
}

} // namespace X11PanelHints
