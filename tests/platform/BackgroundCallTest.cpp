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
    // The worker drops its copy of the work just after handing over the
    // result, which the test may already have taken: the count is awaited.
    EXPECT_TRUE(waitUntil([&shared]() { return shared.use_count() == 1; }, std::chrono::seconds(5)));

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
    EXPECT_TRUE(waitUntil([&shared]() { return shared.use_count() == 1; }, std::chrono::seconds(5)));
}

} // namespace
