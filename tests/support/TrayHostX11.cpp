/*
 * Thin Xlib helpers, each opening its own connection to the default display, doing one query or
 * faked input, and closing it when the pointer goes out of scope, so no state is shared between
 * calls. Tray ownership is read from the default screen's system tray selection, embedding from
 * the window tree, and position from attributes translated to root coordinates.
 */
#include "support/TrayHostX11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <string>

namespace {

// Lets every return path close the connection.
struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Null when no display can be opened; callers then return false, zeros or nothing.
DisplayPtr openDisplay()
{
    return DisplayPtr(XOpenDisplay(nullptr));
}

} // namespace

namespace TrayHostX11 {

bool systemTrayOwned()
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return false;
    // Screen 0 gives "_NET_SYSTEM_TRAY_S0"; an owner of None (0) means no tray runs.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display.get()));
    const Atom selection = XInternAtom(display.get(), name.c_str(), False);
    return XGetSelectionOwner(display.get(), selection) != 0;
}

bool hasNonRootParent(std::uint64_t window)
{
    const DisplayPtr display = openDisplay();
    if (!display || window == 0)
        return false;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display.get(), static_cast<Window>(window), &root, &parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    // A window still at top level has the root as its parent.
    return parent != 0 && parent != root;
}

Rect rootGeometry(std::uint64_t window)
{
    const DisplayPtr display = openDisplay();
    if (!display || window == 0)
        return {};
    XWindowAttributes attributes;
    // An unmapped window would let a click fall through to the tray.
    if (!XGetWindowAttributes(display.get(), static_cast<Window>(window), &attributes)
        || attributes.map_state != IsViewable)
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    // Maps the window's origin to root coordinates, through any tray window it sits in.
    if (!XTranslateCoordinates(display.get(), static_cast<Window>(window), attributes.root, 0, 0, &x, &y, &child))
        return {};
    return { x, y, attributes.width, attributes.height };
}

void movePointer(int x, int y)
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return;
    XTestFakeMotionEvent(display.get(), -1, x, y, CurrentTime);
    // Makes the server handle the motion before the connection closes.
    XSync(display.get(), False);
}

void click(int x, int y, unsigned int button)
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return;
    // Repeating the motion puts the press and release at x,y even if the pointer moved since.
    XTestFakeMotionEvent(display.get(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(display.get(), button, False, CurrentTime);
    XSync(display.get(), False);
}

} // namespace TrayHostX11
