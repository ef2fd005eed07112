#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

// Zembra's own icon: the About window, the tray and every window of the program
// show it. The desktop finds the same drawing installed in the hicolor theme
// under `themeName()`.
class AppIcon final
{
public:
    // The pixel sizes drawn as PNGs; the smallest three come from a simpler
    // drawing that stays readable in a panel.
    static QList<int> sizes();
    // The icon name of the installed theme icon and of the desktop entry.
    static QString themeName();
    // Every drawn size, for windows and the tray (Qt picks the nearest one).
    static QIcon icon();
    // The full drawing at `size` logical pixels, sharp at `devicePixelRatio`;
    // null when the drawing cannot be loaded.
    static QPixmap pixmap(int size, double devicePixelRatio = 1.0);

    AppIcon() = delete;
};
