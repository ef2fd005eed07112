/*
 * Checks how a hotkey, a key code plus a modifier bit mask, becomes text, how HotkeyBinding values
 * compare, and how they go to and from JSON. The display tests run tables of inputs and expected
 * strings through hotkeyDisplayString, hotkeyModifierNames and the list helpers. The JSON tests
 * send bindings through compact text and back, and feed listFromJson lists with one malformed
 * element, which must throw JsonDecodeError naming the bad element or field.
 */
#include "core/HotkeyBinding.h"

#include "platform/JsonCoding.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Modifier bits as the tested functions read them: the cases pair command with Super, option with
// Alt and control with Ctrl, and bit 1024, between shift and option, has no name at all.
constexpr quint32 command = 256;
constexpr quint32 shift = 512;
constexpr quint32 option = 2048;
constexpr quint32 control = 4096;

// Key codes up to 126 without a name: the modifier keys, which are never
// captured as the key, and keys a PC keyboard does not have.
QSet<quint32> unnamedCodes()
{
    // Thirteen listed codes plus the ten from 54 to 63 make 23 unnamed codes, which leaves 104 of
    // the 127 codes from 0 to 126 with a name.
    QSet<quint32> codes { 52, 66, 68, 70, 77, 93, 94, 95, 102, 104, 108, 110, 112 };
    for (quint32 code = 54; code <= 63; ++code)
        codes.insert(code);
    return codes;
}

QJsonValue parsed(const char *json)
{
    // Parses one JSON value by wrapping it in an array and taking the first element back out,
    // giving a QJsonValue where fromJson alone gives a document.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

} // namespace

TEST(HotkeyBindingTest, DisplayStringNamesTheModifiersAsLinuxDesktopsDoInFixedOrderThenTheKey)
{
    // Beside the named rows the table covers the fallbacks: an unnamed code or any code above 126
    // reads Key followed by its decimal number, up to the full 4294967295, and a mask of all ones
    // still shows just the four names.
    const struct
    {
        quint32 keyCode;
        quint32 modifiers;
        const char *text;
    } cases[] = {
        { 42, option, "Alt+\\" },
        { 9, control | command, "Ctrl+Super+V" },
        { 0, control | option | shift | command, "Ctrl+Alt+Shift+Super+A" },
        { 53, 0, "ESC" },
        { 64, option, "Alt+F17" },
        { 51, control, "Ctrl+Backspace" },
        { 71, 0, "Num Lock" },
        { 76, shift, "Shift+KP Enter" },
        { 2, shift | control, "Ctrl+Shift+D" },
        // Bits beyond the four modifiers are kept in the value but never shown.
        { 0, 1024, "A" },
        { 0, 0xFFFFFFFFu, "Ctrl+Alt+Shift+Super+A" },
        { 10, 0, "<" },
        { 52, 0, "Key52" },
        { 127, 0, "Key127" },
        { 200, command, "Super+Key200" },
        { 0xFFFFFFFFu, 0, "Key4294967295" },
        { 117, option, "Alt+Del" },
        { 123, shift, "Shift+←" },
    };
    for (const auto &c : cases) {
        // The streamed key code and mask identify the failing row, since this loop sets no trace.
        EXPECT_EQ(hotkeyDisplayString(c.keyCode, c.modifiers), QString::fromUtf8(c.text))
            << "key " << c.keyCode << " modifiers " << c.modifiers;
    }
}

// The names alone follow the same fixed order as the full text; an empty mask gives an empty
// string rather than None, and bit 1024 is dropped.
TEST(HotkeyBindingTest, HeldModifiersReadByTheirNamesInFixedOrder)
{
    const struct
    {
        quint32 modifiers;
        const char *text;
    } cases[] = {
        { 0, "" },
        { control, "Ctrl" },
        { command, "Super" },
        { shift | option, "Alt+Shift" },
        { command | shift | option | control, "Ctrl+Alt+Shift+Super" },
        { 1024 | command, "Super" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(hotkeyModifierNames(c.modifiers), QString::fromUtf8(c.text)) << "modifiers " << c.modifiers;
}

TEST(HotkeyBindingTest, EveryKeyUpTo126HasANameExceptTheUnnamedOnes)
{
    // The names in key-code order; letters and digits follow the keys' physical
    // places. "_" stands for the blank inside a name.
    QStringList expectedNames = QStringLiteral(
        "A S D F H G Z X C V < B Q W E R Y T 1 2 3 4 6 5 = 9 7 - 8 0 ] O U [ I P Return L J ' K ; \\ , / N M . "
        "Tab Space ` Backspace ESC F17 KP_Decimal KP_Multiply KP_Add Num_Lock Volume_Up Volume_Down Volume_Mute "
        "KP_Divide KP_Enter KP_Subtract F18 F19 KP_Equal KP_0 KP_1 KP_2 KP_3 KP_4 KP_5 KP_6 KP_7 F20 KP_8 KP_9 "
        "F5 F6 F7 F3 F8 F9 F11 F13 F16 F14 F10 F12 F15 Insert Home PgUp Del F4 End F2 PgDn F1 ← → ↓ ↑")
                                    .split(QLatin1Char(' '));
    for (QString &name : expectedNames)
        name.replace(QLatin1Char('_'), QLatin1Char(' '));

    const QSet<quint32> unnamed = unnamedCodes();
    QStringList names;
    // Walks codes 0 to 126 inclusive; unnamed ones must read Key plus their number and are left
    // out, so names lines up entry by entry with expectedNames.
    for (quint32 code = 0; code <= 126; ++code) {
        const QString text = hotkeyDisplayString(code, 0);
        if (unnamed.contains(code)) {
            EXPECT_EQ(text, QStringLiteral("Key%1").arg(code));
        } else {
            names.append(text);
        }
    }
    // 127 codes less the 23 unnamed ones.
    EXPECT_EQ(names.size(), 104);
    EXPECT_EQ(names, expectedNames);
}

TEST(HotkeyBindingTest, ListTextsJoinWithOrAndAnEmptyListReadsNone)
{
    // With no bindings both forms read None, and the list form holds that single entry rather than
    // being empty.
    EXPECT_EQ(hotkeyListDisplayString({}), QStringLiteral("None"));
    EXPECT_EQ(hotkeyDisplayStrings({}), QStringList { QStringLiteral("None") });

    const QList<HotkeyBinding> two { HotkeyBinding::withNewId(42, option),
        HotkeyBinding::withNewId(2, control | option) };
    // Two bindings keep their order and are joined by the word or; the single binding below gets
    // no separator.
    EXPECT_EQ(hotkeyListDisplayString(two), QStringLiteral("Alt+\\ or Ctrl+Alt+D"));
    EXPECT_EQ(hotkeyDisplayStrings(two), (QStringList { QStringLiteral("Alt+\\"), QStringLiteral("Ctrl+Alt+D") }));

    const QList<HotkeyBinding> one { HotkeyBinding::withNewId(53, 0) };
    EXPECT_EQ(hotkeyListDisplayString(one), QStringLiteral("ESC"));
}

TEST(HotkeyBindingTest, BindingsAreEqualOnlyWithTheSameIdentifierAndCombination)
{
    // withNewId gives each binding a fresh id, so two bindings with the same key and modifiers
    // still differ; equality needs the id, key code and modifiers all to match, and a plain copy
    // keeps the id.
    const HotkeyBinding binding = HotkeyBinding::withNewId(42, option);
    const HotkeyBinding sameCombination = HotkeyBinding::withNewId(42, option);
    EXPECT_NE(binding.id, sameCombination.id);
    EXPECT_FALSE(binding == sameCombination);

    HotkeyBinding copy = binding;
    EXPECT_TRUE(copy == binding);
    copy.modifiers = option | command;
    EXPECT_FALSE(copy == binding);
    copy = binding;
    copy.keyCode = 43;
    EXPECT_FALSE(copy == binding);
}

TEST(HotkeyBindingTest, JsonRoundTripKeepsEveryBitAndWritesAnUpperCaseId)
{
    // The extremes 0 and 0xFFFFFFFF show that any quint32 survives the trip through a JSON number.
    const HotkeyBinding bindings[] = {
        HotkeyBinding::withNewId(42, option), HotkeyBinding::withNewId(0, 0),
        HotkeyBinding::withNewId(0xFFFFFFFFu, 0xFFFFFFFFu),
        HotkeyBinding::withNewId(200, 1024 | command), // a bit no name shows
    };
    static const QRegularExpression upperUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const HotkeyBinding &binding : bindings) {
        const QJsonObject json = binding.toJson();
        // QJsonObject returns its keys sorted, so this checks that exactly these three keys are
        // written, not the order they were written in.
        EXPECT_EQ(json.keys(),
            (QStringList { QStringLiteral("id"), QStringLiteral("keyCode"), QStringLiteral("modifiers") }));
        // The pattern demands upper-case hex in 8-4-4-4-12 groups with no braces.
        EXPECT_TRUE(upperUuid.match(json.value(QStringLiteral("id")).toString()).hasMatch());

        // Through the text, the way the settings store it.
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        // The second argument is the place name a decode error would report; it only matters if
        // decoding fails.
        const HotkeyBinding read = HotkeyBinding::fromJson(QJsonDocument::fromJson(text).object(), QStringLiteral("b"));
        EXPECT_TRUE(read == binding) << text.constData();
    }
}

TEST(HotkeyBindingTest, ALowerCaseIdIsAccepted)
{
    // 4352 is 4096 + 256, control with command; the lower-case id decodes to the same QUuid as its
    // upper-case spelling.
    const HotkeyBinding read = HotkeyBinding::fromJson(
        parsed(R"({"id":"6f1c2b8e-3d4a-4b5c-9e8f-0a1b2c3d4e5f","keyCode":9,"modifiers":4352})"), QStringLiteral("b"));
    EXPECT_EQ(read.id, QUuid(QStringLiteral("6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F")));
    EXPECT_EQ(read.keyCode, 9u);
    EXPECT_EQ(read.modifiers, 4352u);
}

TEST(HotkeyBindingTest, AMalformedBindingFailsTheWholeListAndNamesItsPlace)
{
    const char *good = R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":42,"modifiers":2048})";
    // Each case is a bad second element and the path its error must carry: the list name, the
    // index in brackets, then the field when one field is at fault. Missing or null keys,
    // negative, fractional, quoted or too large numbers (4294967296 is one past the quint32
    // range), a boolean mask, an id that is not a bare UUID and an array element all fail.
    const struct
    {
        const char *second;
        const char *path;
    } cases[] = {
        { R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":42})", "list[1].modifiers" },
        { R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":42,"modifiers":null})", "list[1].modifiers" },
        { R"({"keyCode":42,"modifiers":2048})", "list[1].id" },
        { R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":-1,"modifiers":0})", "list[1].keyCode" },
        { R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":4294967296,"modifiers":0})", "list[1].keyCode" },
        { R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":42.5,"modifiers":0})", "list[1].keyCode" },
        { R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":"42","modifiers":0})", "list[1].keyCode" },
        { R"({"id":"6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F","keyCode":42,"modifiers":true})", "list[1].modifiers" },
        { R"({"id":"not-a-uuid","keyCode":42,"modifiers":0})", "list[1].id" },
        { R"({"id":"{6F1C2B8E-3D4A-4B5C-9E8F-0A1B2C3D4E5F}","keyCode":42,"modifiers":0})", "list[1].id" },
        { R"({"id":42,"keyCode":42,"modifiers":0})", "list[1].id" },
        { R"([42, 2048])", "list[1]" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        // A valid first element shows decoding carries on past it and indices count from 0, so the
        // bad one is list[1].
        const QByteArray list = QByteArray("[") + good + "," + c.second + "]";
        try {
            HotkeyBinding::listFromJson(QJsonDocument::fromJson(list).array(), QStringLiteral("list"));
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError &error) {
            EXPECT_EQ(error.path(), QString::fromUtf8(c.path));
        }
    }
    // A lone object where an array belongs also throws.
    EXPECT_THROW(HotkeyBinding::listFromJson(parsed(good), QStringLiteral("list")), JsonDecodeError)
        << "one binding where a list belongs";
}
