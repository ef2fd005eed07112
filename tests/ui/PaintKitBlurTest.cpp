#include "ui/PaintKit.h"

#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A box pass by its definition: each pixel becomes the mean (rounded down) of
// the pixels within `radius` along the line, the ones beyond the edge counted
// as transparent.
QImage boxPass(const QImage &source, int radius, bool horizontal)
{
    QImage result = source.copy();
    const int window = 2 * radius + 1;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            int a = 0, r = 0, g = 0, b = 0;
            for (int d = -radius; d <= radius; ++d) {
                const int sx = horizontal ? x + d : x;
                const int sy = horizontal ? y : y + d;
                if (sx < 0 || sy < 0 || sx >= source.width() || sy >= source.height())
                    continue;
                const QRgb p = source.pixel(sx, sy);
                a += qAlpha(p);
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
            result.setPixel(x, y, qRgba(r / window, g / window, b / window, a / window));
        }
    }
    return result;
}

} // namespace

// The glow blur runs on every animation frame, so it is written for speed;
// its pixels must still be exactly three box passes of the radius it derives.
TEST(PaintKitBlurTest, MatchesThreeBoxPassesByTheirDefinition)
{
    QRandomGenerator random(7);
    for (const double radius : { 2.0, 5.0, 9.0, 24.0 }) {
        SCOPED_TRACE(radius);
        QImage image(37, 23, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = static_cast<int>(random.bounded(256));
                image.setPixel(x, y,
                    qRgba(static_cast<int>(random.bounded(alpha + 1)), static_cast<int>(random.bounded(alpha + 1)),
                        static_cast<int>(random.bounded(alpha + 1)), alpha));
            }
        }
        QImage expected = image.copy();
        const int box = std::max(1, static_cast<int>(std::lround(radius / 2.0)));
        for (int i = 0; i < 3; ++i)
            expected = boxPass(boxPass(expected, box, true), box, false);

        PaintKit::blur(image, radius);
        EXPECT_EQ(image, expected);
    }
}
