/*
 * Measures monotonic time from construction and runs delayed callbacks on one-shot timers kept by
 * call id.
 */
#include "platform/linux/QtClock.h"

#include <QTimer>

QtClock::QtClock(QObject *parent)
    : QObject(parent)
{
    m_elapsed.start();
}

QtClock::~QtClock()
{
    qDeleteAll(m_timers);
}

Clock::Duration QtClock::now() const
{
    return Duration(m_elapsed.nsecsElapsed());
}

QDateTime QtClock::wallNow() const
{
    return QDateTime::currentDateTime();
}

Clock::CallId QtClock::callAfter(Duration delay, std::function<void()> callback)
{
    const CallId id = m_nextId++;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Negative delays run at once, and rounding up means a 1.2 ms delay waits 2 ms rather than
    // firing early.
    const auto delayMs = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    connect(timer, &QTimer::timeout, this, [this, id, callback = std::move(callback)]() {
        // The timer leaves the hash before the callback, so cancelling this id afterwards does
        // nothing.
        if (QTimer *spent = m_timers.take(id))
            spent->deleteLater();
        callback();
    });
    m_timers.insert(id, timer);
    timer->start(delayMs);
    return id;
}

void QtClock::cancelCall(CallId id)
{
    if (QTimer *timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}
