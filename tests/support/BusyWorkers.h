#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

// Holds the one worker of the shared pool, so that blocking work handed to it
// (the conversion of a stopped recording, the silence check, folder reads on a
// slow share) waits until release().
// Qt's raster painting shares that pool: nothing may be painted while it is
// held, so the tests that use it run without a window on screen.
class BusyWorkers
{
public:
    BusyWorkers()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // The task holds the gates itself: once released it may still be
        // waking up after this object is gone, and another made in its place
        // must not catch it.
        QThreadPool::globalInstance()->start([gates = m_gates]() {
            gates->occupied.release();
            gates->open.acquire();
        });
        m_gates->occupied.acquire();
    }
    ~BusyWorkers()
    {
        release();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }
    BusyWorkers(const BusyWorkers &) = delete;
    BusyWorkers &operator=(const BusyWorkers &) = delete;

    void release()
    {
        if (!m_released)
            m_gates->open.release();
        m_released = true;
    }

private:
    struct Gates
    {
        QSemaphore open;
        QSemaphore occupied;
    };
    int m_threads;
    bool m_released = false;
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
};
