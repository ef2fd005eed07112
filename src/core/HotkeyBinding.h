#pragma once

#include "platform/HotKeyRegistrar.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// One key combination of a hotkey function. Key codes are macOS virtual key
// codes and modifiers Carbon masks: the stored form every installation already
// has, translated to X11 only where keys are grabbed.
struct HotkeyBinding
{
    static constexpr quint32 commandMask = HotKeyRegistrar::commandMask;
    static constexpr quint32 shiftMask = HotKeyRegistrar::shiftMask;
    static constexpr quint32 optionMask = HotKeyRegistrar::optionMask;
    static constexpr quint32 controlMask = HotKeyRegistrar::controlMask;

    QUuid id;
    quint32 keyCode = 0;
    quint32 modifiers = 0;

    // Every creator gives a binding its own random identifier.
    static HotkeyBinding withNewId(quint32 keyCode, quint32 modifiers);

    // Same identifier too: two rows of one combination are still two rows.
    bool operator==(const HotkeyBinding &other) const = default;

    // {"id": upper-case UUID, "keyCode": number, "modifiers": number}.
    QJsonObject toJson() const;
    // Throws JsonDecodeError naming `path` on a missing key, a non-UUID id or a
    // number that is not an unsigned 32-bit integer.
    static HotkeyBinding fromJson(const QJsonValue &value, const QString &path);

    static QJsonArray listToJson(const QList<HotkeyBinding> &bindings);
    static QList<HotkeyBinding> listFromJson(const QJsonValue &value, const QString &path);
};

// "Ctrl+Alt+Shift+Super": the names of the set modifiers as Linux desktops
// write them, in that fixed order whatever order they were pressed in, joined
// by "+"; empty for none. Also the text of modifiers held while capturing.
QString hotkeyModifierNames(quint32 modifiers);

// "Ctrl+Shift+K": the names of the set modifiers in that fixed order, then the
// key's name ("Key<code>" for a key without one), joined by "+".
QString hotkeyDisplayString(quint32 keyCode, quint32 modifiers);

// The bindings' texts joined by " or "; "None" for an empty list.
QString hotkeyListDisplayString(const QList<HotkeyBinding> &bindings);

// One text per binding; ["None"] for an empty list, so a card never shows blank.
QStringList hotkeyDisplayStrings(const QList<HotkeyBinding> &bindings);
