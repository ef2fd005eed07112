/*
 * Exercises GlobalShortcutManager against a fake hotkey registrar that records grabs, can refuse
 * chosen combinations or the handler install, and simulates presses. Each test registers ids with
 * callbacks, then checks the fake's grabs, isRegistered, the handler state, log lines and reports
 * sent to the crash-reporter service. A press is queued and runs its callback only once
 * drainEvents lets the event loop turn. A refused registration leaves neither grab nor callback.
 * Binding lists map to consecutive ids from a base, capped at maxBindingsPerFunction.
 */
#include "hotkeys/GlobalShortcutManager.h"

#include "platform/Platform.h"
#include "support/FakeCrashReporter.h"
#include "support/FakeHotKeyRegistrar.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class GlobalShortcutManagerTest : public ::testing::Test
{
protected:
    // Declared before registry because members are built in declaration order and the manager is
    // built from this registrar.
    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    GlobalShortcutManager registry { registrar };
    std::shared_ptr<FakeCrashReporter> reporter = std::make_shared<FakeCrashReporter>();
    // Installs the fake as the CrashReporter service for the test's lifetime, so reports made
    // inside the manager land in reporter.
    ScopedService<CrashReporter> reporterScope { reporter };
    LogCapture log;
};

// Gives each key code and modifier pair a fresh binding id, in list order.
QList<HotkeyBinding> bindings(std::initializer_list<std::pair<quint32, quint32>> combinations)
{
    QList<HotkeyBinding> list;
    for (const auto &[keyCode, modifiers] : combinations)
        list.append(HotkeyBinding::withNewId(keyCode, modifiers));
    return list;
}

TEST_F(GlobalShortcutManagerTest, RegisteringAnIdAgainReplacesItsCombinationAndCallback)
{
    int first = 0;
    int second = 0;
    ASSERT_TRUE(registry.registerHotKey(100, 42, 2048, [&]() { ++first; }));
    // The same id 100 with a new combination replaces the old grab rather than adding a second
    // one.
    ASSERT_TRUE(registry.registerHotKey(100, 2, 4096, [&]() { ++second; }));

    EXPECT_EQ(registrar->grabs().size(), 1u);
    EXPECT_EQ(registrar->grabs().at(100), std::make_pair(2u, 4096u));
    // pressCombination reports whether any grab matches, so the old combination no longer fires
    // anything.
    EXPECT_FALSE(registrar->pressCombination(42, 2048));
    EXPECT_TRUE(registrar->pressCombination(2, 4096));
    drainEvents();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(
        log.contains(QStringLiteral("✅ GlobalShortcutManager: Hotkey 100 registered (keyCode: 2, modifiers: 4096)")));
}

TEST_F(GlobalShortcutManagerTest, APressRunsItsCallbackOnALaterTurnOnly)
{
    int presses = 0;
    registry.registerHotKey(100, 42, 2048, [&]() { ++presses; });
    // The press is only queued, and the callback must not run inside it.
    registrar->press(100);
    EXPECT_EQ(presses, 0);
    drainEvents();
    EXPECT_EQ(presses, 1);
}

TEST_F(GlobalShortcutManagerTest, ARefusedCombinationIsReportedOnceAndLeavesNothingBehind)
{
    // -9878 is just the status the fake returns. The test checks that it reaches the log and the
    // report unchanged.
    registrar->refuse(5, 256, -9878);
    int presses = 0;
    EXPECT_FALSE(registry.registerHotKey(101, 5, 256, [&]() { ++presses; }));

    EXPECT_FALSE(registry.isRegistered(101));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 GlobalShortcutManager: Failed to register hotkey: -9878")));
    const auto events = reporter->events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].message, QStringLiteral("Hotkey registration failed (Carbon RegisterEventHotKey)"));
    EXPECT_EQ(events[0].tags.value(QStringLiteral("category")), QStringLiteral("Hotkey"));
    EXPECT_EQ(events[0].level, CrashReporter::Level::error);
    // The report's Hotkey context carries the id, the combination and the status as extras.
    const QVariantMap extras = events[0].contexts.value(QStringLiteral("Hotkey"));
    EXPECT_EQ(extras.value(QStringLiteral("id")).toUInt(), 101u);
    EXPECT_EQ(extras.value(QStringLiteral("keyCode")).toUInt(), 5u);
    EXPECT_EQ(extras.value(QStringLiteral("modifiers")).toUInt(), 256u);
    EXPECT_EQ(extras.value(QStringLiteral("osstatus")).toLongLong(), -9878);

    // The callback was dropped with the failed registration.
    registrar->press(101);
    drainEvents();
    EXPECT_EQ(presses, 0);
}

TEST_F(GlobalShortcutManagerTest, AHandlerThatCannotBeInstalledFailsTheRegistrationWithoutAReport)
{
    // A failed handler install fails the registration before any grab is made, and it produces
    // only a log line, not a report.
    registrar->failHandlerInstall(-50);
    EXPECT_FALSE(registry.registerHotKey(100, 42, 2048, []() {}));
    EXPECT_TRUE(log.contains(QStringLiteral("🔴 GlobalShortcutManager: Failed to install event handler: -50")));
    // Called without an id, isRegistered must also be false here, since no grab exists.
    EXPECT_FALSE(registry.isRegistered(std::nullopt));
    EXPECT_TRUE(registrar->grabs().empty());
    EXPECT_TRUE(reporter->events().isEmpty());
}

TEST_F(GlobalShortcutManagerTest, TheHandlerComesAndGoesWithTheHotKeys)
{
    registry.registerHotKey(100, 42, 2048, []() {});
    registry.registerHotKey(200, 9, 4352, []() {});
    EXPECT_TRUE(registrar->hasHandler());
    // The handler stays while id 200 still needs it.
    registry.unregister(100u);
    EXPECT_TRUE(registrar->hasHandler());
    registry.unregister(200u);
    EXPECT_FALSE(registrar->hasHandler());
    EXPECT_FALSE(registry.isHandlerInstalled());

    registry.registerHotKey(100, 42, 2048, []() {});
    EXPECT_TRUE(registrar->hasHandler());
    // The count of 2 shows the handler was removed and then installed afresh, not kept.
    EXPECT_EQ(registrar->handlerInstalls(), 2);

    // Without an id, unregister clears every grab and the handler.
    registry.unregister(std::nullopt);
    EXPECT_TRUE(registrar->grabs().empty());
    EXPECT_FALSE(registry.isRegistered(std::nullopt));
    EXPECT_FALSE(registrar->hasHandler());
}

TEST_F(GlobalShortcutManagerTest, UnregisteringAnUnknownIdStillRemovesAnIdleHandler)
{
    registrar->refuse(5, 256);
    // The fake refuses this combination, so no grab remains, but the handler installed for it
    // does.
    registry.registerHotKey(100, 5, 256, []() {});
    EXPECT_TRUE(registry.isHandlerInstalled()); // left by the failed registration

    registry.unregister(999u);
    EXPECT_FALSE(registry.isHandlerInstalled());
    EXPECT_FALSE(registrar->hasHandler());
}

TEST_F(GlobalShortcutManagerTest, BindingListsCountSuccessesAndKeepEachBindingsPosition)
{
    // An empty list registers nothing and returns 0.
    EXPECT_EQ(registry.registerBindings(100, {}, []() {}), 0);

    registrar->refuse(1, 4096);
    // Bindings take ids 300, 301 and 302 by position. The refused second one leaves 301 empty,
    // while the third keeps 302, and the return counts 2.
    EXPECT_EQ(registry.registerBindings(300, bindings({ { 53, 0 }, { 1, 4096 }, { 12, 256 } }), []() {}), 2);
    EXPECT_TRUE(registry.isRegistered(300u));
    EXPECT_FALSE(registry.isRegistered(301u));
    EXPECT_TRUE(registry.isRegistered(302u));
    EXPECT_EQ(registrar->grabs().at(302), std::make_pair(12u, 256u));
}

TEST_F(GlobalShortcutManagerTest, AListLongerThanTenRegistersOnlyTheFunctionsOwnTenIds)
{
    QList<HotkeyBinding> twelve;
    for (quint32 key = 0; key < 12; ++key)
        twelve.append(HotkeyBinding::withNewId(key, HotkeyBinding::controlMask));

    // Only ids 100 to 109 are used. The eleventh and twelfth bindings are dropped, and the return
    // counts the ten that registered.
    EXPECT_EQ(registry.registerBindings(100, twelve, []() {}), 10);
    EXPECT_TRUE(registry.isRegistered(109u));
    EXPECT_FALSE(registry.isRegistered(110u));
    EXPECT_FALSE(registry.isRegistered(111u));

    // So the range removal really removes every grab of the function.
    registry.unregisterRange(100, GlobalShortcutManager::maxBindingsPerFunction);
    EXPECT_TRUE(registrar->grabs().empty());
}

TEST_F(GlobalShortcutManagerTest, RangeRemovalLeavesOtherFunctionsAlone)
{
    registry.registerBindings(100, bindings({ { 42, 2048 }, { 2, 6144 } }), []() {});
    registry.registerBindings(200, bindings({ { 9, 4352 } }), []() {});
    registry.registerBindings(300, bindings({ { 53, 0 } }), []() {});

    // Removes ids 100 to 109, the block holding both bindings of the first function.
    registry.unregisterRange(100, 10);
    EXPECT_FALSE(registry.isRegistered(100u));
    EXPECT_FALSE(registry.isRegistered(101u));
    EXPECT_TRUE(registry.isRegistered(200u));
    EXPECT_TRUE(registry.isRegistered(300u));

    // A count of 0 removes nothing.
    registry.unregisterRange(200, 0);
    EXPECT_TRUE(registry.isRegistered(200u));
}

TEST_F(GlobalShortcutManagerTest, APressWhoseIdWasUnregisteredBeforeDeliveryIsDropped)
{
    int presses = 0;
    registry.registerHotKey(100, 42, 2048, [&]() { ++presses; });
    registry.registerHotKey(200, 9, 4352, []() {});
    // The press for id 100 is queued, then the id goes away before delivery, so the queued press
    // must find no callback.
    registrar->press(100);
    registry.unregister(100u);
    drainEvents();
    EXPECT_EQ(presses, 0);
}

} // namespace
