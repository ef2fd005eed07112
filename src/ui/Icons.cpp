/*
 * Serves the one-colour SVG icons from the compiled-in ":/icons" folder. Names map to files as
 * ":/icons/<name>.svg". pixmap() renders a file and recolours its shape, and paint() centres such
 * a pixmap in a rectangle. Each lookup first makes sure the resources are registered.
 */
#include "ui/Icons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Outside any namespace: the macro declares the resource initialiser by its global name.
static void initResources()
{
    // Q_INIT_RESOURCE runs once, on the first call.
    static const bool done = [] {
        Q_INIT_RESOURCE(zembra);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QString pathOf(const QString &name)
{
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

} // namespace

bool Icons::has(const QString &name)
{
    initResources();
    // A name with a slash is refused, so only files directly in the icons folder count.
    return !name.contains(QLatin1Char('/')) && QFile::exists(pathOf(name));
}

QStringList Icons::names()
{
    initResources();
    QStringList result;
    for (const QString &file : QDir(QStringLiteral(":/icons")).entryList({ QStringLiteral("*.svg") }, QDir::Files))
        result.append(file.chopped(4));
    return result;
}

QPixmap Icons::pixmap(const QString &name, double size, const QColor &colour, double devicePixelRatio)
{
    if (!has(name) || size <= 0)
        return {};
    // For example, size 12 at ratio 2 gives a 24-pixel square; at least one pixel is kept.
    const int pixels = qMax(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(pathOf(name));
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // Keep the drawn shape, replace its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps each pixel's coverage from the SVG and takes its colour from the fill, so
        // antialiased edges keep their softness.
        painter.fillRect(image.rect(), colour);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void Icons::paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &colour)
{
    // The icon is a square of the rectangle's shorter side.
    const double side = qMin(rect.width(), rect.height());
    // Rendered at twice the device ratio and scaled down with smoothing. For example, at ratio 1 a
    // 16-unit icon becomes a 32-pixel image.
    const double ratio = qMax(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0) * 2.0;
    const QPixmap image = pixmap(name, side, colour, ratio);
    // An unknown name, or a side of zero or less, yields a null pixmap, so nothing is drawn.
    if (image.isNull())
        return;
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, image, QRectF(image.rect()));
    painter.restore();
}
