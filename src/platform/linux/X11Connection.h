#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

struct _XDisplay;

// A private Xlib connection to $DISPLAY, closed with its owner. Each X11 service
// opens its own, so Qt's event handling never sees (or eats) our events, and the
// services work whatever Qt platform plugin runs.
class X11Connection final
{
public:
    // Opens `displayName`, or the display named by $DISPLAY when it is empty;
    // isOpen() is false when there is none.
    explicit X11Connection(const QByteArray &displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    _XDisplay *display() const { return m_display; }

    // Runs `request` and waits for the server: returns the X error code it
    // caused, 0 for none. Xlib reports errors only through one process-wide
    // handler, so the handler in place is swapped for the call. Main thread only.
    int checked(const std::function<void()> &request) const;

private:
    _XDisplay *m_display = nullptr;
};
