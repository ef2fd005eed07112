#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>

// The address of one record: its name inside one record zone.
struct CloudRecordID
{
    QString recordName;
    QString zoneName;

    friend bool operator==(const CloudRecordID &a, const CloudRecordID &b)
    {
        return a.recordName == b.recordName && a.zoneName == b.zoneName;
    }
    friend bool operator<(const CloudRecordID &a, const CloudRecordID &b)
    {
        return a.zoneName != b.zoneName ? a.zoneName < b.zoneName : a.recordName < b.recordName;
    }
    QString description() const { return zoneName + QLatin1Char('/') + recordName; }
};

inline size_t qHash(const CloudRecordID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.recordName, id.zoneName);
}

// A record value has exactly one of three types; nothing else is stored.
using CloudValue = std::variant<QString, qint64, QDateTime>;

// One record of the private cloud database: a type, an address, typed values
// by key, and the change tag of the stored version it was read from (empty for
// a record made here that the database has not seen). Dates keep milliseconds.
class CloudRecord
{
public:
    // How far ahead of this computer's clock a time another computer wrote may
    // be (its clock may be somewhat ahead). A time further ahead is passed
    // over: what carries it would outdo every later change for as long as that.
    static constexpr qint64 maxClockLeadMillis = qint64(24) * 60 * 60 * 1000;

    CloudRecord(QString recordType, CloudRecordID recordID)
        : m_recordType(std::move(recordType))
        , m_recordID(std::move(recordID))
    {
    }

    QString recordType() const { return m_recordType; }
    CloudRecordID recordID() const { return m_recordID; }

    std::optional<CloudValue> value(const QString &key) const;
    std::optional<QString> text(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    // No value removes whatever the record held under `key`.
    void setValue(const QString &key, std::optional<CloudValue> value);
    const std::map<QString, CloudValue> &values() const { return m_values; }

    QString changeTag() const { return m_changeTag; }
    void setChangeTag(QString tag) { m_changeTag = std::move(tag); }

    friend bool operator==(const CloudRecord &a, const CloudRecord &b)
    {
        return a.m_recordType == b.m_recordType && a.m_recordID == b.m_recordID && a.m_values == b.m_values
            && a.m_changeTag == b.m_changeTag;
    }

private:
    QString m_recordType;
    CloudRecordID m_recordID;
    std::map<QString, CloudValue> m_values;
    QString m_changeTag;
};
