#pragma once

#include <QToolButton>

// A tool button whose menu opens as soon as it is pressed (the pages' "…"
// buttons, the language pickers and badges). Screen readers meet a menu
// button whose "ShowMenu" and "Press" actions open the menu, as a click does:
// the toolkit's own node for a button of this kind offers "ShowMenu" and
// then ignores it.
class MenuButton final : public QToolButton
{
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);
};
