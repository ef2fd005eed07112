/*
 * Builds the theme's fonts and colours on demand. Palette-based colours are read from the
 * application palette at every call, so they follow palette changes; the named colours and the two
 * shades are fixed values. Each text style builds its font once through systemFont, keeps it in a
 * function-local static and hands out copies.
 */
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QPalette>

namespace Theme {

namespace {

QPalette palette()
{
    return QGuiApplication::palette();
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

} // namespace

namespace Typography {

QFont systemFont(double pixelSize, QFont::Weight weight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Rounding and then clamping keeps the pixel size at least 1, e.g. 0.4 rounds to 0 and becomes
    // 1, while 12.5 rounds to 13.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Sizes of the other platform's text styles, kept once built.
QFont largeTitle()
{
    // The static is built on the first call and never rebuilt; callers get a copy they may change
    // freely.
    static const QFont font = systemFont(26, QFont::Bold);
    return font;
}
QFont title()
{
    static const QFont font = systemFont(15, QFont::DemiBold);
    return font;
}
QFont headline()
{
    static const QFont font = systemFont(13, QFont::Bold);
    return font;
}
QFont body()
{
    static const QFont font = systemFont(13);
    return font;
}
QFont bodyLarge()
{
    static const QFont font = systemFont(15);
    return font;
}
QFont subheadline()
{
    static const QFont font = systemFont(11);
    return font;
}
QFont caption()
{
    static const QFont font = systemFont(10);
    return font;
}

} // namespace Typography

namespace Colors {

QColor textBackground()
{
    return palette().color(QPalette::Base);
}
QColor quaternaryLabel()
{
    // withAlpha replaces the colour's alpha outright rather than scaling it, so the result is the
    // palette's text hue at exactly 0.1 alpha.
    return withAlpha(palette().color(QPalette::Text), 0.1);
}
QColor shadeStrong()
{
    // 0.04 × 255 = 10.2 rounds to alpha 10; shadeLight's 0.02 × 255 = 5.1 rounds to 5.
    return QColor(0, 0, 0, qRound(0.04 * 255));
}
QColor shadeLight()
{
    return QColor(0, 0, 0, qRound(0.02 * 255));
}

QColor controlBackground()
{
    return palette().color(QPalette::Base);
}
QColor separator()
{
    return palette().color(QPalette::Mid);
}
QColor primaryLabel()
{
    return palette().color(QPalette::Text);
}
QColor secondaryLabel()
{
    return withAlpha(palette().color(QPalette::Text), 0.5);
}

QColor red()
{
    return QColor(0xff, 0x3b, 0x30);
}
QColor orange()
{
    return QColor(0xff, 0x95, 0x00);
}
QColor yellow()
{
    return QColor(0xff, 0xcc, 0x00);
}
QColor green()
{
    return QColor(0x34, 0xc7, 0x59);
}
QColor blue()
{
    return QColor(0x00, 0x7a, 0xff);
}
QColor purple()
{
    return QColor(0xaf, 0x52, 0xde);
}

} // namespace Colors

} // namespace Theme
