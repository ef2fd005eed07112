#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

// Reads a window the way a screen reader does: through the accessible tree
// Qt builds for it, not through the widgets.
namespace AccessibleTree {

// Whether a user operates a node of this role (buttons, boxes, fields, sliders,
// page tabs, list items, hot-key fields...), as opposed to text and frames.
bool isInteractive(QAccessible::Role role);

// Visits every node under `root` (itself included), depth first.
void visit(QWidget *root, const std::function<void(QAccessibleInterface *node, const QString &path)> &visitor);

// One line per interactive node under `root` that has no name: its role and
// where it sits. List items that cannot be picked count too: a screen reader stops on them.
QStringList unnamedControls(QWidget *root);
// One line per interactive widget under `root` that the keyboard cannot reach.
QStringList controlsWithoutFocus(QWidget *root);
// One line per field (edit, combo box, spin box) under `root` that neither has
// a name of its own nor a label naming it: a combo box's name is its current
// item, so only a label says what it chooses.
QStringList fieldsWithoutCaption(QWidget *root);
// One line per button, check box, radio button or link under `root` that is
// shown and enabled but offers a screen reader nothing to do with it.
QStringList controlsWithoutAction(QWidget *root);
// One line per place under `root` where the pointer turns into a pointing
// hand (the sign of something to click) but no control a screen reader can
// name and operate lies there: a button drawn by a widget without a node of
// its own, or one only reachable as part of a list item. Widgets that track
// the pointer are walked with it over a grid, as a user's pointer goes.
QStringList drawnControlsWithoutNode(QWidget *root);
// All of the above, each line saying what is missing; empty when nothing is.
std::string problems(QWidget *root);
// The innermost control at `global` (a point on screen) over `widget`, the
// innermost widget there, as a screen reader's hit test finds it, or null.
QAccessibleInterface *controlAt(QWidget *widget, QPoint global);

// The node of `widget`, or null.
QAccessibleInterface *of(QWidget *widget);
// The node under `root` reached by `key` (see keyOf), a shown one if any, or
// null: nodes come and go as pages rebuild their rows, their keys stay.
QAccessibleInterface *find(QWidget *root, const QString &key);
// Where `node` sits under its window and what it is called: its path of roles,
// classes and object names, and its name.
QString keyOf(const QString &path, QAccessibleInterface *node);

// The actions a screen reader offers for `node`, without SetFocus (every
// focusable node has it).
QStringList actions(QAccessibleInterface *node);
// Clicks `widget` with the left button where a user does (a check box on its box).
void click(QWidget *widget);

// What a page's controls change, as text: two ways of operating a control
// did the same when they leave the same text.
using World = std::function<QString()>;
// For every check box and radio button under `root` that is shown and
// enabled, compares a screen reader's first action on it (Toggle, or Press)
// with a click: from the same start, both leave `world` and the checked
// states the same, and the click changes something unless it clicks the
// chosen radio button. Each control is put back with a click (on the radio
// button that was chosen). One line per control where they differ; `checked`
// counts the controls compared.
QStringList checkablesWhoseActionIsNotAClick(QWidget *root, const World &world, int *checked = nullptr);

// For every menu button under `root` that is shown and enabled: a click
// opens a menu, and a screen reader's ShowMenu and Press open the same one.
// One line per button where they do not; `checked` counts the buttons.
QStringList menuButtonsWhoseActionIsNotAClick(QWidget *root, int *checked = nullptr);

// Runs `trigger`, then the event loop until a popup (a menu) opens, and
// returns the popup's object name, or empty when none opened within a few
// seconds. `whileOpen` runs with the popup open; the popup is closed after.
QString popupOpenedBy(const std::function<void()> &trigger, const std::function<void(QWidget *)> &whileOpen = {});
// "Slider", "CheckBox"...
QString roleName(QAccessible::Role role);

} // namespace AccessibleTree
