#pragma once

#include <QRegion>

class QWidget;

// What Qt's window flags do not say to an X11 window manager about a floating
// indicator panel: show it on every desktop, keep it out of the taskbar and the
// pager, and let the pointer reach it only where something is drawn. Does
// nothing on another windowing platform (offscreen tests, Wayland).
namespace X11PanelHints {

// Call after the panel is shown (the window exists and is mapped).
void apply(QWidget *panel, const QRegion &inputRegion);

} // namespace X11PanelHints
