#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

// The pieces the large styles build their captions, cancel hints and side
// buttons from, each style with its own sizes.
namespace IndicatorPieces {

// The name of the first cancel binding ("key" when there is none), read from the
// settings now. Views read it when they are built, i.e. at every show, so the
// hint names the binding of the moment.
QString cancelHotkeyDisplayText();
// "Press <key> again\nto cancel".
QString recordingCancelHintText(const QString &keyText);

QString recordingCaptionTitle();    // "Recording..."
QString transcribingCaptionTitle(); // "Transcribing..."
QString finishButtonTooltip();      // "Finish recording"
QString cancelButtonTooltip();      // "Cancel recording"

// The frosted fill of a translucent surface (the other platform's ultra-thin
// material): the page's own colour, mostly see-through, lightly shaded.
QColor ultraThinMaterial();

// State colours of the large styles: orange while the cancel is armed, else blue
// once transcription was seen, else red.
QColor largeAccentColour(bool escPressedOnce, bool stickyTranscribing);

// The cancel hint row: the orange warning icon, then the two-line text, from the
// row's left edge, vertically centred.
// The hint's text as drawn in `width`: at most two lines, wrapped at words, the
// last cut with an ellipsis when the text needs more.
QStringList cancelHintLines(const QString &text, const QFont &font, double width);
void paintRecordingCancelHint(
    QPainter &painter, const QRectF &row, double iconSize, double textSize, double spacing, const QString &text);
// "Recording..." over the application name (secondary colour, one line), leading
// aligned, centred vertically in `column`.
void paintRecordingCaption(QPainter &painter, const QRectF &column, const std::optional<QString> &targetAppName,
    double titleSize, double subtitleSize, QFont::Weight titleWeight, double spacing);
// The spinner and "Transcribing..." from the row's left edge.
void paintTranscribingCaption(QPainter &painter, const QRectF &row, double spacing, double timeSeconds);

// Draws an elapsed time right-aligned in `row`, in the primary colour; returns its width.
double paintTrailingTimer(QPainter &painter, const QRectF &row, const QFont &font, const QString &text);

enum class SideButton { finish, cancel };

struct SideButtonLook
{
    double iconSize;
    double textSize;
    double spacing;     // between icon and title
    double outerRadius; // the corner radius on the outer side; the inner side uses 4
    double shadowRadius;
    double shadowOffsetY;
};

// A Finish or Cancel side button: the uneven rounded face, its shadow, border and label.
void paintSideButton(
    QPainter &painter, const QRectF &rect, SideButton which, const SideButtonLook &look, bool hovered, double opacity);

} // namespace IndicatorPieces
