/*
 * Tests a center that delivers named posts, each with a QVariantMap of details, to the observers
 * added for that name. Observers stop receiving when their context object is destroyed or when
 * they are removed by id, and a removal may happen mid-delivery. A post made on another thread
 * reaches the observer later, on the test's own thread.
 */
#include "platform/NotificationCenter.h"

#include "support/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// Only the observer of the posted name runs, and it has run by the time post returns.
TEST(NotificationCenterTest, ObserversOfTheNameReceiveTheUserInfoSynchronously)
{
    NotificationCenter center;
    QVariantMap received;
    int other = 0;
    center.addObserver(
        QStringLiteral("RecordingStateChanged"), nullptr, [&received](const QVariantMap &info) { received = info; });
    center.addObserver(QStringLiteral("TranscribingStateChanged"), nullptr, [&other](const QVariantMap &) { ++other; });

    center.post(QStringLiteral("RecordingStateChanged"), { { QStringLiteral("isRecording"), true } });
    EXPECT_EQ(received.value(QStringLiteral("isRecording")), QVariant(true));
    EXPECT_EQ(other, 0);
}

TEST(NotificationCenterTest, ContextDestructionAndRemovalStopDelivery)
{
    NotificationCenter center;
    int contextCalls = 0;
    int removedCalls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(QStringLiteral("n"), context.get(), [&contextCalls](const QVariantMap &) { ++contextCalls; });
    const auto id
        = center.addObserver(QStringLiteral("n"), nullptr, [&removedCalls](const QVariantMap &) { ++removedCalls; });

    center.post(QStringLiteral("n"));
    // The context's destruction and the removal by id both fall between the two posts, so each
    // observer counts exactly one delivery.
    context.reset();
    center.removeObserver(id);
    center.post(QStringLiteral("n"));
    EXPECT_EQ(contextCalls, 1);
    EXPECT_EQ(removedCalls, 1);
}

TEST(NotificationCenterTest, AnObserverMayRemoveAnotherDuringDelivery)
{
    NotificationCenter center;
    int secondCalls = 0;
    NotificationCenter::ObserverId second = 0;
    // The first observer removes the second during the post, and the second is not called even
    // within that same post.
    center.addObserver(QStringLiteral("n"), nullptr, [&](const QVariantMap &) { center.removeObserver(second); });
    second = center.addObserver(QStringLiteral("n"), nullptr, [&secondCalls](const QVariantMap &) { ++secondCalls; });

    center.post(QStringLiteral("n"));
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenterTest, PostsFromAWorkerThreadArriveOnTheMainThread)
{
    NotificationCenter center;
    QThread *observedOn = nullptr;
    center.addObserver(QStringLiteral("audioRecordingInterrupted"), nullptr,
        [&observedOn](const QVariantMap &) { observedOn = QThread::currentThread(); });

    std::unique_ptr<QThread> worker(
        QThread::create([&center] { center.post(QStringLiteral("audioRecordingInterrupted")); }));
    worker->start();
    worker->wait();
    // The worker has finished, yet the observer has not run; it runs only once the test thread
    // gets to it while waiting.
    EXPECT_EQ(observedOn, nullptr) << "a cross-thread post is queued, not run on the worker";
    ASSERT_TRUE(waitUntil([&] { return observedOn != nullptr; }));
    EXPECT_EQ(observedOn, QThread::currentThread());
}
