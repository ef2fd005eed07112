#include "core/HotkeyBinding.h"

#include "platform/JsonCoding.h"

#include <array>

namespace {

struct KeyName
{
    quint32 code;
    const char *name; // UTF-8
};

// The names of the macOS virtual key codes a user can see; every other code
// reads "Key<code>". Positions are physical (ANSI layout), hence "6" before "5".
// clang-format off
constexpr std::array<KeyName, 75> keyNames{{
    {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"},
    {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
    {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"},
    {16, "Y"}, {17, "T"}, {18, "1"}, {19, "2"}, {20, "3"},
    {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"},
    {26, "7"}, {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"},
    {31, "O"}, {32, "U"}, {33, "["}, {34, "I"}, {35, "P"},
    {36, "Return"}, {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"},
    {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"},
    {46, "M"}, {47, "."}, {48, "Tab"}, {49, "Space"}, {50, "`"},
    {51, "Delete"}, {53, "ESC"}, {71, "Clear"}, {76, "Enter"}, {96, "F5"},
    {97, "F6"}, {98, "F7"}, {99, "F3"}, {100, "F8"}, {101, "F9"},
    {103, "F11"}, {109, "F10"}, {111, "F12"}, {115, "Home"}, {116, "PgUp"},
    {117, "Del"}, {118, "F4"}, {119, "End"}, {120, "F2"}, {121, "PgDn"},
    {122, "F1"}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
}};
// clang-format on

QString keyName(quint32 keyCode)
{
    for (const KeyName &entry : keyNames) {
        if (entry.code == keyCode)
            return QString::fromUtf8(entry.name);
    }
    return QStringLiteral("Key") + QString::number(keyCode);
}

} // namespace

HotkeyBinding HotkeyBinding::withNewId(quint32 keyCode, quint32 modifiers)
{
    return HotkeyBinding { QUuid::createUuid(), keyCode, modifiers };
}

QJsonObject HotkeyBinding::toJson() const
{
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
    const auto member = [&](const QString &key, auto convert) {
        const QString memberPath = prefix + key;
        return convert(Json::required(object, key, memberPath), memberPath);
    };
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
    for (qsizetype index = 0; index < array.size(); ++index)
        bindings.append(fromJson(array.at(index), path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']')));
    return bindings;
}

QString hotkeyModifierNames(quint32 modifiers)
{
    // The stored masks are the other keyboard's: option is Alt and command is
    // Super, the keys they are grabbed as.
    QStringList names;
    if (modifiers & HotkeyBinding::controlMask)
        names.append(QStringLiteral("Ctrl"));
    if (modifiers & HotkeyBinding::optionMask)
        names.append(QStringLiteral("Alt"));
    if (modifiers & HotkeyBinding::shiftMask)
        names.append(QStringLiteral("Shift"));
    if (modifiers & HotkeyBinding::commandMask)
        names.append(QStringLiteral("Super"));
    return names.join(QLatin1Char('+'));
}

QString hotkeyDisplayString(quint32 keyCode, quint32 modifiers)
{
    const QString names = hotkeyModifierNames(modifiers);
    return names.isEmpty() ? keyName(keyCode) : names + QLatin1Char('+') + keyName(keyCode);
}

QString hotkeyListDisplayString(const QList<HotkeyBinding> &bindings)
{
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
