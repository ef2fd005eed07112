#pragma once

#include <cstdint>

// The bits of Xlib TrayHost needs, kept apart: Xlib's macros clash with Qt.
namespace TrayHostX11 {

bool systemTrayOwned();
// Whether `window`'s parent is a window other than the root.
bool hasNonRootParent(std::uint64_t window);
void movePointer(int x, int y);
void click(int x, int y, unsigned int button);
// The window's rectangle in root coordinates; all zero unless it is viewable.
struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Rect rootGeometry(std::uint64_t window);

} // namespace TrayHostX11
