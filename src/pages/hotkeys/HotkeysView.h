#pragma once

#include "core/AppSettings.h"
#include "hotkeys/HotkeyManager.h"
#include "pages/hotkeys/HotkeyBindingView.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class HotkeyGroupRow;
class QMessageBox;
class ToastManager;

// The Hotkeys page: the key combinations of dictation, paste last and cancel,
// each re-recorded in place, added (at most ten per function) or deleted after
// a confirmation.
//
// While a row captures, every global hot key is out of service, so the keys
// reach the row instead of firing; they come back when capture ends, the edit
// is cancelled, the page is hidden or destroyed, or its window stops being
// active (which cancels the capture). A combination another
// binding already has is refused in the row. Each store loads the settings,
// changes only the one list, and saves; the shown copy follows
// "HotkeySettingsChanged" whenever no row is being edited.
//
// The delete confirmation is a window-modal child named "deleteConfirmation".
class HotkeysView final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString navigationTitle = QStringLiteral("Hotkeys");

    struct Function
    {
        QString section;
        QString title;
        QString description;
        quint32 functionID;
        QList<HotkeyBinding> AppSettings::*list;
    };
    // Dictation, paste last, cancel: the order of the groups.
    static const std::array<Function, 3> &functions();

    // The page over the program's shared hot-key manager and toasts.
    explicit HotkeysView(QWidget *parent = nullptr);
    HotkeysView(HotkeyManager &manager, ToastManager &toasts, QWidget *parent = nullptr);
    ~HotkeysView() override;

    const AppSettings &settings() const { return m_settings; }
    std::optional<QUuid> activeBindingID() const;
    bool isHoldingHotkeys() const { return m_suspension.isActive(); }
    HotkeyGroupRow *groupRow(int groupIndex) const { return m_groups.at(groupIndex); }
    std::optional<std::pair<QUuid, int>> bindingToDelete() const { return m_bindingToDelete; }

    // Why `keyCode` + `modifiers` cannot be the combination of binding `id` in
    // group `groupIndex`: a key only cancel may have alone, or a combination
    // another binding has. None when it can.
    std::optional<QString> refusalFor(int groupIndex, const QUuid &id, quint32 keyCode, quint32 modifiers) const;

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Edit
    {
        int groupIndex = 0;
        QUuid id;
        bool isDraft = false;
    };

    void reload();
    void rebuild();
    void applyPageState();
    void refreshProblems();
    HotkeyBindingView::Actions actionsFor(int groupIndex, const QUuid &id, bool isDraft);

    bool beginEdit(int groupIndex, const QUuid &id, bool isDraft);
    void endEdit();
    void addBinding(int groupIndex);
    void confirm(int groupIndex, const HotkeyBinding &binding, bool isDraft);
    void requestDelete(int groupIndex, const QUuid &id);
    void confirmDelete(int groupIndex, const QUuid &id);
    // Loads the settings, applies `change` to the list of `groupIndex` and saves;
    // posts "HotkeySettingsChanged" once the store holds the change.
    bool store(int groupIndex, const std::function<bool(QList<HotkeyBinding> &list)> &change);

    HotkeyManager &m_manager;
    ToastManager &m_toasts;
    AppSettings m_settings;
    std::array<HotkeyGroupRow *, 3> m_groups {};
    std::optional<Edit> m_edit;
    HotkeyManager::Suspension m_suspension;
    bool m_reloadPending = false;
    std::optional<std::pair<QUuid, int>> m_bindingToDelete;
    QPointer<QMessageBox> m_deleteConfirmation;
};
