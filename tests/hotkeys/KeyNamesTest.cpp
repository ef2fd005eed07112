/*
 * Checks that every key the recorder's capture view can store is shown by hotkeyDisplayString
 * under its own Linux name. A table lists each non-modifier key of a PC keyboard by X keycode,
 * with the expected display name and the other names the key goes by. The test holds Control and
 * presses every X keycode from 8 to 255 on a KeyCaptureView. The captured set must equal the
 * table, each display string must be "Ctrl+" plus the table name, and no name may be a bare code
 * or the name or alias of another key.
 */
#include "core/HotkeyBinding.h"
#include "hotkeys/KeyCaptureView.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct LinuxKey
{
    // The X keycode, which the capture view receives as the native scan code.
    quint32 xKeycode;
    const char *name; // UTF-8
    // Other names the same key goes by on Linux (X key names, printed labels).
    QStringList otherNames;
};

// Every key of a PC keyboard (105 keys and the usual extras) that is not a
// modifier, with the name it must be shown by and the other names it has.
// X keycodes are the kernel's key codes plus 8.
const QList<LinuxKey> &pcKeyboard()
{
    // Built once on first call and returned by reference, so the pointers the test keeps into it
    // stay valid.
    static const QList<LinuxKey> keys {
        { 9, "ESC", { "Escape", "Esc" } },
        { 10, "1", {} },
        { 11, "2", {} },
        { 12, "3", {} },
        { 13, "4", {} },
        { 14, "5", {} },
        { 15, "6", {} },
        { 16, "7", {} },
        { 17, "8", {} },
        { 18, "9", {} },
        { 19, "0", {} },
        { 20, "-", { "minus" } },
        { 21, "=", { "equal" } },
        { 22, "Backspace", { "BackSpace" } },
        { 23, "Tab", {} },
        { 24, "Q", {} },
        { 25, "W", {} },
        { 26, "E", {} },
        { 27, "R", {} },
        { 28, "T", {} },
        { 29, "Y", {} },
        { 30, "U", {} },
        { 31, "I", {} },
        { 32, "O", {} },
        { 33, "P", {} },
        { 34, "[", { "bracketleft" } },
        { 35, "]", { "bracketright" } },
        { 36, "Return", { "Enter" } },
        { 38, "A", {} },
        { 39, "S", {} },
        { 40, "D", {} },
        { 41, "F", {} },
        { 42, "G", {} },
        { 43, "H", {} },
        { 44, "J", {} },
        { 45, "K", {} },
        { 46, "L", {} },
        { 47, ";", { "semicolon" } },
        { 48, "'", { "apostrophe" } },
        { 49, "`", { "grave" } },
        { 51, "\\", { "backslash" } },
        { 52, "Z", {} },
        { 53, "X", {} },
        { 54, "C", {} },
        { 55, "V", {} },
        { 56, "B", {} },
        { 57, "N", {} },
        { 58, "M", {} },
        { 59, ",", { "comma" } },
        { 60, ".", { "period" } },
        { 61, "/", { "slash" } },
        { 63, "KP Multiply", { "KP_Multiply", "*" } },
        { 65, "Space", { "space" } },
        { 67, "F1", {} },
        { 68, "F2", {} },
        { 69, "F3", {} },
        { 70, "F4", {} },
        { 71, "F5", {} },
        { 72, "F6", {} },
        { 73, "F7", {} },
        { 74, "F8", {} },
        { 75, "F9", {} },
        { 76, "F10", {} },
        { 77, "Num Lock", { "Num_Lock", "NumLock" } },
        { 79, "KP 7", { "KP_7", "KP_Home" } },
        { 80, "KP 8", { "KP_8", "KP_Up" } },
        { 81, "KP 9", { "KP_9", "KP_Prior" } },
        { 82, "KP Subtract", { "KP_Subtract" } },
        { 83, "KP 4", { "KP_4", "KP_Left" } },
        { 84, "KP 5", { "KP_5", "KP_Begin" } },
        { 85, "KP 6", { "KP_6", "KP_Right" } },
        { 86, "KP Add", { "KP_Add", "+" } },
        { 87, "KP 1", { "KP_1", "KP_End" } },
        { 88, "KP 2", { "KP_2", "KP_Down" } },
        { 89, "KP 3", { "KP_3", "KP_Next" } },
        { 90, "KP 0", { "KP_0", "KP_Insert" } },
        { 91, "KP Decimal", { "KP_Decimal", "KP_Delete" } },
        { 94, "<", { "less", "102nd" } },
        { 95, "F11", {} },
        { 96, "F12", {} },
        { 104, "KP Enter", { "KP_Enter" } },
        { 106, "KP Divide", { "KP_Divide" } },
        { 110, "Home", {} },
        { 111, "↑", { "Up" } },
        { 112, "PgUp", { "Page Up", "Page_Up", "Prior" } },
        { 113, "←", { "Left" } },
        { 114, "→", { "Right" } },
        { 115, "End", {} },
        { 116, "↓", { "Down" } },
        { 117, "PgDn", { "Page Down", "Page_Down", "Next" } },
        { 118, "Insert", { "Ins" } },
        { 119, "Del", { "Delete" } },
        { 121, "Volume Mute", { "XF86AudioMute", "Mute" } },
        { 122, "Volume Down", { "XF86AudioLowerVolume" } },
        { 123, "Volume Up", { "XF86AudioRaiseVolume" } },
        { 125, "KP Equal", { "KP_Equal" } },
        { 191, "F13", {} },
        { 192, "F14", {} },
        { 193, "F15", {} },
        { 194, "F16", {} },
        { 195, "F17", {} },
        { 196, "F18", {} },
        { 197, "F19", {} },
        { 198, "F20", {} },
    };
    return keys;
}

constexpr quint32 xControlL = 37;

// Presses every X keycode with Ctrl held on the recorder's capture view, as a
// user would, and keeps the stored code of each key it captures.
QMap<quint32, quint32> captureEveryKey()
{
    // A bare view that is never shown; each event reaches it directly through sendEvent.
    KeyCaptureView view;
    QMap<quint32, quint32> storedByXKeycode;
    std::optional<quint32> captured;
    // Keeps only key codes that arrive without an error, and ignores the modifier argument.
    view.onKeyCapture = [&](quint32 keyCode, quint32, const std::optional<QString> &error) {
        if (!error)
            captured = keyCode;
    };
    // Control is pressed once and never released, and each later press also carries
    // ControlModifier, so every key meets the modifier rule.
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, xControlL, 0, 0);
    QApplication::sendEvent(&view, &control);
    // Covers the whole X keycode range from 8 to 255, whatever the table holds.
    for (quint32 xKeycode = 8; xKeycode <= 255; ++xKeycode) {
        if (xKeycode == xControlL)
            continue;
        // Cleared for each key, so a key the view refuses or ignores is not credited with the
        // previous key's code.
        captured.reset();
        // Key_unknown leaves the scan code as the only thing the view can capture from.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::ControlModifier, xKeycode, 0, 0);
        QApplication::sendEvent(&view, &press);
        // Each press is followed by its release, as a user would type it.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::ControlModifier, xKeycode, 0, 0);
        QApplication::sendEvent(&view, &release);
        if (captured)
            storedByXKeycode.insert(xKeycode, *captured);
    }
    return storedByXKeycode;
}

TEST(KeyNamesTest, EveryKeyTheRecorderCapturesIsShownByItsOwnLinuxName)
{
    const QMap<quint32, quint32> captured = captureEveryKey();
    QMap<quint32, const LinuxKey *> table;
    for (const LinuxKey &key : pcKeyboard())
        table.insert(key.xKeycode, &key);
    // Both directions count: a key captured without a table entry fails here, and so does a table
    // entry that is never captured.
    EXPECT_EQ(captured.keys(), table.keys()) << "the table lists exactly the keys the recorder captures";

    const QRegularExpression code(QStringLiteral("^Key[0-9]+$"));
    for (auto it = captured.cbegin(); it != captured.cend(); ++it) {
        const LinuxKey *key = table.value(it.key());
        // Keys without an entry were already reported by the comparison of key sets.
        if (!key)
            continue;
        const QString shown = hotkeyDisplayString(it.value(), HotkeyBinding::controlMask);
        // Strips the prefix by its length, and the next check confirms the prefix was really
        // there.
        const QString name = shown.mid(QStringLiteral("Ctrl+").size());
        EXPECT_EQ(shown, QStringLiteral("Ctrl+") + name);
        // A name of Key followed by digits would mean the display fell back to the number instead
        // of a name.
        EXPECT_FALSE(code.match(name).hasMatch())
            << "X keycode " << key->xKeycode << " reads as the code " << name.toStdString();
        EXPECT_EQ(name.toStdString(), std::string(key->name)) << "X keycode " << key->xKeycode;
        // Compares against every other key, so no two keys are shown alike, and no key shows a
        // name another key also goes by.
        for (const LinuxKey &other : pcKeyboard()) {
            if (other.xKeycode == key->xKeycode)
                continue;
            EXPECT_NE(name, QString::fromUtf8(other.name))
                << "X keycode " << key->xKeycode << " shows the name of X keycode " << other.xKeycode;
            EXPECT_FALSE(other.otherNames.contains(name))
                << "X keycode " << key->xKeycode << " shows \"" << name.toStdString() << "\", a name of X keycode "
                << other.xKeycode;
        }
    }
}

} // namespace
