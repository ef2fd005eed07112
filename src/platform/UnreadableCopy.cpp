/*
 * Keeps one value pending until it is stored under its key; each flush retries until the write
 * succeeds.
 */
#include "platform/UnreadableCopy.h"

#include "platform/Platform.h"
#include "platform/UserDefaults.h"

UnreadableCopy::UnreadableCopy(QString key)
    : m_key(std::move(key))
{
}

bool UnreadableCopy::keep(const QByteArray &bytes)
{
    m_pending = bytes;
    return flush();
}

bool UnreadableCopy::flush()
{
    if (!m_pending)
        return true;
    UserDefaults &store = Platform::userDefaults();
    // An equal stored value counts as written without a new write.
    if (store.data(m_key) != m_pending && !store.setData(m_key, *m_pending))
        return false;
    m_pending.reset();
    return true;
}
