#pragma once

#include "platform/SystemLog.h"

#include <QStringList>

#include <mutex>

// Collects every system-log line while it lives, then puts the previous sink back.
class LogCapture final
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const;
    int count(const QString &line) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    SystemLog::Sink m_previous;
};
