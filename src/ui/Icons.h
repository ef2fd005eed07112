#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The project's own icons, keyed by the symbol names the views use
// ("mic.fill", "checkmark.circle.fill", …). Each is a one-colour SVG drawn in
// black and tinted when painted.
class Icons final
{
public:
    static bool has(const QString &name);
    static QStringList names();
    // Paints the icon tinted with `colour`, fitted into `rect` (aspect kept, centred).
    // An unknown name paints nothing.
    static void paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &colour);
    // The icon as a tinted pixmap of `size` logical pixels at `devicePixelRatio`.
    static QPixmap pixmap(const QString &name, double size, const QColor &colour, double devicePixelRatio = 1.0);

    Icons() = delete;
};
