#include "support/TestEnvironment.h"

#include "platform/Platform.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <optional>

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
    // Blocking in the event loop, rather than sleeping between rounds, lets a
    // stand-in on this thread (a relay, a process's output) answer the moment
    // its data arrives, as the real one would. The timer wakes the loop for
    // conditions no event announces.
    const bool hasEventLoop = QAbstractEventDispatcher::instance() != nullptr;
    QTimer wake;
    if (hasEventLoop) {
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(std::chrono::milliseconds(1));
    }
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        if (hasEventLoop) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else {
            QThread::msleep(1);
        }
    }
    return true;
}

bool advanceClockUntil(FakeClock &clock, const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    const auto left
        = [&deadline]() { return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())); };
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        const std::size_t scheduled = clock.scheduledCalls();
        if (const std::optional<Clock::Duration> next = clock.nextDeadline())
            clock.advanceBy(*next - clock.now());
        // The clock stays put until what the call set off has run: `done`, or
        // a new wait on the clock. Counted from before the move, so that a wait
        // the call itself started (a time-out armed again, a pause) counts too.
        waitUntil([&]() { return done() || clock.scheduledCalls() != scheduled; }, left());
    }
    return true;
}

bool useGermanCLocale(std::string &why)
{
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
        return true;
    why = "the de_DE.UTF-8 locale is missing: only root generates it"
          " (localedef -i de_DE -f UTF-8 de_DE.UTF-8, as scripts/setup does)";
    return false;
}
