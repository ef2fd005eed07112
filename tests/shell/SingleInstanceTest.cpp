#include "shell/SingleInstance.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

TEST(SingleInstanceTest, ALaterClaimAsksTheFirstToReopen)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::Primary);
    int reopens = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&reopens] { ++reopens; });

    // The second claim blocks while it talks to the first, so the first must be
    // served from another thread's event loop; here both live in one process,
    // so run the second claim on a worker and keep our event loop turning.
    SingleInstance::Role secondRole = SingleInstance::Role::Failed;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        SingleInstance second(dir.path());
        secondRole = second.claim();
    }));
    worker->start();
    ASSERT_TRUE(waitUntil([&] { return worker->isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(secondRole, SingleInstance::Role::Secondary);
    EXPECT_TRUE(waitUntil([&] { return reopens == 1; }));
}

TEST(SingleInstanceTest, AStaleSocketFileDoesNotBlockTheNextStart)
{
    QTemporaryDir dir;
    {
        QFile stale(dir.path() + QStringLiteral("/instance.sock"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(dir.path());
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Primary);
}

namespace {

// The session without a runtime folder of its own, and `temporary` as the
// temporary folder, while it lives.
class NoRuntimeFolder final
{
public:
    explicit NoRuntimeFolder(const QString &temporary)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR"))
        , m_hadRuntime(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        , m_temporary(qgetenv("TMPDIR"))
        , m_hadTemporary(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temporary));
    }
    ~NoRuntimeFolder()
    {
        restore("XDG_RUNTIME_DIR", m_hadRuntime, m_runtime);
        restore("TMPDIR", m_hadTemporary, m_temporary);
    }
    NoRuntimeFolder(const NoRuntimeFolder &) = delete;
    NoRuntimeFolder &operator=(const NoRuntimeFolder &) = delete;

private:
    static void restore(const char *name, bool had, const QByteArray &value)
    {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    QByteArray m_runtime;
    bool m_hadRuntime;
    QByteArray m_temporary;
    bool m_hadTemporary;
};

} // namespace

// Without a runtime folder of the session the lock and the socket go to a
// folder of the shared temporary folder, which any local user could have made
// first: it is used only when it is the user's own, and private.
TEST(SingleInstanceTest, WithoutARuntimeFolderOnlyThisUsersPrivateFolderInTheTemporaryFolderIsUsed)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    NoRuntimeFolder session(temporary.path());
    const QString shared = temporary.path() + QStringLiteral("/zembra-runtime-") + QString::number(::getuid());
    const QString refusal = QStringLiteral("🔴 [App] Not starting: ") + shared
        + QStringLiteral(" is not a private folder of this user (%1). Set XDG_RUNTIME_DIR, or remove that folder.");
    const auto mode = [](const QString &path) {
        struct stat status = {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };

    {
        LogCapture log;
        SingleInstance instance;
        ASSERT_EQ(instance.claim(), SingleInstance::Role::Primary) << log.lines().join('\n').toStdString();
        EXPECT_EQ(mode(shared), 0700u) << "made private from the start";
        EXPECT_TRUE(instance.socketPath().startsWith(shared + QLatin1Char('/')));
    }

    const QString elsewhere = temporary.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    struct Case
    {
        const char *what;
        std::function<bool()> make;
        QString problem;
    };
    const Case cases[] = {
        { "open to others", [&]() { return ::chmod(QFile::encodeName(shared).constData(), 0755) == 0; },
            QStringLiteral("others have access to it (mode 0755)") },
        { "readable by the group", [&]() { return ::chmod(QFile::encodeName(shared).constData(), 0740) == 0; },
            QStringLiteral("others have access to it (mode 0740)") },
        { "a link to a private folder",
            [&]() { return QDir(shared).removeRecursively() && QFile::link(elsewhere, shared); },
            QStringLiteral("it is a symbolic link") },
        { "a file", [&]() { return QFile::remove(shared) && QFile(shared).open(QIODevice::WriteOnly); },
            QStringLiteral("it is not a folder") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        LogCapture log;
        SingleInstance instance;
        EXPECT_EQ(instance.claim(), SingleInstance::Role::Failed);
        EXPECT_TRUE(log.contains(refusal.arg(c.problem))) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/dev.elbrusk.zembra"))) << "nothing made through it";
    }

    // Made first by another user, private to them.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_TRUE(QFile::remove(shared) && QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
    LogCapture log;
    SingleInstance instance;
    EXPECT_EQ(instance.claim(), SingleInstance::Role::Failed);
    EXPECT_TRUE(log.contains(refusal.arg(QStringLiteral("it belongs to user id 65534"))))
        << log.lines().join('\n').toStdString();
}
