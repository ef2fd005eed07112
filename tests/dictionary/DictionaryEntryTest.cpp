/*
 * Checks DictionaryEntry on its own: the raw type names, language matching, validity, the
 * normalized trigger key, JSON coding of one entry and of a list, and equality. Entries come from
 * the word and replacement builders. JSON literals become objects through the local object helper.
 * Tests that encode or compare freshly made entries hold a TestPlatform for their whole body.
 */
#include "dictionary/DictionaryEntry.h"

#include "dictionary/EntryBuilders.h"
#include "platform/JsonCoding.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Parses a JSON literal and returns its top-level object. Text that does not parse gives a null
// document, whose object() is empty.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Only the exact spellings map to a type, so a capitalised name or an empty string gives an empty
// optional. rawValue gives back the same spelling each type is read from.
TEST(DictionaryEntryTest, TypeRawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(dictionaryEntryTypeFromRaw(QStringLiteral("customWord")), DictionaryEntryType::customWord);
    EXPECT_EQ(dictionaryEntryTypeFromRaw(QStringLiteral("replacement")), DictionaryEntryType::replacement);
    EXPECT_FALSE(dictionaryEntryTypeFromRaw(QStringLiteral("Replacement")));
    EXPECT_FALSE(dictionaryEntryTypeFromRaw(QString()));
    EXPECT_EQ(rawValue(DictionaryEntryType::customWord), QStringLiteral("customWord"));
    EXPECT_EQ(rawValue(DictionaryEntryType::replacement), QStringLiteral("replacement"));
}

TEST(DictionaryEntryTest, LanguageMatching)
{
    // One row per case: the entry's own language (absent, empty or a code), the requested
    // language, and whether they should match.
    struct Case
    {
        std::optional<QString> own;
        QString requested;
        bool matches;
    };
    // The rows show the rule. An absent and an empty own language behave alike: each matches only
    // an empty or "en" request. "all" matches any request. A specific code matches only itself,
    // case-sensitively, so own "de" fails a request for "all".
    const Case cases[] = {
        { std::nullopt, QStringLiteral("en"), true },
        { std::nullopt, QString(), true },
        { std::nullopt, QStringLiteral("de"), false },
        { QString(), QStringLiteral("en"), true },
        { QString(), QString(), true },
        { QString(), QStringLiteral("fr"), false },
        { QStringLiteral("EN"), QStringLiteral("en"), false },
        { QStringLiteral("all"), QStringLiteral("ja"), true },
        { QStringLiteral("all"), QString(), true },
        { QStringLiteral("all"), QStringLiteral("all"), true },
        { QStringLiteral("de"), QStringLiteral("all"), false },
        { QStringLiteral("de"), QStringLiteral("de"), true },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(word(QStringLiteral("x"), c.own).matchesLanguage(c.requested), c.matches)
            << c.own.value_or(QStringLiteral("<none>")).toStdString() << " vs '" << c.requested.toStdString() << "'";
    }
}

// Blanks, tabs and the no-break space count as empty, but a line break is content: an expansion of
// only "\n" is valid, one of only "\t" is not. A custom word is judged by its expansion alone, so
// a blank trigger does not spoil it. A replacement needs a trigger that is present and not blank.
TEST(DictionaryEntryTest, ValidityTrimsBlanksAndTabsButNotLineBreaks)
{
    EXPECT_FALSE(word(QStringLiteral(" \t ")).isValid());
    EXPECT_FALSE(word(QStringLiteral("\u00A0")).isValid()); // a space separator too
    DictionaryEntry wordWithTrigger = word(QStringLiteral("Zembra"));
    wordWithTrigger.trigger = QStringLiteral("  ");
    EXPECT_TRUE(wordWithTrigger.isValid());

    EXPECT_FALSE(replacement(QStringLiteral("  "), QStringLiteral("X")).isValid());
    DictionaryEntry noTrigger = replacement(QString(), QStringLiteral("X"));
    noTrigger.trigger.reset();
    EXPECT_FALSE(noTrigger.isValid());
    EXPECT_TRUE(replacement(QStringLiteral("brb"), QStringLiteral("\n")).isValid());
    EXPECT_FALSE(replacement(QStringLiteral("brb"), QStringLiteral("\t")).isValid());
}

// The key trims surrounding whitespace and lower-cases, so "  Foo Bar\t" becomes "foo bar". An
// all-blank trigger gives a present empty string, not an absent value. A custom word gives no key
// at all even when a trigger is set.
TEST(DictionaryEntryTest, NormalizedTrigger)
{
    EXPECT_EQ(
        replacement(QStringLiteral("  Foo Bar\t"), QStringLiteral("x")).normalizedTrigger(), QStringLiteral("foo bar"));
    EXPECT_EQ(replacement(QStringLiteral("   "), QStringLiteral("x")).normalizedTrigger(), QString());
    EXPECT_TRUE(replacement(QStringLiteral("   "), QStringLiteral("x")).normalizedTrigger().has_value());
    EXPECT_EQ(replacement(QStringLiteral("ÄRGER"), QStringLiteral("x")).normalizedTrigger(), QStringLiteral("ärger"));
    // Canonically equal triggers give one key, whichever way the accent was typed.
    EXPECT_EQ(replacement(QStringLiteral("CAFE\u0301"), QStringLiteral("x")).normalizedTrigger(),
        replacement(QStringLiteral("caf\u00E9"), QStringLiteral("x")).normalizedTrigger());
    DictionaryEntry customWithTrigger = word(QStringLiteral("x"));
    customWithTrigger.trigger = QStringLiteral("foo");
    EXPECT_FALSE(customWithTrigger.normalizedTrigger().has_value());
}

// With trigger, language and sourceDevice absent, only six keys are written. QJsonObject lists
// keys in sorted order, so the expected list is alphabetical. The id is a 36-character string with
// no lower-case letters.
TEST(DictionaryEntryTest, EncodingLeavesAbsentOptionalsOutAndWritesUpperCaseIds)
{
    TestPlatform platform;
    DictionaryEntry entry = word(QStringLiteral("Zembra"));
    const QJsonObject encoded = entry.toJson();
    EXPECT_EQ(encoded.keys(), (QStringList { "createdAt", "expansion", "id", "isEnabled", "modifiedAt", "type" }));
    EXPECT_EQ(encoded.value("id").toString(), encoded.value("id").toString().toUpper());
    EXPECT_EQ(encoded.value("id").toString().size(), 36);

    // An empty language is written and read back as present but empty, unlike an absent one.
    entry.language = QString();
    EXPECT_EQ(DictionaryEntry::fromJson(entry.toJson()).language, QString()); // empty survives
}

// A createdAt of 0 is the reference instant itself. A modifiedAt of 86400.25 lands one day and 250
// ms after it, and encoding writes the same fractional seconds back. An id read in lower case is
// written in upper case.
TEST(DictionaryEntryTest, DatesAreSecondsSinceTwoThousandOne)
{
    const DictionaryEntry entry = DictionaryEntry::fromJson(object(R"({"id":"0b4c1ad2-53a5-4d28-a3c5-8d9f1e2b3c4d",
        "type":"customWord","expansion":"x","isEnabled":true,"createdAt":0,"modifiedAt":86400.25})"));
    EXPECT_EQ(entry.createdAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(entry.modifiedAt, QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 250), QTimeZone::utc()));
    EXPECT_EQ(Json::uuidString(entry.id), QStringLiteral("0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D")); // lower case read
    EXPECT_EQ(entry.toJson().value("modifiedAt").toDouble(), 86400.25);
}

// A null optional reads as absent, unknown keys are ignored and key order does not matter. The
// absent language then matches "en".
TEST(DictionaryEntryTest, DecodingAcceptsNullOptionalsExtraKeysAndAnyOrder)
{
    const DictionaryEntry entry = DictionaryEntry::fromJson(object(R"({"extra":[1,2],"language":null,
        "modifiedAt":5,"trigger":null,"sourceDevice":null,"isEnabled":false,"expansion":"GPT",
        "type":"replacement","createdAt":3,"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D"})"));
    EXPECT_EQ(entry.type, DictionaryEntryType::replacement);
    EXPECT_FALSE(entry.trigger);
    EXPECT_FALSE(entry.sourceDevice);
    EXPECT_FALSE(entry.language);
    EXPECT_FALSE(entry.isEnabled);
    EXPECT_TRUE(entry.matchesLanguage(QStringLiteral("en")));
}

// Each literal breaks one rule: no id, an id that is not a UUID, a type with the wrong case, a
// null expansion, isEnabled as a number, createdAt as a string, no modifiedAt, and a trigger that
// is not a string. Each must throw JsonDecodeError.
TEST(DictionaryEntryTest, DecodingFailures)
{
    const char *const bad[] = {
        R"({"type":"customWord","expansion":"x","isEnabled":true,"createdAt":0,"modifiedAt":0})",
        R"({"id":"not-a-uuid","type":"customWord","expansion":"x","isEnabled":true,"createdAt":0,"modifiedAt":0})",
        R"({"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"Replacement","expansion":"x","isEnabled":true,"createdAt":0,"modifiedAt":0})",
        R"({"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","expansion":null,"isEnabled":true,"createdAt":0,"modifiedAt":0})",
        R"({"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","expansion":"x","isEnabled":1,"createdAt":0,"modifiedAt":0})",
        R"({"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","expansion":"x","isEnabled":true,"createdAt":"0","modifiedAt":0})",
        R"({"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","expansion":"x","isEnabled":true,"createdAt":0})",
        R"({"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","expansion":"x","isEnabled":true,"createdAt":0,"modifiedAt":0,"trigger":7})",
    };
    for (const char *json : bad)
        EXPECT_THROW(DictionaryEntry::fromJson(object(json)), JsonDecodeError) << json;
}

// Triggers are compared in canonical form, so a decomposed and a composed accent are equal. A
// single millisecond in modifiedAt makes entries unequal. An absent language differs from "en"
// even though both match a request for "en".
TEST(DictionaryEntryTest, EqualityComparesAllFieldsWithCanonicalText)
{
    TestPlatform platform;
    DictionaryEntry a = replacement(QStringLiteral("cafe\u0301"), QStringLiteral("Café"));
    DictionaryEntry b = a;
    b.trigger = QStringLiteral("caf\u00E9"); // same text, composed
    EXPECT_EQ(a, b);
    b.modifiedAt = b.modifiedAt.addMSecs(1);
    EXPECT_NE(a, b);
    DictionaryEntry c = a;
    c.language = QStringLiteral("en");
    EXPECT_NE(a, c); // absent and present differ even when they mean the same language
}

// The round trip keeps order and every field: a millisecond createdAt, sourceDevice, "all" and a
// disabled flag. An empty list encodes as exactly "[]".
TEST(DictionaryEntryTest, ListRoundTripKeepsEverything)
{
    TestPlatform platform;
    DictionaryEntry first = replacement(QStringLiteral("gpt"), QStringLiteral("GPT"));
    first.createdAt = QDateTime::fromMSecsSinceEpoch(1765700000123, QTimeZone::utc());
    first.sourceDevice = QStringLiteral("desk");
    first.language = QStringLiteral("all");
    first.isEnabled = false;
    const DictionaryEntry second = word(QStringLiteral("Kubernetes"), QStringLiteral("de"));
    const QList<DictionaryEntry> list { first, second };
    EXPECT_EQ(DictionaryEntry::listFromJson(DictionaryEntry::listToJson(list)), list);
    EXPECT_EQ(DictionaryEntry::listToJson({}), QByteArray("[]"));
}
