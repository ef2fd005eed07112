#pragma once

#include <QString>

#include <sqlite3.h>

// Another program holding a database file's exclusive lock, as a backup tool
// or a long commit does: the program's statements wait their busy time and
// then fail. The lock goes with release() or the object.
class HeldDatabaseLock final
{
public:
    // exclusive: nobody else reads or writes; writers: others still read, but
    // every write waits its busy time and fails.
    enum class Kind { exclusive, writers };

    explicit HeldDatabaseLock(const QString &path, Kind kind = Kind::exclusive)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) == SQLITE_OK)
            m_held = sqlite3_exec(m_db, kind == Kind::exclusive ? "BEGIN EXCLUSIVE;" : "BEGIN IMMEDIATE;", nullptr,
                         nullptr, nullptr)
                == SQLITE_OK;
    }
    ~HeldDatabaseLock()
    {
        release();
        sqlite3_close(m_db);
    }
    HeldDatabaseLock(const HeldDatabaseLock &) = delete;
    HeldDatabaseLock &operator=(const HeldDatabaseLock &) = delete;

    bool isHeld() const { return m_held; }
    void release()
    {
        if (m_held)
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        m_held = false;
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_held = false;
};
