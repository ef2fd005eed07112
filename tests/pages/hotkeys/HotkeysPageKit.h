#pragma once

#include "core/HotkeyBinding.h"

#include <QList>
#include <QString>

class HotkeyBindingView;

// Keys as the X server names them (X keycode = evdev + 8), pressed into a row's
// capture view the way the keyboard delivers them: modifiers first, each
// release after the key.
namespace HotkeysPageKit {

struct Key
{
    int qtKey;
    quint32 xKeycode;
    Qt::KeyboardModifier modifier = Qt::NoModifier; // set for a modifier key
};

inline const Key control { Qt::Key_Control, 37, Qt::ControlModifier };
inline const Key alt { Qt::Key_Alt, 64, Qt::AltModifier };
inline const Key shift { Qt::Key_Shift, 50, Qt::ShiftModifier };
inline const Key a { Qt::Key_A, 38 };
inline const Key p { Qt::Key_P, 33 };
inline const Key backslash { Qt::Key_Backslash, 51 };
inline const Key escape { Qt::Key_Escape, 9 };

// Presses `keys` together into the capture view of `row`, then lets them go.
void press(HotkeyBindingView *row, const QList<Key> &keys);

// Where the page's screenshots go.
QString screenshotPath(const QString &name);

} // namespace HotkeysPageKit
