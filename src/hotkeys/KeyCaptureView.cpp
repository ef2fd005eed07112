/*
 * Turns key events that reach this view while it has focus into stored key codes and modifier
 * masks for the recorder's callbacks. event() swallows shortcut overrides and every key event.
 * Modifier keys, found by mapping the native scan code, only change the set of held keys, and
 * modifierKey() reports it through onModifiersChanged when the combined mask changes. Other
 * presses go to keyDown(), which joins that mask with Qt's modifier flags and reports a capture or
 * the no-modifier error through onKeyCapture. Losing focus forgets the held keys.
 */
#include "hotkeys/KeyCaptureView.h"

#include "hotkeys/RecorderOutput.h"
#include "platform/linux/PhysicalKeyMap.h"
#include "core/HotkeyBinding.h"

#include <QKeyEvent>

namespace {

// Stored key codes of the modifier keys, left and right, and the mask each adds.
std::optional<quint32> maskOfModifierKey(quint32 virtualKey)
{
    // Only the presence of a value marks a modifier key: caps lock and function map to a mask of
    // 0, so event() still keeps them away from keyDown() while they add nothing to any mask.
    switch (virtualKey) {
    case 59:
    case 62:
        return HotkeyBinding::controlMask;
    case 58:
    case 61:
        return HotkeyBinding::optionMask;
    case 56:
    case 60:
        return HotkeyBinding::shiftMask;
    case 55:
    case 54:
        return HotkeyBinding::commandMask;
    case 57: // caps lock: a modifier key that adds nothing
    case 63: // function
        return 0U;
    default:
        return std::nullopt;
    }
}

} // namespace

KeyCaptureView::KeyCaptureView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("keyCaptureView"));
    // Strong focus lets both Tab and a click give the view the keyboard; with input methods off,
    // presses arrive as plain key events instead of composed text.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

quint32 KeyCaptureView::carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Shift, for example, yields controlMask + shiftMask.
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask += HotkeyBinding::controlMask;
    if (modifiers & Qt::AltModifier)
        mask += HotkeyBinding::optionMask;
    if (modifiers & Qt::ShiftModifier)
        mask += HotkeyBinding::shiftMask;
    if (modifiers & Qt::MetaModifier)
        mask += HotkeyBinding::commandMask;
    return mask;
}

quint32 KeyCaptureView::heldMask() const
{
    quint32 mask = 0;
    for (quint32 key : m_heldModifierKeys)
        mask |= maskOfModifierKey(key).value_or(0);
    return mask;
}

bool KeyCaptureView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claim the key so no application shortcut fires while recording.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Keys are matched by physical position through the X keycode, so the active layout does
        // not change the stored code.
        const auto virtualKey = PhysicalKeyMap::virtualKeyForXKeycode(keyEvent->nativeScanCode());
        if (virtualKey && maskOfModifierKey(*virtualKey)) {
            // Auto-repeat events of a held modifier are dropped so only real presses and releases
            // change the held set.
            if (!keyEvent->isAutoRepeat())
                modifierKey(*virtualKey, event->type() == QEvent::KeyPress);
        } else if (event->type() == QEvent::KeyPress) {
            keyDown(keyEvent);
        }
        // Every key event is accepted and consumed here, releases of ordinary keys included, so
        // QWidget::event never sees Tab and focus stays on the view.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void KeyCaptureView::focusOutEvent(QFocusEvent *event)
{
    // Releases that happen elsewhere never reach us: report the keys as let go.
    if (heldMask() != 0 && onModifiersChanged) {
        m_heldModifierKeys.clear();
        printRecorderLine(QStringLiteral("🟣 [KeyCaptureView] flagsChanged: 0"));
        onModifiersChanged(0);
    }
    // Cleared in every case, also when no callback is set, so a key held at focus loss is not
    // counted on return.
    m_heldModifierKeys.clear();
    QWidget::focusOutEvent(event);
}

void KeyCaptureView::modifierKey(quint32 virtualKey, bool down)
{
    const quint32 before = heldMask();
    if (down)
        m_heldModifierKeys.insert(virtualKey);
    else
        m_heldModifierKeys.erase(virtualKey);
    const quint32 mask = heldMask();
    // Holding both shift keys and letting one go leaves the mask unchanged, as does pressing caps
    // lock, so nothing is reported.
    if (mask == before)
        return;
    printRecorderLine(QStringLiteral("🟣 [KeyCaptureView] flagsChanged: %1").arg(mask));
    if (onModifiersChanged)
        onModifiersChanged(mask);
}

void KeyCaptureView::keyDown(const QKeyEvent *event)
{
    const auto keyCode = PhysicalKeyMap::virtualKeyForXKeycode(event->nativeScanCode());
    printRecorderLine(QStringLiteral("🟣 [KeyCaptureView] keyDown: keyCode=%1, modifiers=%2")
                          .arg(keyCode ? QString::number(*keyCode) : QStringLiteral("none"))
                          .arg(event->nativeModifiers()));
    // A scan code without a mapped key reports nothing through either callback.
    if (!keyCode) {
        printRecorderLine(QStringLiteral("🔴 [KeyCaptureView] Key without a place on the keyboard ignored"));
        return;
    }
    // Held modifier keys and the event's own modifier flags both count, so a modifier pressed
    // before focus arrived still counts through Qt's flags.
    const quint32 mask = heldMask() | carbonModifiers(event->modifiers());
    // Escape alone passes as a capture with mask 0; any other key without a modifier is reported
    // with its key code, mask 0 and noModifierError.
    if (mask == 0 && *keyCode != escapeKeyCode) {
        printRecorderLine(QStringLiteral("🔴 [KeyCaptureView] Validation failed: No modifiers"));
        if (onKeyCapture)
            onKeyCapture(*keyCode, 0, noModifierError);
        return;
    }
    printRecorderLine(QStringLiteral("🟢 [KeyCaptureView] Valid combination captured"));
    if (onKeyCapture)
        onKeyCapture(*keyCode, mask, std::nullopt);
}
