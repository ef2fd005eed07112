/*
 * Makes the tool button open its menu on press and gives it an accessible node that behaves like a
 * menu button. The node takes its name from the visible text when none is set and reports the
 * popup and pressed states. It offers "ShowMenu" and "Press" only while the button is enabled and
 * has a menu, and carries either one out by opening the menu through the event loop.
 */
#include "ui/MenuButton.h"

#include "ui/Accessibility.h"

#include <QAccessibleWidget>
#include <QMenu>

namespace {

class MenuButtonAccessible final : public QAccessibleWidget
{
public:
    explicit MenuButtonAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ButtonMenu)
    {
    }

    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // An explicit accessible name wins; otherwise the shown text with mnemonic ampersands
        // removed is used, so "&Options" reads as "Options".
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QString shown = button()->text();
            shown.remove(QLatin1Char('&'));
            if (!shown.isEmpty())
                return shown;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        // Mirrors the button's down state, so the node reads as pressed while the menu is open
        // from a press.
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // Both actions are listed only while they can work, ahead of the base class's actions.
        if (widget()->isEnabled() && button()->menu())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        // Any other action name goes to the base class unchanged.
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Nothing happens when the button is disabled, has no menu, or its menu is already open.
        if (!widget()->isEnabled() || !button()->menu() || button()->menu()->isVisible())
            return;
        // The menu runs its own event loop until it closes: opened from the
        // event loop, the screen reader's call returns first, as a click does.
        QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
    }
};

} // namespace

MenuButton::MenuButton(QWidget *parent)
    : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    // Runs for every button made; the second and later calls put the same maker back, and the
    // factory is still installed only once.
    Accessibility::registerInterface(
        "MenuButton", [](QWidget *widget) -> QAccessibleInterface * { return new MenuButtonAccessible(widget); });
}
