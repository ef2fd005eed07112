#include "support/TestEnvironment.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

TestPlatform::TestPlatform()
    : m_clock(std::make_shared<FakeClock>())
    , m_defaults(std::make_shared<InMemoryUserDefaults>())
    , m_previousClock(Platform::clockPtr())
    , m_previousDefaults(Platform::userDefaultsPtr())
{
    Platform::setClock(m_clock);
    Platform::setUserDefaults(m_defaults);
}

TestPlatform::~TestPlatform()
{
    Platform::setClock(m_previousClock);
    Platform::setUserDefaults(m_previousDefaults);
}

void drainEvents()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
