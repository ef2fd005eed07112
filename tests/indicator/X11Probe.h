#pragma once

#include <QRect>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// Reads what the window manager and the X server say about windows, over the
// test's own X connection (Xlib stays in its .cpp: its macros clash with Qt).
namespace X11Probe {

std::uint64_t activeWindow();
// Atom names of a window's _NET_WM_STATE.
QStringList netWmState(std::uint64_t window);
std::optional<std::uint32_t> netWmDesktop(std::uint64_t window);
bool isViewable(std::uint64_t window);
std::vector<QRect> inputShape(std::uint64_t window);
// Asks the window manager for the frame extents of a window of our own and
// waits for the answer: it takes its requests in order, so by then it has
// handled every event it was sent before. False when no answer came.
bool roundTripToWindowManager(std::chrono::milliseconds timeout);
// Moves the pointer to a root position and clicks the left button there (XTest).
void movePointer(QPoint position);
void clickLeft();

} // namespace X11Probe
