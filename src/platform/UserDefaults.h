#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// The user's key → value store that survives restarts. Values are JSON values;
// a value that is itself encoded JSON ("data") is kept as a JSON string holding
// that text, so the file stays readable by people.
//
// Implementations are safe to call from any thread. A setter returns false when
// the value could not be made durable; the in-memory view then still holds the
// previous value, so readers never see what was not stored.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    // QJsonValue::Undefined when the key is absent.
    virtual QJsonValue value(const QString &key) const = 0;
    virtual bool setValue(const QString &key, const QJsonValue &value) = 0;
    virtual bool removeValue(const QString &key) = 0;

    // Typed access with the conventions of a defaults store: a missing or
    // mistyped value reads as "nothing" (no data, false, 0, empty string).
    std::optional<QByteArray> data(const QString &key) const;
    bool setData(const QString &key, const QByteArray &utf8Json);

    bool boolValue(const QString &key) const;
    bool setBool(const QString &key, bool value);

    std::optional<QString> string(const QString &key) const;
    bool setString(const QString &key, const QString &value);

    qint64 integer(const QString &key) const;
    bool setInteger(const QString &key, qint64 value);

    double doubleValue(const QString &key) const;
    bool setDouble(const QString &key, double value);

    bool contains(const QString &key) const { return !value(key).isUndefined(); }
};
