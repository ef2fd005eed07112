#pragma once

#include "core/HotkeyBinding.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class HotkeyChip;
class HotkeyRecorderView;
class QLabel;
class QPushButton;
class QToolButton;

// One key combination of a hot-key function, re-recorded in place: Edit starts
// capture, a valid combination waits for confirm or cancel, and only confirm
// hands a new binding to the page. A draft (a binding being added) has no
// combination yet and never reaches the settings unless it is confirmed.
//
// The row asks the page before it starts, so at most one row of the page
// records, and tells the page when capture ends so the hot keys can come back.
class HotkeyBindingView final : public QWidget
{
    Q_OBJECT
public:
    enum class State { idle, recording, captured };

    struct Actions
    {
        // May this row start an edit now? The page says no while another row edits.
        std::function<bool()> beginEdit;
        // Why a captured combination cannot be taken; none when it can.
        std::function<std::optional<QString>(quint32 keyCode, quint32 modifiers)> validate;
        // Capture is over (a combination taken, or the edit ended).
        std::function<void()> recordingEnded;
        std::function<void(const HotkeyBinding &binding)> confirm;
        std::function<void()> cancel;
        std::function<void()> requestDelete;
    };

    // `binding` none: a draft, identified by `id`.
    HotkeyBindingView(
        const QUuid &id, std::optional<HotkeyBinding> binding, Actions actions, QWidget *parent = nullptr);
    ~HotkeyBindingView() override;

    QUuid bindingID() const { return m_id; }
    const std::optional<HotkeyBinding> &binding() const { return m_binding; }
    bool isDraft() const { return !m_binding.has_value(); }
    State state() const { return m_state; }
    std::optional<quint32> capturedKeyCode() const { return m_capturedKeyCode; }
    std::optional<quint32> capturedModifiers() const { return m_capturedModifiers; }
    // The refusal shown under the chip (a combination taken by another function).
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString chipText() const;
    HotkeyRecorderView *recorder() const { return m_recorder; }

    // Page-wide facts the row follows.
    void setRowHovering(bool hovering);
    void setCanDelete(bool canDelete);
    void setAnotherBindingActive(bool active);
    // Why the stored binding is not in service; none when it is.
    void setProblem(std::optional<QString> problem);

    void beginRecording();
    void saveCapturedBinding();
    void cancelEditing();

    // The function's name, which screen readers give the chip.
    void setCaption(const QString &caption);
    // Gives the keyboard focus to the chip.
    void focusChip();
    HotkeyChip *chip() const { return m_chip; }

protected:
    // With a combination captured, Return saves it and Escape drops it.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onRecorderStopped();
    void setState(State state);
    void refresh();

    QUuid m_id;
    std::optional<HotkeyBinding> m_binding;
    Actions m_actions;

    State m_state = State::idle;
    std::optional<quint32> m_capturedKeyCode;
    std::optional<quint32> m_capturedModifiers;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_problem;
    bool m_rowHovering = false;
    bool m_canDelete = false;
    bool m_anotherBindingActive = false;

    QPushButton *m_editButton = nullptr;
    HotkeyChip *m_chip = nullptr;
    QToolButton *m_confirmButton = nullptr;
    QToolButton *m_cancelButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QLabel *m_message = nullptr;
    HotkeyRecorderView *m_recorder = nullptr;
};
