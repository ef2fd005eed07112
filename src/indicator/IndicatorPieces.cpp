/*
 * Shared text, colours and painting steps for the recording indicators. Strings such as the
 * captions, tooltips and cancel hint come from small functions; the hint reads the first cancel
 * hotkey from the settings each time it is asked for. The painting helpers draw onto a caller's
 * QPainter inside a given rectangle and keep the painter state they change within save/restore
 * pairs, or pass fonts and colours directly to PaintKit. Colours come from Theme, icons are named
 * symbols drawn by Icons, and shapes, shadows and spinners come from PaintKit.
 */
#include "indicator/IndicatorPieces.h"

#include "core/AppSettings.h"
#include "ui/Icons.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace IndicatorPieces {

// The settings are loaded on every call, so a changed hotkey shows at the next use; with no
// binding the word "key" is used.
QString cancelHotkeyDisplayText()
{
    const AppSettings settings = AppSettings::load();
    if (settings.cancelRecordingHotkeys.isEmpty())
        return QStringLiteral("key");
    const HotkeyBinding &first = settings.cancelRecordingHotkeys.first();
    return hotkeyDisplayString(first.keyCode, first.modifiers);
}

QString recordingCancelHintText(const QString &keyText)
{
    // The embedded newline is the break that cancelHintLines keeps, e.g. keyText "K" gives "Press
    // K again" over "to cancel".
    return QStringLiteral("Press ") + keyText + QStringLiteral(" again\nto cancel");
}

QString recordingCaptionTitle()
{
    return QStringLiteral("Recording...");
}

QString transcribingCaptionTitle()
{
    return QStringLiteral("Transcribing...");
}

QString finishButtonTooltip()
{
    return QStringLiteral("Finish recording");
}

QString cancelButtonTooltip()
{
    return QStringLiteral("Cancel recording");
}

QColor ultraThinMaterial()
{
    return PaintKit::withOpacity(
        PaintKit::mix(Theme::Colors::controlBackground(), Theme::Colors::primaryLabel(), 0.06), 0.6);
}

// An armed cancel takes precedence over transcribing: with both set, the colour is orange.
QColor largeAccentColour(bool escPressedOnce, bool stickyTranscribing)
{
    if (escPressedOnce)
        return Theme::Colors::orange();
    if (stickyTranscribing)
        return Theme::Colors::blue();
    return Theme::Colors::red();
}

void paintRecordingCancelHint(
    QPainter &painter, const QRectF &row, double iconSize, double textSize, double spacing, const QString &text)
{
    const QRectF icon(row.left(), row.center().y() - iconSize / 2.0, iconSize, iconSize);
    Icons::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), icon, Theme::Colors::orange());
    const QFont font = Theme::Typography::systemFont(textSize, QFont::Medium);
    // The text starts one spacing to the right of the icon and runs to the row's right edge.
    const QRectF textRect(icon.right() + spacing, row.top(), row.right() - icon.right() - spacing, row.height());
    const QStringList lines = cancelHintLines(text, font, textRect.width());
    const double lineHeight = QFontMetricsF(font).height();
    // The block of lines is centred on the row, e.g. centre 40, line height 16 and two lines start
    // at y = 24.
    double y = textRect.center().y() - lineHeight * static_cast<double>(lines.size()) / 2.0;
    painter.save();
    painter.setFont(font);
    painter.setPen(Theme::Colors::primaryLabel());
    for (const QString &line : lines) {
        painter.drawText(QRectF(textRect.left(), y, textRect.width(), lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineHeight;
    }
    painter.restore();
}

QStringList cancelHintLines(const QString &text, const QFont &font, double width)
{
    // Wrap at word boundaries (the text's own line break included), then keep two
    // lines, the second cut with an ellipsis when more would follow.
    QString laidOut = text;
    // QTextLayout breaks lines at QChar::LineSeparator, not at '\n', so the text's own break must
    // be converted first.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    // A single word wider than the width is broken inside the word.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ranges.append({ line.textStart(), line.textLength() });
    }
    layout.endLayout();
    const QFontMetricsF metrics(font);
    auto clean = [](QString part) { return part.replace(QChar::LineSeparator, QLatin1Char(' ')).trimmed(); };
    QStringList lines;
    for (qsizetype i = 0; i < ranges.size() && i < 2; ++i) {
        // With three or more laid-out lines, the second line takes all the remaining text, so the
        // elision below ends it with an ellipsis.
        const bool last = i == 1 && ranges.size() > 2;
        const QString part = last ? laidOut.mid(ranges[i].first) : laidOut.mid(ranges[i].first, ranges[i].second);
        // Each line is elided to the width; the separators at wrap points turn into spaces and are
        // trimmed away by clean.
        lines.append(metrics.elidedText(clean(part), Qt::ElideRight, width));
    }
    return lines;
}

void paintRecordingCaption(QPainter &painter, const QRectF &column, const std::optional<QString> &targetAppName,
    double titleSize, double subtitleSize, QFont::Weight titleWeight, double spacing)
{
    const QFont titleFont = Theme::Typography::systemFont(titleSize, titleWeight);
    const QFont subtitleFont = Theme::Typography::systemFont(subtitleSize);
    const double titleHeight = QFontMetricsF(titleFont).height();
    // Without an app name, the subtitle takes no height and the title alone is centred in the
    // column.
    const double subtitleHeight = targetAppName ? QFontMetricsF(subtitleFont).height() : 0.0;
    const double total = titleHeight + (targetAppName ? spacing + subtitleHeight : 0.0);
    double y = column.center().y() - total / 2.0;
    PaintKit::drawElidedText(painter, QRectF(column.left(), y, column.width(), titleHeight), recordingCaptionTitle(),
        titleFont, Theme::Colors::primaryLabel());
    if (targetAppName) {
        y += titleHeight + spacing;
        PaintKit::drawElidedText(painter, QRectF(column.left(), y, column.width(), subtitleHeight), *targetAppName,
            subtitleFont, Theme::Colors::secondaryLabel());
    }
}

void paintTranscribingCaption(QPainter &painter, const QRectF &row, double spacing, double timeSeconds)
{
    // A diameter of 24 matches CompactIndicatorView::spinnerSize.
    constexpr double spinner = 24.0;
    PaintKit::drawSpinner(painter, QPointF(row.left() + spinner / 2.0, row.center().y()), spinner,
        PaintKit::spinnerColour(), timeSeconds);
    const QRectF text(row.left() + spinner + spacing, row.top(), row.width() - spinner - spacing, row.height());
    PaintKit::drawElidedText(painter, text, transcribingCaptionTitle(),
        Theme::Typography::systemFont(13, QFont::DemiBold), Theme::Colors::primaryLabel());
}

double paintTrailingTimer(QPainter &painter, const QRectF &row, const QFont &font, const QString &text)
{
    // The returned width tells the caller how much of the row's right end the timer took.
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    painter.save();
    painter.setFont(font);
    painter.setPen(Theme::Colors::primaryLabel());
    // The rectangle ends at row.right() and is one pixel wider than the measured text, with the
    // text right-aligned inside it.
    painter.drawText(
        QRectF(row.right() - width - 1, row.top(), width + 1, row.height()), Qt::AlignRight | Qt::AlignVCenter, text);
    painter.restore();
    return width;
}

void paintSideButton(
    QPainter &painter, const QRectF &rect, SideButton which, const SideButtonLook &look, bool hovered, double opacity)
{
    const bool finish = which == SideButton::finish;
    const double outer = look.outerRadius;
    // Finish and cancel are mirror images: the outer radius and 4 swap places, so their rounded
    // outer corners face opposite sides.
    const QPainterPath face = finish ? PaintKit::unevenRoundedRect(rect, outer, 4, 4, outer)
                                     : PaintKit::unevenRoundedRect(rect, 4, outer, outer, 4);
    painter.save();
    // The opacity is multiplied into the painter's current one, so a caller's fade and this one
    // combine.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintKit::drawShadow(
        painter, face, QColor(0, 0, 0, qRound(0.2 * 255)), look.shadowRadius, QPointF(0, look.shadowOffsetY));
    // A hovered button is drawn 0.05 brighter throughout.
    const double brightness = hovered ? 0.05 : 0.0;
    auto lit = [brightness](const QColor &colour) { return PaintKit::brightened(colour, brightness); };
    // The face is 85% opaque when idle and fully opaque when hovered, before the brightening.
    const QColor fill = PaintKit::withOpacity(Theme::Colors::controlBackground(), hovered ? 1.0 : 0.85);
    painter.setPen(Qt::NoPen);
    painter.setBrush(lit(fill));
    painter.drawPath(face);
    // On hover the border takes the button's own colour at half opacity (green for finish, red for
    // cancel); otherwise it uses the separator colour.
    const QColor border = hovered ? PaintKit::withOpacity(finish ? Theme::Colors::green() : Theme::Colors::red(), 0.5)
                                  : Theme::Colors::separator();
    painter.setPen(QPen(lit(border), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(face);

    // The label sits in the part of the button that shows beside the card.
    const QFont font = Theme::Typography::systemFont(look.textSize, QFont::Medium);
    const double textHeight = QFontMetricsF(font).height();
    const double total = look.iconSize + look.spacing + textHeight;
    // The icon and the label below it are stacked as one block, centred vertically in the button.
    const double top = rect.center().y() - total / 2.0;
    const QRectF icon(rect.center().x() - look.iconSize / 2.0, top, look.iconSize, look.iconSize);
    Icons::paint(painter, finish ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"), icon,
        lit(finish ? Theme::Colors::green() : Theme::Colors::red()));
    painter.setFont(font);
    painter.setPen(lit(Theme::Colors::primaryLabel()));
    painter.drawText(QRectF(rect.left(), icon.bottom() + look.spacing, rect.width(), textHeight), Qt::AlignHCenter,
        finish ? QStringLiteral("Finish") : QStringLiteral("Cancel"));
    painter.restore();
}

} // namespace IndicatorPieces
