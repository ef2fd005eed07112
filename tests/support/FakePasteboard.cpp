/*
 * Keeps clipboard items as lists of (type, bytes) pairs and tracks whether the current contents
 * came from this program's own write.
 */
#include "support/FakePasteboard.h"

QList<QStringList> FakePasteboard::itemTypes() const
{
    QList<QStringList> result;
    for (const Item &item : m_items) {
        QStringList names;
        for (const auto &entry : item)
            names.append(entry.first);
        result.append(names);
    }
    return result;
}

std::optional<QByteArray> FakePasteboard::data(int index, const QString &type) const
{
    // An out-of-range index, or a type listed in unreadable, yields nothing even when the item
    // holds that type.
    if (index < 0 || index >= m_items.size() || unreadable.contains(type))
        return std::nullopt;
    // If an item holds one type twice, the first entry wins.
    for (const auto &[name, bytes] : m_items.at(index)) {
        if (name == type)
            return bytes;
    }
    return std::nullopt;
}

QStringList FakePasteboard::types() const
{
    QStringList all;
    // Names from all items are joined in order, and duplicates are kept.
    for (const QStringList &names : itemTypes())
        all += names;
    return all;
}

std::optional<QString> FakePasteboard::string() const
{
    for (int i = 0; i < m_items.size(); ++i) {
        // Returns the plain text of the first item that has it readable. When plainTextType is
        // unreadable, it returns nothing.
        if (const auto bytes = data(i, plainTextType))
            return QString::fromUtf8(*bytes);
    }
    return std::nullopt;
}

void FakePasteboard::clearContents()
{
    // Clearing writes nothing of ours: there is nothing we put there to own.
    m_items.clear();
    m_owned = false;
}

void FakePasteboard::writeItems(const QList<Item> &items)
{
    ++writeCount;
    // An empty write still counts in writeCount, but leaves both the contents and ownership as
    // they were.
    if (items.isEmpty())
        return;
    // One write replaces whatever was there, as the clipboard does.
    m_items = items;
    m_owned = true;
}

void FakePasteboard::copyFromOtherApp(const QList<Item> &items)
{
    m_items = items;
    m_owned = false;
}
