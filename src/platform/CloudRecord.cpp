/*
 * Reads and writes a record's typed values in a key-ordered map. Each typed getter returns nothing
 * both when the key is missing and when the key holds another of the three value types. setValue()
 * erases the key when given no value and normalizes dates before storing them.
 */
#include "platform/CloudRecord.h"

#include <QTimeZone>

std::optional<CloudValue> CloudRecord::value(const QString &key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::optional<QString> CloudRecord::text(const QString &key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end() || !std::holds_alternative<QString>(found->second))
        return std::nullopt;
    return std::get<QString>(found->second);
}

std::optional<qint64> CloudRecord::integer(const QString &key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end() || !std::holds_alternative<qint64>(found->second))
        return std::nullopt;
    return std::get<qint64>(found->second);
}

std::optional<QDateTime> CloudRecord::date(const QString &key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end() || !std::holds_alternative<QDateTime>(found->second))
        return std::nullopt;
    return std::get<QDateTime>(found->second);
}

void CloudRecord::setValue(const QString &key, std::optional<CloudValue> value)
{
    if (!value) {
        m_values.erase(key);
        return;
    }
    if (std::holds_alternative<QDateTime>(*value)) {
        // The database keeps milliseconds in UTC; a record reads back equal to what was written.
        const QDateTime date = std::get<QDateTime>(*value);
        // Rebuilt from the instant as a Qt::UTC date, so a date written in any zone is stored in
        // the same form the database gives back.
        m_values[key] = QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC);
        return;
    }
    m_values[key] = std::move(*value);
}
