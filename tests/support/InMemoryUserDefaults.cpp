/*
 * Keeps the defaults in a JSON object behind one mutex, so each read, write and control call is
 * serialised; while failing is switched on, writes change nothing and are not counted.
 */
#include "support/InMemoryUserDefaults.h"

QJsonValue InMemoryUserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

bool InMemoryUserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    std::lock_guard lock(m_mutex);
    if (m_failWrites)
        return false;
    ++m_writes;
    // Setting an undefined value removes the key, like removeValue; both count as writes.
    if (value.isUndefined())
        m_values.remove(key);
    else
        m_values.insert(key, value);
    return true;
}

bool InMemoryUserDefaults::removeValue(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (m_failWrites)
        return false;
    ++m_writes;
    m_values.remove(key);
    return true;
}

void InMemoryUserDefaults::setFailWrites(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

int InMemoryUserDefaults::writeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

QJsonObject InMemoryUserDefaults::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}
