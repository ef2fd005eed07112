/*
 * Registers global hot keys as passive key grabs on the root window of a private X connection.
 * registerHotKey maps the virtual key to an X keycode, translates the modifiers and grabs each
 * binding with every Caps Lock and Num Lock combination, so those locks do not hide it; m_grabs
 * maps ids to grabs. A socket notifier calls readEvents, which drops auto-repeats and repeated
 * presses through m_held and calls the press handler with the id of the grab whose keycode and
 * modifiers match.
 */
#include "platform/linux/X11HotKeyRegistrar.h"

#include "platform/linux/PhysicalKeyMap.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>

namespace {

// Maps the registrar's modifier bits to X masks: option becomes Mod1 and command becomes Mod4,
// where Alt and Super usually sit.
unsigned int xModifiersFor(quint32 carbonModifiers)
{
    unsigned int mask = 0;
    if (carbonModifiers & HotKeyRegistrar::controlMask)
        mask |= ControlMask;
    if (carbonModifiers & HotKeyRegistrar::optionMask)
        mask |= Mod1Mask;
    if (carbonModifiers & HotKeyRegistrar::shiftMask)
        mask |= ShiftMask;
    if (carbonModifiers & HotKeyRegistrar::commandMask)
        mask |= Mod4Mask;
    return mask;
}

// Finds the modifier bit that Num Lock is mapped to by scanning the eight rows of the server's
// modifier map. Mod2 is assumed when the map is missing or Num Lock is on no row. Example: Num
// Lock found in row 4 gives 1 << 4, which is Mod2Mask.
unsigned int numLockMaskOf(Display *display)
{
    unsigned int mask = 0;
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return Mod2Mask;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (numLock != 0 && map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                mask = 1U << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

} // namespace

X11HotKeyRegistrar::X11HotKeyRegistrar(QObject *parent)
    : QObject(parent)
{
    if (!m_connection.isOpen())
        return;
    Display *display = m_connection.display();
    m_numLockMask = numLockMaskOf(display);
    // Held keys then repeat as presses alone, so a repeat is told from a new press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeyRegistrar::readEvents);
}

X11HotKeyRegistrar::~X11HotKeyRegistrar()
{
    for (const auto &[id, grab] : m_grabs)
        grabVariants(grab, false);
}

int X11HotKeyRegistrar::installPressHandler(PressHandler handler)
{
    if (!m_connection.isOpen())
        return statusNoDisplay;
    m_handler = std::move(handler);
    return 0;
}

void X11HotKeyRegistrar::removePressHandler()
{
    m_handler = nullptr;
}

bool X11HotKeyRegistrar::grabVariants(const Grab &grab, bool acquire)
{
    Display *display = m_connection.display();
    // A passive grab matches only the exact modifier state, so each binding is grabbed four times:
    // alone, with Caps Lock, with Num Lock and with both.
    const std::array<unsigned int, 4> extras { 0U, static_cast<unsigned int>(LockMask), m_numLockMask,
        LockMask | m_numLockMask };
    const int error = m_connection.checked([&]() {
        for (unsigned int extra : extras) {
            if (acquire)
                XGrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | extra, DefaultRootWindow(display),
                    False, GrabModeAsync, GrabModeAsync);
            else
                XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | extra, DefaultRootWindow(display));
        }
    });
    // XSync can pull pending events into Xlib's queue, where the socket notifier does not see
    // them; a queued readEvents drains them on the next loop turn.
    QMetaObject::invokeMethod(this, &X11HotKeyRegistrar::readEvents, Qt::QueuedConnection);
    return error == 0;
}

int X11HotKeyRegistrar::registerHotKey(quint32 id, quint32 keyCode, quint32 modifiers)
{
    if (!m_connection.isOpen())
        return statusNoDisplay;
    // Registering an id again replaces its old grab.
    unregisterHotKey(id);
    const auto keycode = PhysicalKeyMap::xKeycodeForVirtualKey(keyCode);
    if (!keycode)
        return statusUnknownKey;
    const Grab grab { *keycode, xModifiersFor(modifiers) };
    // The server does not refuse a second grab by the same client.
    for (const auto &[otherId, other] : m_grabs) {
        if (other.keycode == grab.keycode && other.modifiers == grab.modifiers)
            return statusRefused;
    }
    if (!grabVariants(grab, true)) {
        // Some variants may have been taken before the refusal.
        grabVariants(grab, false);
        return statusRefused;
    }
    m_grabs[id] = grab;
    return 0;
}

void X11HotKeyRegistrar::unregisterHotKey(quint32 id)
{
    const auto found = m_grabs.find(id);
    if (found == m_grabs.end())
        return;
    const Grab grab = found->second;
    m_grabs.erase(found);
    grabVariants(grab, false);
    // Clears the held state, so a later registration of the same key fires on its next press.
    m_held.erase(grab.keycode);
}

void X11HotKeyRegistrar::readEvents()
{
    Display *display = m_connection.display();
    if (!display)
        return;
    const unsigned int ignored = LockMask | m_numLockMask;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyRelease) {
            // Without detectable auto-repeat a repeat is a release and a press
            // with the same time stamp.
            if (XPending(display) > 0) {
                XEvent next;
                XPeekEvent(display, &next);
                if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode
                    && next.xkey.time == event.xkey.time) {
                    XNextEvent(display, &next);
                    continue;
                }
            }
            m_held.erase(event.xkey.keycode);
            continue;
        }
        if (event.type != KeyPress)
            continue;
        // A second press with no release in between comes from a key that is still held; only the
        // first press fires.
        if (!m_held.insert(event.xkey.keycode).second)
            continue;
        // Caps Lock and Num Lock are masked off, so the state compares with the modifiers the grab
        // was made with.
        const unsigned int state = event.xkey.state & ~ignored;
        for (const auto &[id, grab] : m_grabs) {
            if (grab.keycode == event.xkey.keycode && grab.modifiers == state) {
                if (m_handler)
                    m_handler(id);
                break;
            }
        }
    }
}
