#pragma once

#include <QStringList>

#include <gtest/gtest.h>

// Inside the desktop session of scripts/with-test-services all tests share one
// X server and one sound server. A test that stops half-way (an ASSERT between
// a key's press and its release, a time-out before its module is unloaded)
// must not hand the next test a held key, a lock key left on, a microphone
// turned down or a device of its own. After every test, passed or failed, this
// puts the session back the way scripts/with-test-services set it up, and says
// on stderr what it had to put back. A test process killed half-way (its
// time-out) never gets there: each test marks the session as in use while it
// runs, and a test that finds the mark of a process that is gone does the same
// before it starts, first stopping what that process left running in its
// process group (tests/support/ProcessGroup.h). The sound modules put back are those the session recorded
// when it began ($ZEMBRA_TEST_ROOT/services/sound-modules), not those of the
// moment a test starts, which may already hold a killed test's.
//
// Outside such a session it does nothing: it never touches a user's own desktop.
class SharedSessionReset final : public ::testing::EmptyTestEventListener
{
public:
    // True inside a session of scripts/with-test-services.
    static bool inTestSession();

    void OnTestStart(const ::testing::TestInfo &test) override;
    void OnTestEnd(const ::testing::TestInfo &test) override;

private:
    QStringList m_sessionModules;
    // This process's mark, while one of its tests runs.
    QString m_mark;
};

namespace SessionKeyboard {
// Releases every key the X server still holds down and turns Caps Lock and Num
// Lock off; returns the names of what it changed (empty when nothing was left).
QStringList reset();
}
