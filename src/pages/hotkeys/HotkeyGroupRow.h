#pragma once

#include "core/HotkeyBinding.h"
#include "pages/hotkeys/HotkeyBindingView.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One hot-key function: its title and description beside its first
// combination, one more line per further combination, and "Add another" while
// the pointer is over it. The bindings belong to the page; the row only shows
// them and hands the rows' requests on.
class HotkeyGroupRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowMinHeight = 44;

    HotkeyGroupRow(int groupIndex, const QString &title, const QString &description, QWidget *parent = nullptr);

    int groupIndex() const { return m_groupIndex; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *addButton() const { return m_addButton; }
    QList<HotkeyBindingView *> bindingViews() const;
    HotkeyBindingView *bindingView(const QUuid &id) const;
    bool isHovering() const { return m_hovering; }

    // Rebuilds the lines from `bindings`, plus a line for a `draft` being added.
    // `makeActions` gives each line the page's actions for its binding.
    void setBindings(const QList<HotkeyBinding> &bindings, std::optional<QUuid> draft,
        const std::function<HotkeyBindingView::Actions(const QUuid &id, bool isDraft)> &makeActions);
    // The page-wide state every group follows: the binding being edited, the
    // open delete confirmation, and whether another binding may still be added.
    void applyPageState(std::optional<QUuid> activeBindingID, bool showingDeleteConfirmation, bool canAdd);

Q_SIGNALS:
    void addRequested();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);
    void followFocus();
    void applyState();

    int m_groupIndex;
    QVBoxLayout *m_lines = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_none = nullptr;
    QHBoxLayout *m_firstLine = nullptr;
    QWidget *m_addLine = nullptr;
    QPushButton *m_addButton = nullptr;
    QList<QPointer<HotkeyBindingView>> m_views;
    QList<QWidget *> m_extraLines;

    bool m_hovering = false;
    // The keyboard's stand-in for the pointer: the focus inside the row shows what hovering shows.
    bool m_focusInside = false;
    std::optional<QUuid> m_activeBindingID;
    bool m_showingDeleteConfirmation = false;
    bool m_canAdd = true;
};
