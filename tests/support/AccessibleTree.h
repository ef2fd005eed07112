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
// where it sits. List items that cannot be picked (gaps, disabled rows) do not count.
QStringList unnamedControls(QWidget *root);
// One line per interactive widget under `root` that the keyboard cannot reach.
QStringList controlsWithoutFocus(QWidget *root);
// One line per field (edit, combo box, spin box) under `root` that neither has
// a name of its own nor a label naming it: a combo box's name is its current
// item, so only a label says what it chooses.
QStringList fieldsWithoutCaption(QWidget *root);
// All three, each line saying what is missing; empty when nothing is.
std::string problems(QWidget *root);

// The node of `widget`, or null.
QAccessibleInterface *of(QWidget *widget);
// "Slider", "CheckBox"...
QString roleName(QAccessible::Role role);

} // namespace AccessibleTree
