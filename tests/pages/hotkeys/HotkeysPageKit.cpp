/*
 * Sends a chord of Key values to a binding row's capture view in the order a keyboard would, and
 * gives the page's screenshot paths. The modifier state builds up as keys go down and drains as
 * they come up in reverse, then queued events are drained before returning.
 */
#include "HotkeysPageKit.h"

#include "hotkeys/HotkeyRecorderView.h"
#include "hotkeys/KeyCaptureView.h"
#include "pages/hotkeys/HotkeyBindingView.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>

namespace HotkeysPageKit {

void press(HotkeyBindingView *row, const QList<Key> &keys)
{
    QWidget *target = row->recorder()->captureView();
    Qt::KeyboardModifiers held;
    const auto send = [target](QEvent::Type type, const Key &key, Qt::KeyboardModifiers modifiers) {
        // The key's X keycode goes in as the native scan code; the native virtual key and native
        // modifiers stay zero.
        QKeyEvent event(type, key.qtKey, modifiers, key.xKeycode, 0, 0);
        QApplication::sendEvent(target, &event);
    };
    for (const Key &key : keys) {
        // Each key is sent with the modifiers held before it. For control, alt, p: Control goes
        // with none, Alt with Control, and P with Control and Alt.
        send(QEvent::KeyPress, key, held);
        held |= key.modifier;
    }
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
        // A release still carries its own modifier, because it is cleared only after sending.
        // Alt's release carries Control and Alt.
        send(QEvent::KeyRelease, *key, held);
        held &= ~Qt::KeyboardModifiers(key->modifier);
    }
    drainEvents();
}

QString screenshotPath(const QString &name)
{
    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/hotkeys-") + name + QStringLiteral(".png");
}

} // namespace HotkeysPageKit
