/*
 * Tests the strict JSON helpers: `require` and `ifPresent` read a key through a typed converter
 * such as `toInt64` or `toUuid`, and the writers `fromFloat`, `fromDouble` and `uuidString`
 * produce values. Each test builds an object from literal JSON and checks which values decode or
 * encode and which throw. The local `decodes` wrapper turns a `JsonDecodeError` into false, so a
 * rejection can sit inside a plain `EXPECT_FALSE`.
 */
#include "platform/JsonCoding.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Invalid JSON or a non-object top level gives an empty object, so every key would then read as
// absent.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Only `JsonDecodeError` is caught; any other exception escapes and fails the test rather than
// counting as a rejection.
bool decodes(const std::function<void()> &decode)
{
    try {
        decode();
        return true;
    } catch (const JsonDecodeError &) {
        return false;
    }
}

} // namespace

TEST(JsonCodingTest, TypesAreStrict)
{
    // "max" is 4294967295, the largest uint32, and "big" is one past it, so the pair brackets the
    // `toUInt32` range.
    const QJsonObject object = parse(R"({"flag": true, "zero": 0, "text": "5", "int": 5, "frac": 5.5,
        "negative": -1, "big": 4294967296, "max": 4294967295, "null": null})");

    EXPECT_TRUE(Json::require(object, QStringLiteral("flag"), Json::toBool));
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("zero"), Json::toBool); })) << "0 is not a boolean";
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("text"), Json::toInt64); }))
        << "a string is not a number";
    EXPECT_EQ(Json::require(object, QStringLiteral("int"), Json::toInt64), 5);
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("frac"), Json::toInt64); }));
    EXPECT_DOUBLE_EQ(Json::require(object, QStringLiteral("frac"), Json::toDouble), 5.5);
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("negative"), Json::toUInt32); }));
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("big"), Json::toUInt32); }));
    EXPECT_EQ(Json::require(object, QStringLiteral("max"), Json::toUInt32), 4294967295u);
    // For `require`, a null value and a missing key are both errors, unlike `ifPresent` below.
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("null"), Json::toBool); }));
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("absent"), Json::toBool); }));
}

TEST(JsonCodingTest, OptionalKeysAreNulloptWhenAbsentOrNullButStillTyped)
{
    const QJsonObject object = parse(R"({"null": null, "wrong": "x", "days": 30})");
    EXPECT_FALSE(Json::ifPresent(object, QStringLiteral("null"), Json::toInt64).has_value());
    EXPECT_FALSE(Json::ifPresent(object, QStringLiteral("absent"), Json::toInt64).has_value());
    EXPECT_EQ(Json::ifPresent(object, QStringLiteral("days"), Json::toInt64), 30);
    // A key that is present still has its type checked, so a wrong type throws rather than giving
    // nullopt.
    EXPECT_FALSE(decodes([&] { Json::ifPresent(object, QStringLiteral("wrong"), Json::toInt64); }));
}

TEST(JsonCodingTest, ErrorsNameTheKey)
{
    try {
        Json::require(parse(R"({"maxHistoryItems": "100"})"), QStringLiteral("maxHistoryItems"), Json::toInt64);
        FAIL() << "a string integer must not decode";
    } catch (const JsonDecodeError &error) {
        // The error carries the offending key as its path, so a message can point at the setting.
        EXPECT_EQ(error.path(), QStringLiteral("maxHistoryItems"));
    }
}

TEST(JsonCodingTest, FloatRangeAndShortestWriting)
{
    const QJsonObject object = parse(R"({"huge": 1e300, "level": 0.6})");
    // 1e300 is far beyond float range, so `toFloat` rejects it.
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("huge"), Json::toFloat); }));
    EXPECT_FLOAT_EQ(Json::require(object, QStringLiteral("level"), Json::toFloat), 0.6f);

    QJsonObject written;
    written.insert(QStringLiteral("level"), Json::fromFloat(0.6f, QStringLiteral("level")));
    // The float 0.6f must come out as 0.6, its shortest form, and not as the longer digits of its
    // widened double value.
    EXPECT_EQ(QJsonDocument(written).toJson(QJsonDocument::Compact), QByteArray(R"({"level":0.6})"));

    // Infinity and NaN have no JSON form, so writing them throws at encode time.
    EXPECT_THROW(Json::fromFloat(std::numeric_limits<float>::infinity(), QStringLiteral("x")), JsonEncodeError);
    EXPECT_THROW(Json::fromDouble(std::nan(""), QStringLiteral("x")), JsonEncodeError);
}

TEST(JsonCodingTest, UuidsReadInEitherCaseAndWriteUpperCase)
{
    const QJsonObject object = parse(R"({"lower": "0f8fad5b-d9cb-469f-a165-70867728950e",
        "braced": "{0F8FAD5B-D9CB-469F-A165-70867728950E}", "short": "0F8FAD5B"})");
    const QUuid id = Json::require(object, QStringLiteral("lower"), Json::toUuid);
    EXPECT_EQ(Json::uuidString(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // Braced and truncated forms both fail, so only the bare hyphenated form decodes.
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("braced"), Json::toUuid); }));
    EXPECT_FALSE(decodes([&] { Json::require(object, QStringLiteral("short"), Json::toUuid); }));
}
