/*
 * Walks the accessibility tree that Qt builds for a widget and reports controls a screen reader or
 * keyboard user could not use. `visit` drives a depth-first walk in which each node gets a path of
 * role, class and object name per level; every check collects such paths through it, and
 * `problems` joins them under one prefix per check. A key (path plus accessible name) names a node
 * across rebuilds, and `find` turns it back into a node. The click checks compare a pointer click
 * with the accessible action on the same control, putting the page back after each try and letting
 * events run through `drainEvents` and `waitUntil`.
 */
#include "support/AccessibleTree.h"

#include "support/TestEnvironment.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QSet>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace AccessibleTree {

namespace {

// Builds one path step: the role name, then the class and any quoted object name, e.g. `CheckBox
// QCheckBox "wrap"`; a node with no object gets only its role.
QString describe(QAccessibleInterface *node)
{
    QString line = roleName(node->role());
    if (QObject *object = node->object()) {
        line += QStringLiteral(" ") + QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty())
            line += QStringLiteral(" \"") + object->objectName() + QLatin1Char('"');
    }
    return line;
}

// Pre-order walk: the visitor sees a node before its children, and each child's path is its
// parent's path plus "/" and its own description.
void walk(QAccessibleInterface *node, const QString &path,
    const std::function<void(QAccessibleInterface *, const QString &)> &visitor, int depth)
{
    // Invalid nodes end their branch, and the depth cap of 64 keeps a tree whose children lead
    // back up from recursing without end.
    if (!node || !node->isValid() || depth > 64)
        return;
    visitor(node, path);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        // A null child is skipped, but its later siblings are still walked.
        if (!child)
            continue;
        walk(child, path + QLatin1Char('/') + describe(child), visitor, depth + 1);
    }
}

// Roles of entries drawn inside a view or a tab bar; they also count as interactive, and the focus
// check and the drawn-control check handle them apart.
bool isItem(QAccessible::Role role)
{
    return role == QAccessible::ListItem || role == QAccessible::TreeItem || role == QAccessible::Cell
        || role == QAccessible::PageTab;
}

} // namespace

// Roles a user can act on or type into; only these are held to needing a name and keyboard focus.
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Cell:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::HotkeyField:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// The root's path is its own description; if the root has no interface, the walk gets null and the
// visitor never runs.
void visit(QWidget *root, const std::function<void(QAccessibleInterface *node, const QString &path)> &visitor)
{
    QAccessibleInterface *node = of(root);
    walk(node, node ? describe(node) : QString(), visitor, 0);
}

// Interactive nodes whose name, trimmed, is empty; a name of only spaces counts as missing.
QStringList unnamedControls(QWidget *root)
{
    QStringList lines;
    visit(root, [&lines](QAccessibleInterface *node, const QString &path) {
        // An item that cannot be picked is still a stop for a screen reader: it needs a name too.
        if (!isInteractive(node->role()))
            return;
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            lines.append(path);
    });
    return lines;
}

// The integer in the report is the focus policy's flag value, e.g. Qt::ClickFocus gives 2, which
// lacks the Qt::TabFocus bit (1) and is reported.
QStringList controlsWithoutFocus(QWidget *root)
{
    QStringList lines;
    visit(root, [&lines](QAccessibleInterface *node, const QString &path) {
        // Items are skipped here, as are all non-interactive roles.
        if (!isInteractive(node->role()) || isItem(node->role()))
            return;
        // As in every radio group, Tab reaches the chosen one and the arrows the others.
        if (node->role() == QAccessible::RadioButton && !node->state().checked)
            return;
        // Nodes with no widget behind them (drawn parts) are not judged by focus policy.
        auto *widget = qobject_cast<QWidget *>(node->object());
        if (widget && !(widget->focusPolicy() & Qt::TabFocus))
            lines.append(path + QStringLiteral(" (focus policy %1)").arg(int(widget->focusPolicy())));
    });
    return lines;
}

// Combo boxes, spin boxes and text fields pass with either an accessible name set on the widget or
// a Label relation on their node.
QStringList fieldsWithoutCaption(QWidget *root)
{
    QStringList lines;
    visit(root, [&lines](QAccessibleInterface *node, const QString &path) {
        const QAccessible::Role role = node->role();
        if (role != QAccessible::ComboBox && role != QAccessible::SpinBox && role != QAccessible::EditableText)
            return;
        auto *widget = qobject_cast<QWidget *>(node->object());
        if (!widget || !widget->accessibleName().isEmpty() || !node->relations(QAccessible::Label).isEmpty())
            return;
        lines.append(path);
    });
    return lines;
}

namespace {

// The interactive roles that are pressed rather than typed into, slid or picked as items; each
// such control must offer an action.
bool isButtonLike(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// Describes a widget for reports, adding " in " and its parent until a widget has a name of its
// own that does not start with qt_, e.g. `QWidget "qt_scrollarea_viewport" in QListView "files"`.
QString describeWidget(const QWidget *widget)
{
    QString line = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        line += QStringLiteral(" \"") + widget->objectName() + QLatin1Char('"');
    // The toolkit's own parts (a list's viewport) are told by what they are part of.
    const bool named = !widget->objectName().isEmpty() && !widget->objectName().startsWith(QStringLiteral("qt_"));
    if (const QWidget *parent = widget->parentWidget(); parent && !named)
        line += QStringLiteral(" in ") + describeWidget(parent);
    return line;
}

// A button-less move sent synchronously, so the widget has set its cursor for that point before
// this returns.
void sendMove(QWidget *widget, QPoint at)
{
    QMouseEvent move(
        QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

} // namespace

// Disabled and invisible controls are left out; since `actions` drops setFocus, a control that
// offers only focus is reported.
QStringList controlsWithoutAction(QWidget *root)
{
    QStringList lines;
    visit(root, [&lines](QAccessibleInterface *node, const QString &path) {
        const QAccessible::State state = node->state();
        if (isButtonLike(node->role()) && !state.disabled && !state.invisible && actions(node).isEmpty())
            lines.append(keyOf(path, node));
    });
    return lines;
}

// Finds the interactive node under a global point, starting at `widget` and trying each parent
// widget in turn when nothing is found.
QAccessibleInterface *controlAt(QWidget *widget, QPoint global)
{
    // A widget's node may hold drawn children of its own (a list's items and
    // their buttons); the widget's own children are widgets with nodes of theirs.
    for (QWidget *at = widget; at; at = at->parentWidget()) {
        QAccessibleInterface *node = of(at);
        if (!node)
            continue;
        QAccessibleInterface *innermost = node;
        // Descends through childAt at most 16 levels; a null answer or the node itself ends the
        // descent.
        for (int depth = 0; depth < 16; ++depth) {
            QAccessibleInterface *inner = innermost->childAt(global.x(), global.y());
            if (!inner || inner == innermost)
                break;
            innermost = inner;
        }
        // Climbs from the innermost node back up, stopping at the widget's own node, so
        // interactive nodes of outer widgets are only reached through the outer loop.
        for (QAccessibleInterface *up = innermost; up; up = up == node ? nullptr : up->parent()) {
            if (isInteractive(up->role()))
                return up;
        }
    }
    return nullptr;
}

// Finds spots where the pointer becomes a pointing hand and asks the accessibility tree what is
// there: no control, only an item, a control without a name, or an enabled control with no action,
// no value and no editable text is reported.
QStringList drawnControlsWithoutNode(QWidget *root)
{
    QStringList lines;
    // Lines are deduplicated without their coordinates, so a problem seen at many sampled points
    // is reported once, with the first point.
    QSet<QString> reported;
    const auto check = [&](QWidget *widget, QPoint local) {
        const QPoint global = widget->mapToGlobal(local);
        QAccessibleInterface *control = controlAt(widget, global);
        QString problem;
        if (!control)
            problem = QStringLiteral("no control there");
        else if (isItem(control->role()))
            problem = QStringLiteral("only the item ") + describe(control) + QStringLiteral(" \"")
                + control->text(QAccessible::Name) + QStringLiteral("\" there");
        else if (control->text(QAccessible::Name).trimmed().isEmpty())
            problem = describe(control) + QStringLiteral(" there has no name");
        else if (!control->state().disabled && actions(control).isEmpty() && !control->valueInterface()
            && !control->editableTextInterface())
            problem = describe(control) + QStringLiteral(" \"") + control->text(QAccessible::Name)
                + QStringLiteral("\" there has no action");
        if (problem.isEmpty())
            return;
        const QString line = describeWidget(widget) + QStringLiteral(": a pointing hand but ") + problem;
        if (!reported.contains(line)) {
            reported.insert(line);
            lines.append(line + QStringLiteral(" (first at %1,%2)").arg(local.x()).arg(local.y()));
        }
    };

    QList<QWidget *> widgets { root };
    widgets += root->findChildren<QWidget *>();
    // Sampling grid: points start at 3,3 and step by 6, so a 20×10 widget is tried at x = 3, 9, 15
    // and y = 3, 9, six points.
    constexpr int step = 6;
    for (QWidget *widget : std::as_const(widgets)) {
        // Menus and other windows of their own are swept where they open.
        if (!widget->isVisible() || widget->window() != root->window())
            continue;
        // Only the part not covered by siblings or clipped by parents is sampled.
        const QRegion shown = widget->visibleRegion();
        if (shown.isEmpty())
            continue;
        // A tracking widget may change its cursor on every move, so each point is tried; any other
        // widget keeps one cursor and is checked once at the centre of its shown area.
        if (widget->hasMouseTracking()) {
            // It sets its cursor as the pointer moves over what it draws.
            for (int y = step / 2; y < widget->height(); y += step) {
                for (int x = step / 2; x < widget->width(); x += step) {
                    const QPoint at(x, y);
                    // Points under a child widget are skipped; the child is in the list and gets
                    // its own sweep.
                    if (!shown.contains(at) || widget->childAt(at))
                        continue;
                    sendMove(widget, at);
                    if (widget->cursor().shape() == Qt::PointingHandCursor)
                        check(widget, at);
                }
            }
            // A move outside and a Leave end the sweep, so the widget is left as if the pointer
            // had gone before the next widget is tried.
            sendMove(widget, QPoint(-1, -1));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(widget, &leave);
        } else if (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor) {
            check(widget, shown.boundingRect().center());
        }
    }
    return lines;
}

// Returns an empty string when all five checks find nothing, else one prefixed line per finding.
std::string problems(QWidget *root)
{
    QStringList lines;
    for (const QString &line : unnamedControls(root))
        lines.append(QStringLiteral("no name: ") + line);
    for (const QString &line : controlsWithoutFocus(root))
        lines.append(QStringLiteral("no keyboard focus: ") + line);
    for (const QString &line : fieldsWithoutCaption(root))
        lines.append(QStringLiteral("no caption: ") + line);
    for (const QString &line : controlsWithoutAction(root))
        lines.append(QStringLiteral("no action: ") + line);
    for (const QString &line : drawnControlsWithoutNode(root))
        lines.append(QStringLiteral("drawn control without a node: ") + line);
    return lines.join(QLatin1Char('\n')).toStdString();
}

// May be null when Qt has no interface for the widget.
QAccessibleInterface *of(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// A key such as `Dialog QDialog/CheckBox QCheckBox "wrap" | Wrap lines`; the name is part of it,
// so a control whose name changes gets a new key.
QString keyOf(const QString &path, QAccessibleInterface *node)
{
    return path + QStringLiteral(" | ") + node->text(QAccessible::Name);
}

// Returns null when no node has the key.
QAccessibleInterface *find(QWidget *root, const QString &key)
{
    // A shown node before a hidden one: a rebuilt part waits hidden for its deletion.
    QAccessibleInterface *found = nullptr;
    visit(root, [&](QAccessibleInterface *node, const QString &path) {
        // A shown match replaces a hidden earlier one; a hidden match is taken only while nothing
        // is found. Traced: hidden A then shown B gives B; shown A then shown B gives A.
        if ((!found || found->state().invisible) && !node->state().invisible && keyOf(path, node) == key)
            found = node;
        else if (!found && keyOf(path, node) == key)
            found = node;
    });
    return found;
}

QStringList actions(QAccessibleInterface *node)
{
    // A null node or one with no action interface yields an empty list.
    QAccessibleActionInterface *offered = node ? node->actionInterface() : nullptr;
    QStringList names = offered ? offered->actionNames() : QStringList();
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return names;
}

void click(QWidget *widget)
{
    // A check box is clicked at the centre of its indicator, computed from the style, rather than
    // at the widget's centre.
    QPoint at = widget->rect().center();
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

namespace {

// Only shown, enabled check boxes and radio buttons with a widget behind them, since the checks
// click that widget.
bool isCheckable(QAccessibleInterface *node)
{
    const QAccessible::Role role = node->role();
    return (role == QAccessible::CheckBox || role == QAccessible::RadioButton) && !node->state().invisible
        && !node->state().disabled && qobject_cast<QWidget *>(node->object());
}

// The key of the first node in walk order whose object is `object`; empty if none.
QString keyOfObject(QWidget *root, QObject *object)
{
    QString key;
    visit(root, [&](QAccessibleInterface *node, const QString &path) {
        if (key.isEmpty() && node->object() == object)
            key = keyOf(path, node);
    });
    return key;
}

// The lines of `from` that `to` lacks, each marked.
QString difference(const QString &from, const QString &to)
{
    // Set-based, so order and repeats are ignored: from "a\nb" to "b\nc" gives "    + c" then "
    // - a".
    const QStringList before = from.split(QLatin1Char('\n'));
    const QStringList after = to.split(QLatin1Char('\n'));
    const QSet<QString> had(before.begin(), before.end());
    const QSet<QString> has(after.begin(), after.end());
    QStringList lines;
    for (const QString &line : after) {
        if (!had.contains(line))
            lines.append(QStringLiteral("    + ") + line);
    }
    for (const QString &line : before) {
        if (!has.contains(line))
            lines.append(QStringLiteral("    - ") + line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// For each checkable: click it and click it back, which must restore the starting state; then run
// its first accessible action, which must give the clicked state within two seconds; then put it
// back again. `checked` receives how many actions were tried.
QStringList checkablesWhoseActionIsNotAClick(QWidget *root, const World &world, int *checked)
{
    // The page's own state and every box's tick, as the screen reader reads
    // it; sorted, as rebuilt rows come back in another order of children.
    const auto state = [&]() {
        // The caller's `world` adds the page's own state lines to the ticks.
        QStringList lines = world().split(QLatin1Char('\n'));
        visit(root, [&](QAccessibleInterface *node, const QString &path) {
            if (isCheckable(node))
                lines.append(
                    keyOf(path, node) + (node->state().checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]")));
        });
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    };
    const auto clickKey = [&](const QString &key) {
        QAccessibleInterface *node = find(root, key);
        if (auto *widget = node ? qobject_cast<QWidget *>(node->object()) : nullptr)
            click(widget);
        drainEvents();
    };

    QStringList keys;
    // Keys are gathered first because clicks can rebuild the tree; each is looked up again before
    // use.
    visit(root, [&](QAccessibleInterface *node, const QString &path) {
        if (isCheckable(node))
            keys.append(keyOf(path, node));
    });
    QStringList lines;
    int count = 0;
    for (const QString &key : std::as_const(keys)) {
        QAccessibleInterface *node = find(root, key);
        if (!node || !isCheckable(node))
            continue; // hidden by an earlier one
        const QStringList offered = actions(node);
        if (offered.isEmpty()) {
            lines.append(key + QStringLiteral(": no action"));
            continue;
        }
        // A check box is put back by a second click, a radio button by a click on the one chosen before.
        QString putBack = key;
        // Clicking the chosen radio button changes nothing, so it is not reported for that, and it
        // is its own put-back.
        const bool isChosenRadio = node->role() == QAccessible::RadioButton && node->state().checked;
        if (node->role() == QAccessible::RadioButton && !isChosenRadio) {
            // For another radio button the put-back is the checked sibling under the same
            // accessible parent; with none checked it stays the button itself.
            QAccessibleInterface *group = node->parent();
            for (int i = 0; group && i < group->childCount(); ++i) {
                QAccessibleInterface *sibling = group->child(i);
                if (sibling && sibling->role() == QAccessible::RadioButton && sibling->state().checked)
                    putBack = keyOfObject(root, sibling->object());
            }
        }

        const QString start = state();
        clickKey(key);
        const QString clicked = state();
        if (clicked == start && !isChosenRadio)
            lines.append(key + QStringLiteral(": a click changes nothing"));
        clickKey(putBack);
        if (state() != start) {
            lines.append(key + QStringLiteral(": not put back after a click:\n") + difference(start, state()));
            continue;
        }

        // Looked up again, as the put-back click may have replaced the node.
        node = find(root, key);
        if (!node) {
            lines.append(key + QStringLiteral(": gone"));
            continue;
        }
        // Only the first offered action is tried, and its name appears in the report.
        node->actionInterface()->doAction(offered.first());
        // Some actions click a moment later, as a pointer's press and release do.
        if (!waitUntil([&]() { return state() == clicked; }, std::chrono::seconds(2)))
            lines.append(key + QLatin1Char(' ') + offered.first() + QStringLiteral(" is not a click:\n")
                + difference(clicked, state()));
        ++count;
        clickKey(putBack);
        if (state() != start)
            lines.append(key + QStringLiteral(": not put back after ") + offered.first() + QStringLiteral(":\n")
                + difference(start, state()));
    }
    if (checked)
        *checked = count;
    return lines;
}

// Each shown, enabled menu button must open the same popup, compared by object name, on a click,
// on showMenu and on press, and be marked as having a popup.
QStringList menuButtonsWhoseActionIsNotAClick(QWidget *root, int *checked)
{
    QStringList keys;
    visit(root, [&](QAccessibleInterface *node, const QString &path) {
        if (node->role() == QAccessible::ButtonMenu && !node->state().invisible && !node->state().disabled)
            keys.append(keyOf(path, node));
    });
    QStringList lines;
    int count = 0;
    for (const QString &key : std::as_const(keys)) {
        QAccessibleInterface *node = find(root, key);
        auto *button = node ? qobject_cast<QWidget *>(node->object()) : nullptr;
        if (!button)
            continue;
        ++count;
        // The popup's object name, or empty when no popup opened.
        const QString clicked = popupOpenedBy([&]() { click(button); });
        if (clicked.isEmpty())
            lines.append(key + QStringLiteral(": a click opens no menu"));
        for (const QString &action :
            { QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction() }) {
            // Looked up again after each popup, as opening one may have rebuilt the tree.
            node = find(root, key);
            if (!node || !actions(node).contains(action)) {
                lines.append(key + QStringLiteral(": no ") + action);
                continue;
            }
            const QString opened = popupOpenedBy([&]() { node->actionInterface()->doAction(action); });
            if (opened != clicked)
                lines.append(key + QLatin1Char(' ') + action + QStringLiteral(" opens \"") + opened
                    + QStringLiteral("\", a click \"") + clicked + QLatin1Char('"'));
        }
        if (!node->state().hasPopup)
            lines.append(key + QStringLiteral(": not marked as opening a popup"));
    }
    if (checked)
        *checked = count;
    return lines;
}

// A 10 ms timer looks for the active popup, so it fires even inside the popup's own loop; the
// first popup seen has its name recorded, is handed to `whileOpen`, then is closed, which lets the
// trigger return.
QString popupOpenedBy(const std::function<void()> &trigger, const std::function<void(QWidget *)> &whileOpen)
{
    // A menu runs an event loop of its own while it is open: it is looked at from inside that loop.
    QString name;
    // Only the first popup seen is recorded and closed.
    bool opened = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup || opened)
            return;
        opened = true;
        name = popup->objectName();
        if (whileOpen)
            whileOpen(popup);
        popup->close();
    });
    watch.start();
    trigger();
    // Waits up to three seconds for a popup to have opened and gone; a trigger that opens one
    // without blocking is served by this wait.
    waitUntil([&]() { return opened && !QApplication::activePopupWidget(); }, std::chrono::seconds(3));
    watch.stop();
    // A popup still open after the wait is closed, so no popup is left over for the next check.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    drainEvents();
    return name;
}

// The enumerator's name, e.g. "CheckBox"; a value with no enumerator gives its number instead.
QString roleName(QAccessible::Role role)
{
    const char *key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

} // namespace AccessibleTree
