/*
 * Supplies the program icon from compiled-in resources. icon() gathers the PNGs drawn at fixed
 * sizes into one QIcon, and pixmap() renders the SVG at any size and pixel density. Both first
 * make sure the resource file is registered.
 */
#include "ui/AppIcon.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Outside any namespace: the macro declares the resource initialiser by its global name.
static void initAppIconResources()
{
    // Registers the resources on the first call only; later calls find the static already set.
    static const bool done = [] {
        Q_INIT_RESOURCE(zembra);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QString pngPath(int size)
{
    return QStringLiteral(":/appicon/png/%1-%2.png").arg(AppIcon::themeName()).arg(size);
}

} // namespace

QList<int> AppIcon::sizes()
{
    return { 16, 22, 24, 32, 48, 64, 128, 256 };
}

QString AppIcon::themeName()
{
    return QStringLiteral("dev.elbrusk.zembra");
}

QIcon AppIcon::icon()
{
    initAppIconResources();
    QIcon result;
    // Sizes with no PNG in the resources are skipped; if none exist the result is a null icon.
    for (int size : sizes()) {
        if (QFile::exists(pngPath(size)))
            result.addFile(pngPath(size), QSize(size, size));
    }
    return result;
}

QPixmap AppIcon::pixmap(int size, double devicePixelRatio)
{
    initAppIconResources();
    // The negated comparison also rejects a NaN ratio, not only zero and negative values.
    if (size <= 0 || !(devicePixelRatio > 0))
        return {};
    QSvgRenderer renderer(QStringLiteral(":/appicon/%1.svg").arg(themeName()));
    if (!renderer.isValid())
        return {};
    // Rounded up so the drawing is not cut short. For example, size 15 at ratio 1.25 gives 18.75,
    // so 19 pixels.
    const int pixels = qMax(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    QPixmap result = QPixmap::fromImage(image);
    // Setting the ratio makes the pixmap measure `size` logical pixels when painted.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}
