#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

// What the indicator screenshots share: the picture over a neutral desktop, the
// checks that something was really drawn, and where the pictures go.
namespace ScreenshotInk {

// The screenshot folder under the build folder, created when missing.
QString folder();
// The picture over a neutral desktop, so translucent glows and shadows show.
QImage onBackdrop(const QPixmap &grab);
// Pixels clearly darker than a card's surface: drawn text and dark icons.
int inkPixels(const QImage &image);
// Pixels of a strong colour (red, orange, blue, …): bars, rings, dots, outlines.
int tintedPixels(const QImage &image);
// Saves `image` as `<folder>/<name>.png`; false when it could not be written.
bool save(const QImage &image, const QString &name);

} // namespace ScreenshotInk
