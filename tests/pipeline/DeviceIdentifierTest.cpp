/*
 * Checks that DeviceIdentifier hands out one upper-case UUID per object and keeps it under the
 * Keychain account "device_id", using FakeKeychain to script stored items, failures and an
 * unreachable store, and to record operations. Each test installs the fake with ScopedService,
 * then builds DeviceIdentifier objects one after another, each standing for a launch of the
 * program. The last test swaps in LockedKeychain, whose reads wait on a gate, and drives the test
 * platform's clock to check the wait bound.
 */
#include "pipeline/DeviceIdentifier.h"

#include "platform/Platform.h"
#include "support/FakeKeychain.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"
#include "support/TestGate.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Runs deviceID() through runTask and returns an empty string when the task left no value, so a
// call that never finished or threw fails the caller's comparisons instead of crashing.
QString deviceIDOf(DeviceIdentifier &identifier)
{
    auto run = runTask<QString>([&identifier]() { return identifier.deviceID(); });
    EXPECT_TRUE(run->finished);
    return run->value.value_or(QString());
}

bool isUpperCaseUuid(const QString &text)
{
    // Static so the pattern is built once; anchored at both ends, it accepts only upper-case hex
    // in groups of 8-4-4-4-12, so lower-case or braced forms fail.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace

TEST(DeviceIdentifierTest, CreatesAnIdentifierOnceAndFindsItAgainAfterARestart)
{
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    // The cast holds because the service was just made as a FakeKeychain; the reference gives
    // access to the fake's item and operation records.
    auto &fake = static_cast<FakeKeychain &>(*keychain);

    DeviceIdentifier firstRun;
    const QString created = deviceIDOf(firstRun);
    EXPECT_TRUE(isUpperCaseUuid(created)) << created.toStdString();
    EXPECT_EQ(fake.item(QStringLiteral("device_id")), created.toUtf8());
    // A second call on the same object must return the cached value.
    EXPECT_EQ(deviceIDOf(firstRun), created);

    DeviceIdentifier secondRun;
    EXPECT_EQ(deviceIDOf(secondRun), created);
    // A plain restart must read the stored item back, never delete and recreate it.
    EXPECT_FALSE(fake.operations().contains(QStringLiteral("remove device_id")));
}

TEST(DeviceIdentifierTest, ADeletedItemGivesANewIdentifierAtTheNextLaunch)
{
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    DeviceIdentifier firstRun;
    const QString first = deviceIDOf(firstRun);
    // Another item stays in the store, so only the loss of "device_id" differs at the next launch.
    static_cast<FakeKeychain &>(*keychain).setItem(QStringLiteral("unrelated"), "x");
    // Removed straight through the keychain, behind the running identifier's back.
    runTask<Keychain::Status>([&]() { return keychain->remove(QStringLiteral("device_id")); });

    EXPECT_EQ(deviceIDOf(firstRun), first) << "kept for the life of the process";
    DeviceIdentifier nextRun;
    const QString second = deviceIDOf(nextRun);
    EXPECT_NE(second, first);
    EXPECT_TRUE(isUpperCaseUuid(second));
}

TEST(DeviceIdentifierTest, AnUnreadableItemIsReplacedAndTheAnswerStaysStable)
{
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    auto &fake = static_cast<FakeKeychain &>(*keychain);
    // Three stored values the identifier must treat as unreadable, the empty array among them;
    // each round writes one over the last answer.
    const QByteArray unreadables[] = { QByteArray("\xff\xfe\xfd", 3), QByteArray(), QByteArray("ID\r\nX-Evil: 1") };
    for (const QByteArray &bytes : unreadables) {
        fake.setItem(QStringLiteral("device_id"), bytes);
        DeviceIdentifier run;
        const QString answer = deviceIDOf(run);
        EXPECT_TRUE(isUpperCaseUuid(answer));
        EXPECT_EQ(deviceIDOf(run), answer) << "one answer per process";
        EXPECT_EQ(fake.item(QStringLiteral("device_id")), answer.toUtf8()) << "the unreadable item was replaced";
        DeviceIdentifier nextRun;
        EXPECT_EQ(deviceIDOf(nextRun), answer);
    }
    const QStringList operations = fake.operations();
    // indexOf finds the first delete; QStringList::value returns an empty string past the end, so
    // a delete with nothing after it fails the check rather than reading out of range.
    const qsizetype removeAt = operations.indexOf(QStringLiteral("remove device_id"));
    ASSERT_GE(removeAt, 0);
    EXPECT_EQ(operations.value(removeAt + 1), QStringLiteral("write device_id")) << "delete, then add";
}

TEST(DeviceIdentifierTest, AnUnreachableKeychainStillGivesOneIdentifierForTheRun)
{
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    static_cast<FakeKeychain &>(*keychain).setUnreachable(true);
    DeviceIdentifier run;
    const QString answer = deviceIDOf(run);
    EXPECT_TRUE(isUpperCaseUuid(answer));
    EXPECT_EQ(deviceIDOf(run), answer);
}

TEST(DeviceIdentifierTest, AFailedReadNeverReplacesTheStoredIdentifier)
{
    ScopedService<Keychain> keychain(std::make_shared<FakeKeychain>());
    auto &fake = static_cast<FakeKeychain &>(*keychain);
    const QByteArray stored = QByteArrayLiteral("0D3C8E62-1F7A-4B2E-9C11-5A7E2B9F4D30");
    fake.setItem(QStringLiteral("device_id"), stored);

    // With reads failing, the identifier must still answer with a UUID for this run but must not
    // write over the stored item.
    fake.setReadFailing(true);
    DeviceIdentifier troubledRun;
    const QString answer = deviceIDOf(troubledRun);
    EXPECT_TRUE(isUpperCaseUuid(answer));
    EXPECT_EQ(deviceIDOf(troubledRun), answer);
    EXPECT_EQ(fake.item(QStringLiteral("device_id")), stored);

    fake.setReadFailing(false);
    DeviceIdentifier nextRun;
    // Once reads work again, the item stored before is what a new launch gets.
    EXPECT_EQ(deviceIDOf(nextRun).toUtf8(), stored);
}

namespace {

// A keyring that waits for its unlock prompt until the test answers it.
class LockedKeychain final : public Keychain
{
public:
    QCoro::Task<ReadResult> read(QString account) override
    {
        // Only reads wait for the gate's opened signal; writes and removes go straight to the
        // inner fake, so a write made while a read waits would show in m_items.
        co_await qCoro(&m_answer, &TestGate::opened);
        co_return co_await m_items.read(account);
    }
    QCoro::Task<Status> write(QString account, QByteArray data) override { return m_items.write(account, data); }
    QCoro::Task<Status> remove(QString account) override { return m_items.remove(account); }

    void unlock() { m_answer.open(); }
    FakeKeychain m_items;

private:
    TestGate m_answer;
};

} // namespace

TEST(DeviceIdentifierTest, AKeychainThatDoesNotAnswerIsWaitedForFiveSecondsAtMost)
{
    TestPlatform platform;
    auto keychain = std::make_shared<LockedKeychain>();
    ScopedService<Keychain> keychainScope(keychain);
    keychain->m_items.setItem(QStringLiteral("device_id"), "STORED-ID");
    DeviceIdentifier identifier;

    // startTask leaves the call pending instead of running it out, so the clock can be moved while
    // it waits.
    auto first = startTask<QString>([&identifier]() { return identifier.deviceID(); });
    drainEvents();
    // 4900 ms then 100 ms adds up to exactly 5000 ms: the call must still wait just before the
    // bound and finish once it is reached.
    platform.clock().advanceBy(std::chrono::milliseconds(4900));
    drainEvents();
    EXPECT_FALSE(first->finished) << "a keyring may take a moment";
    platform.clock().advanceBy(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&]() { return first->finished; }));
    const QString forThisRun = first->value.value_or(QString());
    // The answer is a fresh UUID, not the stored "STORED-ID", which the read had not yet returned.
    EXPECT_TRUE(isUpperCaseUuid(forThisRun)) << forThisRun.toStdString();

    // The keyring answers at last: this run keeps its identifier, and nothing is written over the stored one.
    keychain->unlock();
    drainEvents();
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(deviceIDOf(identifier), forThisRun) << "call " << call;
    EXPECT_EQ(keychain->m_items.item(QStringLiteral("device_id")), QByteArray("STORED-ID"));
}
