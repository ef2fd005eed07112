#pragma once

#include <QSemaphore>
#include <QThreadPool>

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
        QThreadPool::globalInstance()->start([this]() {
            m_occupied.release();
            m_gate.acquire();
        });
        m_occupied.acquire();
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
            m_gate.release();
        m_released = true;
    }

private:
    int m_threads;
    bool m_released = false;
    QSemaphore m_gate;
    QSemaphore m_occupied;
};
