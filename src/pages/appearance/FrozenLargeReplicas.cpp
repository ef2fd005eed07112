/*
 * Paints still pictures of the three large indicator styles on a shared card. paintCard draws a
 * rounded card with a shadow and a red outline whose opacity and width each style chooses. It
 * returns the area inside the style's horizontal padding and 12 pixels above and below. Each
 * paintReplica then lays bars, the caption and the time into that area with the IndicatorPieces
 * and LevelBars helpers. The frame sizes are fixed numbers passed to the base class.
 */
#include "pages/appearance/FrozenLargeReplicas.h"

#include "indicator/IndicatorPieces.h"
#include "indicator/LevelBars.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

struct CardLook
{
    double paddingX;
    double cornerRadius;
    double borderOpacity;
    double borderWidth;
};

// The card every large replica stands on; returns the content rectangle inside its padding.
QRectF paintCard(QPainter &painter, const QRectF &frame, const CardLook &look)
{
    PaintKit::drawCard(painter, PaintKit::continuousRoundedRect(frame, look.cornerRadius),
        { Theme::Colors::controlBackground(), QColor(0, 0, 0, qRound(0.2 * 255)), 8, QPointF(0, 3),
            PaintKit::withOpacity(Theme::Colors::red(), look.borderOpacity), look.borderWidth });
    // The vertical padding is fixed at 12; only the horizontal padding varies by style.
    return frame.adjusted(look.paddingX, 12, -look.paddingX, -12);
}

constexpr LevelBars::Look barLook { 3.0, 2.0, 1.5 };
constexpr double barRowHeight = 32;

// A row of still bars centred on `midY`, starting at `left`.
double paintBars(QPainter &painter, double left, double midY, const std::vector<double> &heights)
{
    return LevelBars::paint(
        painter, left, midY, static_cast<int>(heights.size()),
        [&heights](int i) { return heights[static_cast<std::size_t>(i)]; }, barLook, Theme::Colors::red());
}

double textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The height of "Recording..." over "App name".
double captionHeight(double titleSize, double subtitleSize, double spacing)
{
    // The sum is the title line, then the gap, then the subtitle line, each measured in the system
    // font at its own size.
    return QFontMetricsF(Theme::Typography::systemFont(titleSize)).height() + spacing
        + QFontMetricsF(Theme::Typography::systemFont(subtitleSize)).height();
}

} // namespace

// ---- original

FrozenOriginalModal::FrozenOriginalModal(QWidget *parent)
    : FrozenReplica(QSizeF(245, 68), parent)
{
    setObjectName(QStringLiteral("frozenOriginalModal"));
}

void FrozenOriginalModal::paintReplica(QPainter &painter, const QRectF &frame) const
{
    const QRectF content = paintCard(painter, frame, { 18, 14, 0.6, 2 });
    const QRectF mic(content.left(), content.center().y() - 14, 28, 28);
    Icons::paint(painter, QStringLiteral("mic.fill"), mic, Theme::Colors::red());
    // The time is painted flush right first, because its returned width decides how much room the
    // caption gets.
    const double timerWidth = IndicatorPieces::paintTrailingTimer(
        painter, content, Theme::Typography::systemFont(18, QFont::Medium), sampleTime);
    // The caption runs from 12 past the microphone to 12 before the time. With the 245 frame and
    // 18 padding, the content is 209 wide, so the caption gets 209 − 28 − 24 = 157 minus the
    // time's width.
    const QRectF caption(
        mic.right() + 12, content.top(), content.right() - timerWidth - 12 - mic.right() - 12, content.height());
    IndicatorPieces::paintRecordingCaption(painter, caption, sampleAppName, 13, 11, QFont::DemiBold, 2);
}

// ---- spectrum

FrozenSpectrumModal::FrozenSpectrumModal(QWidget *parent)
    : FrozenReplica(QSizeF(200, 80), parent)
{
    setObjectName(QStringLiteral("frozenSpectrumModal"));
}

const std::vector<double> &FrozenSpectrumModal::barHeights()
{
    // The live spectrum's weighting (1 in the middle, 0.5 at the ends) at half level.
    static const std::vector<double> heights = [] {
        std::vector<double> result;
        for (int i = 0; i < 34; ++i) {
            // d is 0 midway between bars 16 and 17 and 1 at bars 0 and 33. Heights therefore run
            // from 3 + 12.5 × 0.5 = 9.25 at the ends up to about 15.3 in the middle.
            const double d = std::abs(i - 16.5) / 16.5;
            result.push_back(3.0 + 25.0 * 0.5 * (1.0 - 0.5 * d));
        }
        return result;
    }();
    return heights;
}

void FrozenSpectrumModal::paintReplica(QPainter &painter, const QRectF &frame) const
{
    const QRectF content = paintCard(painter, frame, { 14, 14, 0.5, 2 });
    const QFont timerFont = Theme::Typography::systemFont(18);
    // The caption row is as tall as the taller of the two-line caption and the time.
    const double rowHeight = std::max(captionHeight(11, 10, 1), QFontMetricsF(timerFont).height());
    // The bars over the caption row, the two centred together in the card.
    const double top = content.center().y() - (barRowHeight + rowHeight) / 2.0;
    const std::vector<double> &heights = barHeights();
    const double rowWidth = LevelBars::rowWidth(static_cast<int>(heights.size()), barLook);
    // The row is centred across the card, and its mid-line sits half of the 32-pixel bar row below
    // top.
    paintBars(painter, content.center().x() - rowWidth / 2.0, top + barRowHeight / 2.0, heights);
    const QRectF captionRow(content.left(), top + barRowHeight, content.width(), rowHeight);
    const double timerWidth = IndicatorPieces::paintTrailingTimer(painter, captionRow, timerFont, sampleTime);
    IndicatorPieces::paintRecordingCaption(
        painter, captionRow.adjusted(0, 0, -(timerWidth + 8), 0), sampleAppName, 11, 10, QFont::Medium, 1);
}

// ---- minimal

FrozenMinimalModal::FrozenMinimalModal(QWidget *parent)
    : FrozenReplica(QSizeF(240, 56), parent)
{
    setObjectName(QStringLiteral("frozenMinimalModal"));
}

const std::vector<double> &FrozenMinimalModal::barHeights()
{
    static const std::vector<double> heights { 8, 14, 20, 26, 22, 18, 24, 30, 26, 20, 16, 22, 28, 24, 18, 14, 20, 26,
        30, 24, 18, 14, 10, 16, 22, 26, 20, 14 };
    return heights;
}

void FrozenMinimalModal::paintReplica(QPainter &painter, const QRectF &frame) const
{
    const QRectF content = paintCard(painter, frame, { 16, 12, 0.4, 1.5 });
    const QFont timerFont = Theme::Typography::systemFont(16);
    const std::vector<double> &heights = barHeights();
    const double barsWidth = LevelBars::rowWidth(static_cast<int>(heights.size()), barLook);
    const double timerWidth = textWidth(timerFont, sampleTime);
    // The bars, a 16 gap and the time are centred together as one group.
    const double left = content.center().x() - (barsWidth + 16 + timerWidth) / 2.0;
    paintBars(painter, left, content.center().y(), heights);
    IndicatorPieces::paintTrailingTimer(
        painter, QRectF(left + barsWidth + 16, content.top(), timerWidth, content.height()), timerFont, sampleTime);
}
