#include "shell/SingleInstance.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
