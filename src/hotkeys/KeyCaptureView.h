#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>

// Takes the keyboard focus while a combination is recorded and turns each key
// press into a stored key code (by physical key, from the native scan code) and
// a Carbon modifier mask. It keeps the held modifier keys itself, and it takes
// every key while focused: Tab and application shortcuts included.
class KeyCaptureView final : public QWidget
{
    Q_OBJECT
public:
    using KeyCapture = std::function<void(quint32 keyCode, quint32 modifiers, const std::optional<QString> &error)>;
    using ModifiersChanged = std::function<void(quint32 modifiers)>;

    static inline const QString noModifierError
        = QStringLiteral("Hotkey must include at least one modifier (Ctrl, Alt, Shift or Super)");
    static constexpr quint32 escapeKeyCode = 53;

    explicit KeyCaptureView(QWidget *parent = nullptr);

    KeyCapture onKeyCapture;
    ModifiersChanged onModifiersChanged;
    std::function<void()> onCancel;

    // Control 4096, option 2048, shift 512, command 256; other flags are ignored.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void keyDown(const class QKeyEvent *event);
    void modifierKey(quint32 virtualKey, bool down);
    quint32 heldMask() const;

    std::set<quint32> m_heldModifierKeys;
};
