/*
 * Turns hotkey bindings to and from their stored JSON and into display text. Decoding threads a
 * path down to the Json helpers, growing it to forms such as "<path>[1].keyCode", so an error
 * names the exact element and member. Display text puts the set modifiers in a fixed order, then a
 * key name looked up in a table keyed by macOS virtual key code, falling back to "Key<code>".
 */
#include "core/HotkeyBinding.h"

#include "platform/JsonCoding.h"

#include <array>

namespace {

// One table row: a stored key code and the text shown for that key.
struct KeyName
{
    quint32 code;
    const char *name; // UTF-8
};

// The names Linux desktops give the keys of a PC keyboard, by the stored
// (macOS virtual) code of each key's place; every other code reads
// "Key<code>". Places are physical (US layout), hence "6" before "5". Keypad
// keys carry the "KP " of their X key names, so none reads like a key of the
// main block; the ISO key between left Shift and Z is named by its "<".
// clang-format off
constexpr std::array<KeyName, 104> keyNames{{
    {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"},
    {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
    {10, "<"}, {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"},
    {15, "R"}, {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"},
    {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="},
    {25, "9"}, {26, "7"}, {27, "-"}, {28, "8"}, {29, "0"},
    {30, "]"}, {31, "O"}, {32, "U"}, {33, "["}, {34, "I"},
    {35, "P"}, {36, "Return"}, {37, "L"}, {38, "J"}, {39, "'"},
    {40, "K"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"},
    {45, "N"}, {46, "M"}, {47, "."}, {48, "Tab"}, {49, "Space"},
    {50, "`"}, {51, "Backspace"}, {53, "ESC"}, {64, "F17"}, {65, "KP Decimal"},
    {67, "KP Multiply"}, {69, "KP Add"}, {71, "Num Lock"}, {72, "Volume Up"}, {73, "Volume Down"},
    {74, "Volume Mute"}, {75, "KP Divide"}, {76, "KP Enter"}, {78, "KP Subtract"}, {79, "F18"},
    {80, "F19"}, {81, "KP Equal"}, {82, "KP 0"}, {83, "KP 1"}, {84, "KP 2"},
    {85, "KP 3"}, {86, "KP 4"}, {87, "KP 5"}, {88, "KP 6"}, {89, "KP 7"},
    {90, "F20"}, {91, "KP 8"}, {92, "KP 9"}, {96, "F5"}, {97, "F6"},
    {98, "F7"}, {99, "F3"}, {100, "F8"}, {101, "F9"}, {103, "F11"},
    {105, "F13"}, {106, "F16"}, {107, "F14"}, {109, "F10"}, {111, "F12"},
    {113, "F15"}, {114, "Insert"}, {115, "Home"}, {116, "PgUp"}, {117, "Del"},
    {118, "F4"}, {119, "End"}, {120, "F2"}, {121, "PgDn"}, {122, "F1"},
    {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
}};
// clang-format on

QString keyName(quint32 keyCode)
{
    // A linear scan of the table; a code without a row, such as 52, reads "Key52".
    for (const KeyName &entry : keyNames) {
        if (entry.code == keyCode)
            return QString::fromUtf8(entry.name);
    }
    return QStringLiteral("Key") + QString::number(keyCode);
}

} // namespace

HotkeyBinding HotkeyBinding::withNewId(quint32 keyCode, quint32 modifiers)
{
    // A fresh random UUID on each call, so two bindings of the same keys still compare unequal.
    return HotkeyBinding { QUuid::createUuid(), keyCode, modifiers };
}

QJsonObject HotkeyBinding::toJson() const
{
    // The codes are written as qint64 so that a quint32 above the int range still goes out as the
    // same whole number.
    return QJsonObject {
        { QStringLiteral("id"), Json::uuidString(id) },
        { QStringLiteral("keyCode"), QJsonValue(qint64(keyCode)) },
        { QStringLiteral("modifiers"), QJsonValue(qint64(modifiers)) },
    };
}

HotkeyBinding HotkeyBinding::fromJson(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = Json::toObject(value, path);
    const QString prefix = path + QLatin1Char('.');
    HotkeyBinding binding;
    // Reads one required key and converts it, handing both helpers the member's own path, such as
    // "<path>.modifiers".
    const auto member = [&](const QString &key, auto convert) {
        const QString memberPath = prefix + key;
        return convert(Json::required(object, key, memberPath), memberPath);
    };
    // The first member that fails throws, so the rest are not read and no partial binding is
    // returned.
    binding.id = member(QStringLiteral("id"), Json::toUuid);
    binding.keyCode = member(QStringLiteral("keyCode"), Json::toUInt32);
    binding.modifiers = member(QStringLiteral("modifiers"), Json::toUInt32);
    return binding;
}

QJsonArray HotkeyBinding::listToJson(const QList<HotkeyBinding> &bindings)
{
    QJsonArray array;
    for (const HotkeyBinding &binding : bindings)
        array.append(binding.toJson());
    return array;
}

QList<HotkeyBinding> HotkeyBinding::listFromJson(const QJsonValue &value, const QString &path)
{
    const QJsonArray array = Json::toArray(value, path);
    QList<HotkeyBinding> bindings;
    bindings.reserve(array.size());
    // The index joins the path, so a bad key code in the second element is reported as
    // "<path>[1].keyCode".
    for (qsizetype index = 0; index < array.size(); ++index)
        bindings.append(fromJson(array.at(index), path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']')));
    return bindings;
}

QString hotkeyModifierNames(quint32 modifiers)
{
    // The stored masks are the other keyboard's: option is Alt and command is
    // Super, the keys they are grabbed as.
    QStringList names;
    // The order comes from these checks, not from the bits or the press order: control, option and
    // command read "Ctrl+Alt+Super". Bits outside the four masks add no name.
    if (modifiers & HotkeyBinding::controlMask)
        names.append(QStringLiteral("Ctrl"));
    if (modifiers & HotkeyBinding::optionMask)
        names.append(QStringLiteral("Alt"));
    if (modifiers & HotkeyBinding::shiftMask)
        names.append(QStringLiteral("Shift"));
    if (modifiers & HotkeyBinding::commandMask)
        names.append(QStringLiteral("Super"));
    // No set modifier gives an empty text, which hotkeyDisplayString tests for.
    return names.join(QLatin1Char('+'));
}

QString hotkeyDisplayString(quint32 keyCode, quint32 modifiers)
{
    const QString names = hotkeyModifierNames(modifiers);
    // With no modifiers only the key name is shown, with no leading "+": code 49 alone reads
    // "Space", with option "Alt+Space".
    return names.isEmpty() ? keyName(keyCode) : names + QLatin1Char('+') + keyName(keyCode);
}

QString hotkeyListDisplayString(const QList<HotkeyBinding> &bindings)
{
    // An empty list reads "None" here and ["None"] in hotkeyDisplayStrings, never an empty text.
    if (bindings.isEmpty())
        return QStringLiteral("None");
    return hotkeyDisplayStrings(bindings).join(QStringLiteral(" or "));
}

QStringList hotkeyDisplayStrings(const QList<HotkeyBinding> &bindings)
{
    if (bindings.isEmpty())
        return { QStringLiteral("None") };
    QStringList texts;
    texts.reserve(bindings.size());
    for (const HotkeyBinding &binding : bindings)
        texts.append(hotkeyDisplayString(binding.keyCode, binding.modifiers));
    return texts;
}
