#pragma once

#include "platform/SystemLog.h"

#include <QStringList>

#include <functional>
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
    // Called with every line as it is written, on the thread that writes it.
    void setObserver(std::function<void(const QString &)> observer);

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    std::function<void(const QString &)> m_observer;
    SystemLog::Sink m_previous;
};
