#pragma once

#include "support/FakeClock.h"
#include "support/InMemoryUserDefaults.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class UserDefaults;

// Installs a fake clock and in-memory user defaults for the life of a test and
// puts the previous services back afterwards.
class TestPlatform final
{
public:
    TestPlatform();
    ~TestPlatform();
    TestPlatform(const TestPlatform &) = delete;
    TestPlatform &operator=(const TestPlatform &) = delete;

    FakeClock &clock() { return *m_clock; }
    InMemoryUserDefaults &defaults() { return *m_defaults; }

private:
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<InMemoryUserDefaults> m_defaults;
    std::shared_ptr<Clock> m_previousClock;
    std::shared_ptr<UserDefaults> m_previousDefaults;
};

// Runs the event loop until nothing is queued (zero-delay work, queued calls).
void drainEvents();

// Runs the event loop until `done` holds or `timeout` passes; returns `done()`.
// The default bound only ends a wait that has failed, so it is generous: the
// sanitizer build on a busy machine (36 test programs at once on 8 cores)
// runs ten times slower than a plain one alone, and more.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Moves `clock` on to its earliest pending call, one call at a time, until
// `done` holds or `timeout` (real time) passes; returns done(). For code that
// waits on the clock (a time-out, a pause) while real events (a reply's bytes)
// may start that wait again. The clock moves only while the code waits on it:
// after each move it stays until `done` holds or the code asks the clock for a
// new call, however long a busy machine takes to get there. `done` must hold as
// soon as the wait being driven is over, or the wait after it sees time pass.
bool advanceClockUntil(
    FakeClock &clock, const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The folder the test process uses as its private XDG home (set up by main()).
QString testRootFolder();

// Puts the C library's locale to de_DE.UTF-8, whose decimal sign is a comma.
// scripts/setup generates it where it runs as root or with sudo; elsewhere
// it may be missing: then false, and `why` says so for a skipped test.
bool useGermanCLocale(std::string &why);
