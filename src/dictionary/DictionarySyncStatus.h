#pragma once

#include <QString>

// What dictionary sync is doing: idle, syncing, or stopped by an error whose
// text the user sees.
class DictionarySyncStatus
{
public:
    enum class Kind { error, idle, syncing };

    static DictionarySyncStatus idle() { return DictionarySyncStatus(Kind::idle, {}); }
    static DictionarySyncStatus syncing() { return DictionarySyncStatus(Kind::syncing, {}); }
    static DictionarySyncStatus error(const QString &message) { return DictionarySyncStatus(Kind::error, message); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; } // empty unless kind is error

    friend bool operator==(const DictionarySyncStatus &a, const DictionarySyncStatus &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    DictionarySyncStatus(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }
    Kind m_kind;
    QString m_message;
};
