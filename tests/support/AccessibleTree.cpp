#include "support/AccessibleTree.h"

#include <QMetaEnum>
#include <QWidget>

namespace AccessibleTree {

namespace {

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

void walk(QAccessibleInterface *node, const QString &path,
    const std::function<void(QAccessibleInterface *, const QString &)> &visitor, int depth)
{
    if (!node || !node->isValid() || depth > 64)
        return;
    visitor(node, path);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child)
            continue;
        walk(child, path + QLatin1Char('/') + describe(child), visitor, depth + 1);
    }
}

bool isItem(QAccessible::Role role)
{
    return role == QAccessible::ListItem || role == QAccessible::TreeItem || role == QAccessible::Cell
        || role == QAccessible::PageTab;
}

} // namespace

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

void visit(QWidget *root, const std::function<void(QAccessibleInterface *node, const QString &path)> &visitor)
{
    QAccessibleInterface *node = of(root);
    walk(node, node ? describe(node) : QString(), visitor, 0);
}

QStringList unnamedControls(QWidget *root)
{
    QStringList lines;
    visit(root, [&lines](QAccessibleInterface *node, const QString &path) {
        const QAccessible::Role role = node->role();
        if (!isInteractive(role))
            return;
        // Rows that cannot be picked (gaps between groups, disabled rows) are not controls.
        if (isItem(role) && (node->state().disabled || !node->state().selectable))
            return;
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            lines.append(path);
    });
    return lines;
}

QStringList controlsWithoutFocus(QWidget *root)
{
    QStringList lines;
    visit(root, [&lines](QAccessibleInterface *node, const QString &path) {
        if (!isInteractive(node->role()) || isItem(node->role()))
            return;
        // As in every radio group, Tab reaches the chosen one and the arrows the others.
        if (node->role() == QAccessible::RadioButton && !node->state().checked)
            return;
        auto *widget = qobject_cast<QWidget *>(node->object());
        if (widget && !(widget->focusPolicy() & Qt::TabFocus))
            lines.append(path + QStringLiteral(" (focus policy %1)").arg(int(widget->focusPolicy())));
    });
    return lines;
}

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

std::string problems(QWidget *root)
{
    QStringList lines;
    for (const QString &line : unnamedControls(root))
        lines.append(QStringLiteral("no name: ") + line);
    for (const QString &line : controlsWithoutFocus(root))
        lines.append(QStringLiteral("no keyboard focus: ") + line);
    for (const QString &line : fieldsWithoutCaption(root))
        lines.append(QStringLiteral("no caption: ") + line);
    return lines.join(QLatin1Char('\n')).toStdString();
}

QAccessibleInterface *of(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

QString roleName(QAccessible::Role role)
{
    const char *key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

} // namespace AccessibleTree
