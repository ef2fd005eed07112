/*
 * Converts between QJsonValue and typed values, checking each value's type and range. Failures
 * throw JsonDecodeError, which names the path of the bad value and what was expected or wrong.
 * Each Json::to* reader checks the type first through mismatch(), then checks the range wherever
 * the target is narrower than a double. required() and optional() fetch an object's key and treat
 * null like a missing key. Writers refuse non-finite numbers with JsonEncodeError, and
 * parseArray() and compactBytes() convert whole arrays to and from UTF-8 text.
 */
#include "platform/JsonCoding.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Names a value's JSON type for error messages; Undefined, which is what reading a missing key
// gives, is called nothing.
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Produces messages such as "expected a string, found a number"; it never returns, so callers need
// no value after it.
[[noreturn]] void mismatch(const QJsonValue &value, const QString &path, const char *expected)
{
    throw JsonDecodeError(path, QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), typeName(value)));
}

// The value as an integral double, or a decode error.
double integralNumber(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        mismatch(value, path, "an integer");
    const double number = value.toDouble();
    // Rejects NaN, infinities and fractions: 2.5 truncates to 2 and fails, while 3.0 passes.
    if (!std::isfinite(number) || std::trunc(number) != number)
        throw JsonDecodeError(path, QStringLiteral("number is not an integer"));
    return number;
}

template<typename Number>
QJsonValue shortestNumber(Number value)
{
    // Writes the shortest digits that read back as the same value and parses them as a double, so
    // the float 0.1f becomes the double 0.1, not 0.100000001490116.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0.0;
    std::from_chars(buffer, result.ptr, widened);
    return QJsonValue(widened);
}

} // namespace

// An empty path gives a what() of just the problem; otherwise it reads "path: problem".
JsonDecodeError::JsonDecodeError(const QString &path, const QString &problem)
    : std::runtime_error((path.isEmpty() ? problem : path + QStringLiteral(": ") + problem).toStdString())
    , m_path(path)
    , m_problem(problem)
{
}

JsonEncodeError::JsonEncodeError(const QString &path)
    : std::runtime_error((path + QStringLiteral(": number cannot be written as JSON")).toStdString())
{
}

namespace Json {

bool toBool(const QJsonValue &value, const QString &path)
{
    if (!value.isBool())
        mismatch(value, path, "a boolean");
    return value.toBool();
}

QString toString(const QJsonValue &value, const QString &path)
{
    if (!value.isString())
        mismatch(value, path, "a string");
    return value.toString();
}

double toDouble(const QJsonValue &value, const QString &path)
{
    if (!value.isDouble())
        mismatch(value, path, "a number");
    return value.toDouble();
}

float toFloat(const QJsonValue &value, const QString &path)
{
    const double number = toDouble(value, path);
    // Only overflow is checked; a double more precise than a float is rounded to the nearest
    // float.
    if (std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max()))
        throw JsonDecodeError(path, QStringLiteral("number does not fit a Float"));
    return static_cast<float>(number);
}

qint64 toInt64(const QJsonValue &value, const QString &path)
{
    const double number = integralNumber(value, path);
    // Integers beyond 2^53 lose their exact value in a double; Qt keeps exact
    // 64-bit integers, so ask it for the integer when the number is large.
    if (std::fabs(number) >= 9007199254740992.0) {
        // 2^63 is the first double above qint64's range, while -2^63 is itself in range, hence the
        // differing comparisons.
        if (number >= 9223372036854775808.0 || number < -9223372036854775808.0)
            throw JsonDecodeError(path, QStringLiteral("number does not fit a 64-bit integer"));
        return value.toInteger();
    }
    // Below 2^53 every integral double is exact, so the cast loses nothing.
    return static_cast<qint64>(number);
}

quint32 toUInt32(const QJsonValue &value, const QString &path)
{
    const double number = integralNumber(value, path);
    // quint32 runs from 0 to 4294967295; -1 and 4294967296 are refused before the cast.
    if (number < 0.0 || number > 4294967295.0)
        throw JsonDecodeError(path, QStringLiteral("number does not fit an unsigned 32-bit integer"));
    return static_cast<quint32>(number);
}

QUuid toUuid(const QJsonValue &value, const QString &path)
{
    // Only the bare hyphenated 8-4-4-4-12 hex form passes, in either letter case; braced forms
    // become decode errors.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = toString(value, path);
    if (!form.match(text).hasMatch())
        throw JsonDecodeError(path, QStringLiteral("not a UUID string"));
    return QUuid::fromString(text);
}

QJsonArray toArray(const QJsonValue &value, const QString &path)
{
    if (!value.isArray())
        mismatch(value, path, "an array");
    return value.toArray();
}

QJsonObject toObject(const QJsonValue &value, const QString &path)
{
    if (!value.isObject())
        mismatch(value, path, "an object");
    return value.toObject();
}

QJsonValue required(const QJsonObject &object, const QString &key, const QString &path)
{
    // A missing key reads as Undefined and an explicit null as Null; both are errors, reported at
    // path, or at the key itself when path is empty.
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw JsonDecodeError(path.isEmpty() ? key : path, QStringLiteral("key not found"));
    if (value.isNull())
        throw JsonDecodeError(path.isEmpty() ? key : path, QStringLiteral("value is null"));
    return value;
}

std::optional<QJsonValue> optional(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QJsonValue fromFloat(float value, const QString &path)
{
    if (!std::isfinite(value))
        throw JsonEncodeError(path);
    // Goes through shortestNumber so the JSON shows the float's own short digits.
    return shortestNumber(value);
}

QJsonValue fromDouble(double value, const QString &path)
{
    if (!std::isfinite(value))
        throw JsonEncodeError(path);
    return QJsonValue(value);
}

QString uuidString(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QJsonArray parseArray(const QByteArray &utf8)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // Syntax errors carry Qt's message and an empty path, so what() is that message alone.
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(QString(), error.errorString());
    if (!document.isArray())
        throw JsonDecodeError(QString(), QStringLiteral("expected an array"));
    return document.array();
}

QByteArray compactBytes(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace Json
