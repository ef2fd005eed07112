#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QMessageBox;
class QPushButton;
class QWidget;

// The look shared by the Transcribe File page's sections.
namespace PageStyle {

enum class ControlSize { small, regular, large };

// The title-3 text style at medium weight.
QFont title3Medium();
// The palette's highlight: the desktop's accent colour.
QColor accentColour();

// A push button with an optional icon from the Icons registry, tinted like its text.
QPushButton *button(const QString &text, const QString &iconName, ControlSize size, QWidget *parent);
// A plain-text label in `font`; `secondary` draws it in the secondary label colour.
QLabel *label(const QString &text, const QFont &font, bool secondary, QWidget *parent);
// Draws `widget`'s text in the secondary label colour, wherever it sits.
void makeSecondary(QWidget *widget);
// A label showing the icon `iconName`, `size` pixels square, in the secondary label colour.
QLabel *symbol(const QString &iconName, double size, QWidget *parent);

// A one-pixel horizontal line in the separator colour.
QWidget *divider(QWidget *parent);

// Sets the alert's detail text as plain text: the message box otherwise
// guesses rich text, and details quote the user's own words and file names.
void setPlainInformativeText(QMessageBox *box, const QString &text);

} // namespace PageStyle
