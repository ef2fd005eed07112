/*
 * Checks the shared enumeration helpers for each settings enumeration: the case list in picker
 * order, the stored raw value, the display name, parsing back from the raw value and decoding from
 * JSON. expectCases walks a table of rows against allCases and round trips each value through JSON
 * text; expectRejected feeds near-miss strings that must give no case and make enumFromJson throw
 * with the given path.
 */
#include "core/SettingsEnums.h"

#include "platform/JsonCoding.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

// One expected case: the value, its stored string and its picker name.
template<typename Enum>
struct Row
{
    Enum value;
    const char *raw;
    const char *display; // nullptr: the enumeration has no display names
};

// Every case, in picker order, with its stored form and the name a picker shows.
template<typename Enum>
void expectCases(const std::vector<Row<Enum>> &rows)
{
    const QList<Enum> cases = allCases<Enum>();
    // ASSERT stops the test before indexing past the end of cases when the counts differ.
    ASSERT_EQ(cases.size(), static_cast<qsizetype>(rows.size()));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row<Enum> &row = rows[index];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(cases[qsizetype(index)], row.value);
        EXPECT_EQ(rawValue(row.value), QString::fromUtf8(row.raw));
        // The call depends on Enum inside if constexpr, so it is never instantiated for
        // AudioFormat, whose rows carry nullptr.
        if constexpr (!std::is_same_v<Enum, AudioFormat>) {
            EXPECT_EQ(displayName(row.value), QString::fromUtf8(row.display));
        }
        EXPECT_EQ(fromRawValue<Enum>(QString::fromUtf8(row.raw)), row.value);

        // Through JSON text, as the settings are stored.
        const QJsonDocument written(QJsonArray { enumToJson(row.value) });
        const QJsonArray read = QJsonDocument::fromJson(written.toJson()).array();
        EXPECT_EQ(enumFromJson<Enum>(read.at(0), QStringLiteral("key")), row.value);
    }
}

template<typename Enum>
void expectRejected(const QStringList &texts, const QString &path)
{
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(fromRawValue<Enum>(text).has_value());
        try {
            // The path passed in is the one the error must report, unchanged.
            enumFromJson<Enum>(QJsonValue(text), path);
            ADD_FAILURE() << "decoded a value that is not a raw value";
        } catch (const JsonDecodeError &error) {
            EXPECT_EQ(error.path(), path);
        }
    }
}

} // namespace

TEST(SettingsEnumsTest, CasesKeepTheirOrderStoredFormAndDisplayName)
{
    expectCases<RecordingIndicatorSize>({
        { RecordingIndicatorSize::large, "large", "Large" },
        { RecordingIndicatorSize::small, "small", "Small" },
        { RecordingIndicatorSize::none, "none", "None" },
    });
    expectCases<LargeIndicatorStyle>({
        { LargeIndicatorStyle::original, "original", "Original" },
        { LargeIndicatorStyle::spectrum, "spectrum", "Spectrum" },
        { LargeIndicatorStyle::minimal, "minimal", "Minimal" },
    });
    // The stored form is a single letter while the picker shows a word, so the two never coincide.
    expectCases<SmallIndicatorStyle>({
        { SmallIndicatorStyle::a, "a", "Pill" },
        { SmallIndicatorStyle::b, "b", "Dot" },
        { SmallIndicatorStyle::c, "c", "Bar" },
        { SmallIndicatorStyle::d, "d", "Badge" },
        { SmallIndicatorStyle::e, "e", "Ring" },
        { SmallIndicatorStyle::f, "f", "Pulse" },
    });
    expectCases<AudioDuckingMode>({
        { AudioDuckingMode::off, "off", "Do nothing" },
        { AudioDuckingMode::mute, "mute", "Mute completely" },
        { AudioDuckingMode::lower, "lower", "Lower volume" },
    });
    expectCases<AudioFormat>({
        { AudioFormat::m4a, "m4a", nullptr },
        { AudioFormat::wav, "wav", nullptr },
        { AudioFormat::aiff, "aiff", nullptr },
    });
}

TEST(SettingsEnumsTest, OnlyTheExactRawValueMakesACase)
{
    // Matching is exact: letter case, a leading or trailing blank and the empty string all fail.
    expectRejected<RecordingIndicatorSize>({ QStringLiteral("Large"), QStringLiteral("LARGE"), QStringLiteral(" large"),
                                               QStringLiteral("large "), QStringLiteral(""), QStringLiteral("medium") },
        QStringLiteral("recordingIndicatorSize"));
    // A display name is not a stored form.
    expectRejected<SmallIndicatorStyle>(
        { QStringLiteral("Badge"), QStringLiteral("D"), QStringLiteral("g") }, QStringLiteral("smallIndicatorStyle"));
    expectRejected<LargeIndicatorStyle>(
        { QStringLiteral("Original"), QStringLiteral("classic") }, QStringLiteral("largeIndicatorStyle"));
    expectRejected<AudioDuckingMode>({ QStringLiteral("Lower volume"), QStringLiteral("Off"), QStringLiteral("duck") },
        QStringLiteral("audioDuckingMode"));
    expectRejected<AudioFormat>(
        { QStringLiteral("M4A"), QStringLiteral("mp3"), QStringLiteral(".wav") }, QStringLiteral("audioFormat"));
}

TEST(SettingsEnumsTest, ANonStringValueFailsToDecode)
{
    // A number, a boolean, null and an array holding a valid raw value all throw, so only a JSON
    // string can decode.
    const QJsonValue values[] = { QJsonValue(0), QJsonValue(true), QJsonValue(QJsonValue::Null),
        QJsonValue(QJsonArray { QStringLiteral("lower") }) };
    for (const QJsonValue &value : values) {
        EXPECT_THROW(enumFromJson<AudioDuckingMode>(value, QStringLiteral("audioDuckingMode")), JsonDecodeError);
    }
}
