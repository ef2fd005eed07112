// Xlib's macros (None, Bool, Status, KeyPress) clash with Qt: kept apart.
#include "support/SharedSessionReset.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};

QString keyName(Display *display, int keycode)
{
    const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    const char *name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr;
    return name ? QString::fromLatin1(name) : QStringLiteral("keycode %1").arg(keycode);
}

} // namespace

namespace SessionKeyboard {

QStringList reset()
{
    QStringList changed;
    // DisplayCloser closes the display on every return; with no X display, nothing is changed or
    // reported.
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return changed;
    Display *dpy = display.get();

    // XQueryKeymap fills 32 bytes with one bit per keycode, so keycode 13 is bit 5 of byte 1. X
    // keycodes start at 8.
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (keys[keycode / 8] & (1 << (keycode % 8))) {
            changed.append(keyName(dpy, keycode) + QStringLiteral(" held"));
            // An XTest release lifts a key left held by an earlier test. It is reported by the
            // keysym of its unshifted level.
            XTestFakeKeyEvent(dpy, static_cast<unsigned>(keycode), False, CurrentTime);
        }
    }

    XkbStateRec state {};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) {
        // Num Lock's modifier bit depends on the keymap. It is zero when no modifier carries Num
        // Lock, and then Num Lock is left alone.
        const unsigned numLock = XkbKeysymToModifiers(dpy, XK_Num_Lock);
        unsigned unlock = 0;
        if (state.locked_mods & LockMask) {
            unlock |= LockMask;
            changed.append(QStringLiteral("Caps Lock on"));
        }
        if (numLock && (state.locked_mods & numLock)) {
            unlock |= numLock;
            changed.append(QStringLiteral("Num Lock on"));
        }
        // Only the locks found on are named in the mask; passing values of 0 unlocks exactly
        // those.
        if (unlock)
            XkbLockModifiers(dpy, XkbUseCoreKbd, unlock, 0);
    }
    // XSync makes the server apply the fake releases and the unlock before the list is returned.
    XSync(dpy, False);
    return changed;
}

} // namespace SessionKeyboard
