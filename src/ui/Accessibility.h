#pragma once

#include <QColor>

class QAccessibleInterface;
class QPainter;
class QPainterPath;
class QWidget;

// What the hand-drawn controls share so that keyboards and screen readers
// reach them as they reach the toolkit's own controls.
namespace Accessibility {

using MakeInterface = QAccessibleInterface *(*)(QWidget *widget);

// From now on the accessible node of every widget of the class named
// `className` (its meta-object name, subclasses included) is built by `make`.
// Registering a class again replaces its maker.
void registerInterface(const char *className, MakeInterface make);

// The colour of the keyboard-focus ring: the desktop's accent colour.
QColor focusRingColour();
// Draws the focus ring along `shape` (the control's outline, already inset
// so that the two-pixel line stays inside the widget).
void drawFocusRing(QPainter &painter, const QPainterPath &shape);

} // namespace Accessibility
