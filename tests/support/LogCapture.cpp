/*
 * Installs a sink that appends every log line under the mutex and keeps the sink it replaced,
 * which the destructor puts back.
 */
#include "support/LogCapture.h"

LogCapture::LogCapture()
{
    m_previous = SystemLog::setSink([this](const QString &line) {
        std::function<void(const QString &)> observer;
        {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
            // The observer is copied under the lock and called outside it, so it may call lines()
            // or count() without deadlocking.
            observer = m_observer;
        }
        if (observer)
            observer(line);
    });
}

LogCapture::~LogCapture()
{
    SystemLog::setSink(std::move(m_previous));
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString &line) const
{
    return count(line) > 0;
}

int LogCapture::count(const QString &line) const
{
    std::lock_guard lock(m_mutex);
    // Counts exact whole-line matches only.
    return static_cast<int>(m_lines.count(line));
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void LogCapture::setObserver(std::function<void(const QString &)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}
