#include "platform/linux/LinuxPlatform.h"
#include "support/ProcessGroup.h"
#include "support/SharedSessionReset.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {
QString g_root;
}

QString testRootFolder()
{
    return g_root;
}

int main(int argc, char **argv)
{
    // Test discovery runs this binary at build time without the test services.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A signal sent to process id 0 goes to the whole process group. In a
    // group of its own, a test that ever did that would end itself and its
    // children, not ctest and the CI run around it.
    // The group also holds, and ends with this process, all it starts (see
    // ProcessGroup), before any thread is there to start something.
    if (SharedSessionReset::inTestSession()) {
        ::setpgid(0, 0);
        ProcessGroup::endWithThisProcess();
    }

    // Every test process gets its own XDG homes, so tests running in parallel
    // never share a defaults file, a database or a log folder.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/zembra-test-XXXXXX"));
    if (!root.isValid())
        return 2;
    g_root = root.path();
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" }) {
        const QString folder = root.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        qputenv(name, folder.toUtf8());
    }

    // Without one Qt makes /tmp/runtime-USER, which outlives every test
    // process (test discovery at build time runs this too).
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = root.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }

    QApplication app(argc, argv);
    installLinuxPlatform();

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SharedSessionReset);
    const int result = RUN_ALL_TESTS();
    // The program's event loop keeps turning after a service cancels its work,
    // and the cancellation arrives on a later turn: give queued work that turn,
    // so a coroutine a test left waiting finishes instead of staying suspended.
    drainEvents();
    return result;
}
