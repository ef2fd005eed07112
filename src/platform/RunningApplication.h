#pragma once

#include <QString>
#include <QtGlobal>

// A desktop application as the window system shows it: the owner of a top-level
// window. On X11 the identifier is the WM_CLASS class (a reverse-DNS id when the
// toolkit sets one) and the window is the client window that had the focus.
struct RunningApplication
{
    qint64 processIdentifier = -1;
    QString localizedName;
    QString bundleIdentifier;
    quint64 windowId = 0;

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};
