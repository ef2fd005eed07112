/*
 * Lets hand-drawn widgets supply their own accessible nodes and draw a shared keyboard-focus ring.
 * registerInterface fills a table of makers keyed by class name and installs one factory the first
 * time it runs. The toolkit calls that factory with a class name and object, and the factory looks
 * up the maker. focusRingColour and drawFocusRing give every control the same accent-coloured
 * outline.
 */
#include "ui/Accessibility.h"

#include "ui/PageStyle.h"
#include "ui/PaintKit.h"

#include <QAccessible>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

QHash<QString, Accessibility::MakeInterface> &makers()
{
    static QHash<QString, Accessibility::MakeInterface> table;
    return table;
}

QAccessibleInterface *makeRegistered(const QString &className, QObject *object)
{
    // Only widgets can have a maker. Anything else, or a class name with no entry, returns nullptr
    // so the toolkit falls back to its own node.
    if (!object || !object->isWidgetType())
        return nullptr;
    const Accessibility::MakeInterface make = makers().value(className);
    return make ? make(static_cast<QWidget *>(object)) : nullptr;
}

} // namespace

namespace Accessibility {

void registerInterface(const char *className, MakeInterface make)
{
    // The static initialiser runs once, so the factory is installed a single time however many
    // classes register.
    static const bool installed = [] {
        QAccessible::installFactory(&makeRegistered);
        return true;
    }();
    Q_UNUSED(installed);
    makers().insert(QString::fromLatin1(className), make);
}

QColor focusRingColour()
{
    return PageStyle::accentColour();
}

void drawFocusRing(QPainter &painter, const QPainterPath &shape)
{
    // save and restore leave the caller's pen, brush and hints as they were. The ring is a 2-pixel
    // line at 85% of the accent colour's opacity.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PaintKit::withOpacity(focusRingColour(), 0.85), 2.0));
    painter.drawPath(shape);
    painter.restore();
}

} // namespace Accessibility
