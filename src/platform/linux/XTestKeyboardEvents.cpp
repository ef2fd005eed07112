#include "platform/linux/XTestKeyboardEvents.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

XTestKeyboardEvents::XTestKeyboardEvents()
{
    if (!m_connection.isOpen())
        return;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_hasXTest = XTestQueryExtension(m_connection.display(), &eventBase, &errorBase, &major, &minor);
}

XTestKeyboardEvents::~XTestKeyboardEvents()
{
    if (!m_chordDown)
        return;
    postPasteKeyUp();
    XSync(m_connection.display(), False);
}

bool XTestKeyboardEvents::canPost() const
{
    return m_connection.isOpen() && m_hasXTest;
}

void XTestKeyboardEvents::releaseHeldKeys()
{
    Display *display = m_connection.display();
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return;
    const auto isLockKey = [map](int code) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[LockMapIndex * map->max_keypermod + i] == code)
                return true;
        }
        return false;
    };
    // Held modifiers would turn the chord into another shortcut. A held
    // non-modifier matters too: while the key of a hot key is down, its grab
    // holds the whole keyboard and the chord would reach the grabbing client
    // instead of the focused window; releasing the key ends that grab.
    for (int code = 8; code < 256; ++code) {
        // Lock keys (Caps) are toggles: releasing them changes nothing.
        if (!(keys[code / 8] & (1 << (code % 8))) || isLockKey(code))
            continue;
        XTestFakeKeyEvent(display, static_cast<unsigned int>(code), False, CurrentTime);
    }
    XFreeModifiermap(map);
}

std::optional<std::pair<unsigned char, unsigned char>> XTestKeyboardEvents::pasteKeycodes() const
{
    if (!canPost())
        return std::nullopt;
    // By symbol, not position: applications match Ctrl+V by the symbol the layout gives.
    const KeyCode control = XKeysymToKeycode(m_connection.display(), XK_Control_L);
    const KeyCode v = XKeysymToKeycode(m_connection.display(), XK_v);
    if (control == 0 || v == 0)
        return std::nullopt;
    return std::make_pair(control, v);
}

bool XTestKeyboardEvents::postPasteKeyDown()
{
    const auto keys = pasteKeycodes();
    if (!keys)
        return false;
    const auto [control, v] = *keys;
    Display *display = m_connection.display();
    releaseHeldKeys();
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XFlush(display);
    m_chordDown = true;
    return true;
}

bool XTestKeyboardEvents::postPasteKeyUp()
{
    const auto keys = pasteKeycodes();
    if (!keys)
        return false;
    const auto [control, v] = *keys;
    Display *display = m_connection.display();
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    m_chordDown = false;
    return true;
}
