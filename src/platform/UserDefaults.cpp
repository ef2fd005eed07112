/*
 * Builds the typed accessors on the virtual value and setValue: getters accept any JSON type they
 * can convert and otherwise fall back to nothing, while setters wrap the value and pass on
 * setValue's result.
 */
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QJsonValue stored = value(key);
    // Data written by setData comes back through this branch, as the UTF-8 of the stored string.
    if (stored.isString())
        return stored.toString().toUtf8();
    // Someone edited the file by hand and wrote the JSON itself instead of a
    // string holding it: read it as the same text rather than as nothing.
    if (stored.isObject())
        return QJsonDocument(stored.toObject()).toJson(QJsonDocument::Compact);
    if (stored.isArray())
        return QJsonDocument(stored.toArray()).toJson(QJsonDocument::Compact);
    return std::nullopt;
}

bool UserDefaults::setData(const QString &key, const QByteArray &utf8Json)
{
    return setValue(key, QString::fromUtf8(utf8Json));
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool();
    if (stored.isDouble())
        return stored.toDouble() != 0.0;
    if (stored.isString()) {
        // After trimming and lowercasing, only true, yes and 1 count: " Yes " reads as true, "on"
        // as false.
        const QString text = stored.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
    }
    return false;
}

bool UserDefaults::setBool(const QString &key, bool value)
{
    return setValue(key, value);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (!stored.isString())
        return std::nullopt;
    return stored.toString();
}

bool UserDefaults::setString(const QString &key, const QString &value)
{
    return setValue(key, value);
}

qint64 UserDefaults::integer(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool() ? 1 : 0;
    if (stored.isDouble()) {
        const double number = stored.toDouble();
        // Numbers beyond ±9.0e15, NaN and infinities read as 0; the rest are cut toward zero, so
        // 2.9 reads as 2 and -2.9 as -2.
        if (!std::isfinite(number) || std::fabs(number) > 9.0e15)
            return 0;
        return static_cast<qint64>(number);
    }
    if (stored.isString())
        return stored.toString().trimmed().toLongLong();
    return 0;
}

bool UserDefaults::setInteger(const QString &key, qint64 value)
{
    return setValue(key, QJsonValue(value));
}

double UserDefaults::doubleValue(const QString &key) const
{
    const QJsonValue stored = value(key);
    if (stored.isBool())
        return stored.toBool() ? 1.0 : 0.0;
    if (stored.isDouble())
        return stored.toDouble();
    if (stored.isString())
        return stored.toString().trimmed().toDouble();
    return 0.0;
}

bool UserDefaults::setDouble(const QString &key, double value)
{
    // JSON has no form for NaN or infinity, so such a value is refused without touching the store.
    if (!std::isfinite(value))
        return false;
    return setValue(key, value);
}
