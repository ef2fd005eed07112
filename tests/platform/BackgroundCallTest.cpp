#include "platform/BackgroundCall.h"

#include "support/StartedTask.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What the work captures is released exactly once: an extra release would
// free it under its owner's feet.
TEST(BackgroundCallTest, WorkThatCapturesRunsOnTheWorkerPoolAndReleasesItsCapturesOnce)
{
    const auto shared = std::make_shared<QString>(QStringLiteral("kept by the test"));
    QThread *const mainThread = QThread::currentThread();
    auto run = runTask<QString>([shared, mainThread]() {
        return runInBackground([shared, mainThread]() {
            return QThread::currentThread() == mainThread ? QStringLiteral("main") : *shared;
        });
    });
    ASSERT_TRUE(run->finished);
    run->rethrow();
    EXPECT_EQ(*run->value, "kept by the test");
    drainEvents();
    EXPECT_EQ(shared.use_count(), 1);

    bool ran = false;
    auto done = runTask<bool>([shared, &ran]() -> QCoro::Task<bool> {
        // Made apart from the co_await, for the reason runInBackground gives.
        QCoro::Task<void> work = runInBackground([shared, &ran]() { ran = !shared->isEmpty(); });
        co_await std::move(work);
        co_return true;
    });
    ASSERT_TRUE(done->finished);
    done->rethrow();
    EXPECT_TRUE(ran);
    drainEvents();
    EXPECT_EQ(shared.use_count(), 1);
}

} // namespace
