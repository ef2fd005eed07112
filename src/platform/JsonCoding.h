#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>
#include <type_traits>

// Strict JSON reading and writing for stored records. Reading follows the rules
// a typed decoder applies: a required key must be present and not null, every
// value must have its JSON type (a boolean is not a number, a string is not a
// number, an integer has no fraction and fits its type), and an optional key
// that is present must have its type too. A failure throws JsonDecodeError with
// the key path, so one bad element fails the whole record and nothing partial
// is returned.

class JsonDecodeError : public std::runtime_error
{
public:
    JsonDecodeError(const QString &path, const QString &problem);
    QString path() const { return m_path; }
    QString problem() const { return m_problem; }

private:
    QString m_path;
    QString m_problem;
};

// A value that JSON cannot express (an infinite or NaN number).
class JsonEncodeError : public std::runtime_error
{
public:
    explicit JsonEncodeError(const QString &path);
};

namespace Json {

// One value of a given type, `path` naming it for the error.
bool toBool(const QJsonValue &value, const QString &path);
QString toString(const QJsonValue &value, const QString &path);
double toDouble(const QJsonValue &value, const QString &path);
float toFloat(const QJsonValue &value, const QString &path);
qint64 toInt64(const QJsonValue &value, const QString &path);
quint32 toUInt32(const QJsonValue &value, const QString &path);
QUuid toUuid(const QJsonValue &value, const QString &path); // either letter case
QJsonArray toArray(const QJsonValue &value, const QString &path);
QJsonObject toObject(const QJsonValue &value, const QString &path);

// Present and not null, else JsonDecodeError naming `path` (the key when empty;
// a nested record passes its place, as "dictationHotkeys[0].keyCode").
QJsonValue required(const QJsonObject &object, const QString &key, const QString &path = {});
// Absent or null gives nullopt.
std::optional<QJsonValue> optional(const QJsonObject &object, const QString &key);

template<typename Convert>
auto require(const QJsonObject &object, const QString &key, Convert convert)
{
    return convert(required(object, key), key);
}

template<typename Convert>
auto ifPresent(const QJsonObject &object, const QString &key, Convert convert)
    -> std::optional<decltype(convert(QJsonValue(), key))>
{
    if (auto value = optional(object, key))
        return convert(*value, key);
    return std::nullopt;
}

// The UTF-8 text of a stored JSON array; JsonDecodeError when it is not JSON or not an array.
QJsonArray parseArray(const QByteArray &utf8);

// A stored array of records, all or nothing: `decode(object, place)` reads one
// element, named by its place ("[3]") when it fails.
template<typename Decode>
auto decodeArray(const QByteArray &utf8, Decode decode) -> QList<std::invoke_result_t<Decode, QJsonObject, QString>>
{
    const QJsonArray array = parseArray(utf8);
    QList<std::invoke_result_t<Decode, QJsonObject, QString>> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString place = QStringLiteral("[%1]").arg(i);
        records.append(decode(toObject(array.at(i), place), place));
    }
    return records;
}

// An array as compact UTF-8 JSON text, the stored form.
QByteArray compactBytes(const QJsonArray &array);

// Writing. Numbers are written in their shortest exact decimal form, so a Float
// 0.6 is stored as 0.6, not as its double widening 0.6000000238418579.
QJsonValue fromFloat(float value, const QString &path);
QJsonValue fromDouble(double value, const QString &path);
// Standard textual UUID form: 36 characters, upper-case hexadecimal.
QString uuidString(const QUuid &uuid);

} // namespace Json
