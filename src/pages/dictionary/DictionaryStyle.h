#pragma once

#include <QColor>
#include <QString>

class QLineEdit;
class QMessageBox;
class QWidget;

// The looks the Dictionary page's pieces share: rounded text fields on the
// control background, outlined in the secondary colour at 15 %.
namespace DictionaryStyle {

// A colour as style sheet text, alpha kept.
QString cssColour(const QColor &colour);
// The outline of fields, menus and segment bars.
QColor outlineColour();
// Style sheet rules that draw the line edits `scope` holds (a selector) as
// rounded boxes; a field marked dimmed by styleField draws its text and
// background at half strength (a disabled entry). Set once on a widget that
// holds many such fields: a sheet of their own is parsed again for each.
QString fieldRules(const QString &scope);
// Gives `field` the font and frame of those boxes, `height` pixels high
// (0: no fixed height), and marks it dimmed or not.
void styleField(QLineEdit *field, int height, bool dimmed = false);
// A style sheet for a box widget with the given object name: control background,
// radius `radius`, hairline outline.
QString boxStyleSheet(const QString &objectName, double radius);

// Sets the alert's detail text as plain text: the message box otherwise
// guesses rich text, and entries are the user's own words.
void setPlainInformativeText(QMessageBox *box, const QString &text);
// Makes the alert wide enough for the window manager to show its whole
// title beside its buttons, which a box as narrow as a short text is not.
void keepTitleWhole(QMessageBox *box);

} // namespace DictionaryStyle
