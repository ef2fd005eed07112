/*
 * Helpers for the screenshot tests. A grab is painted 20 px in from each edge of a backdrop 40 px
 * larger, so glows show. Pixels are counted by grey level or by saturation and brightness to prove
 * something was drawn. Pictures are saved as PNG in a folder fixed at build time.
 */
#include "ScreenshotInk.h"

#include <QColor>
#include <QDir>
#include <QPainter>

namespace ScreenshotInk {

QString folder()
{
    const QString path = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(path);
    return path;
}

QImage onBackdrop(const QPixmap &grab)
{
    QImage image(grab.size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xd8, 0xdc, 0xe2));
    QPainter painter(&image);
    painter.drawPixmap(20, 20, grab);
    return image;
}

int inkPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 90)
                ++count;
    return count;
}

int tintedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = QColor::fromRgb(image.pixel(x, y));
            // Saturation above 150 and value above 120 of 255: strong colour, not dark.
            if (colour.hsvSaturation() > 150 && colour.value() > 120)
                ++count;
        }
    return count;
}

bool save(const QImage &image, const QString &name)
{
    return image.save(folder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace ScreenshotInk
