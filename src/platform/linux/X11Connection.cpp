/*
 * Owns one Xlib display connection and traps the X errors that a request causes, by syncing around
 * it under a temporary handler that records the last error code.
 */
#include "platform/linux/X11Connection.h"

#include <X11/Xlib.h>

namespace {

int g_lastError = 0;

int recordError(Display *, XErrorEvent *event)
{
    g_lastError = event->error_code;
    return 0;
}

} // namespace

X11Connection::X11Connection(const QByteArray &displayName)
    : m_display(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData()))
{
}

X11Connection::~X11Connection()
{
    if (m_display)
        XCloseDisplay(m_display);
}

int X11Connection::checked(const std::function<void()> &request) const
{
    if (!m_display)
        return BadImplementation;
    // Flushes earlier requests so that their errors are not charged to this one.
    XSync(m_display, False);
    g_lastError = 0;
    const auto previous = XSetErrorHandler(recordError);
    request();
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return g_lastError;
}
