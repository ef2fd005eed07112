/*
 * Exercises HotkeyManager, which turns the dictation, paste-last and cancel-recording binding
 * lists in AppSettings into registrations on a GlobalShortcutManager over a fake registrar. Each
 * function owns a block of ids from its base: dictation from 100, paste last from 200, cancel from
 * 300. Dictation presses call the toggle-recording action, and paste-last and cancel presses post
 * notifications, all on a later event-loop turn. The tests also cover when cancel keys are held,
 * reloads, refusals shown to the user once, keys without a modifier, and suspensions that release
 * every grab while a shortcut is recorded.
 */
#include "hotkeys/HotkeyManager.h"

#include "hotkeys/GlobalShortcutManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "support/FakeCrashReporter.h"
#include "support/FakeHotKeyRegistrar.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class HotkeyManagerTest : public ::testing::Test
{
protected:
    HotkeyManagerTest()
    {
        // Counts dictation presses in place of starting or stopping a recording.
        manager.setToggleRecordingAction([this]() { ++toggles; });
        for (const QString &name :
            { QStringLiteral("PasteLastTranscription"), QStringLiteral("CancelHotkeyTriggered") }) {
            // The observers are owned by context. Each one checks that the notification carries no
            // user info, then notes its name in posting order.
            NotificationCenter::defaultCenter().addObserver(name, &context, [this, name](const QVariantMap &userInfo) {
                EXPECT_TRUE(userInfo.isEmpty());
                posted.append(name);
            });
        }
    }

    // Each captured event as "message|level|function".
    QStringList reports() const
    {
        // The function name comes from each report's Hotkey context, so a test can compare whole
        // reports as single strings.
        QStringList lines;
        for (const CrashReporter::Event &event : reporter->events())
            lines.append(event.message + QLatin1Char('|') + CrashReporter::levelName(event.level) + QLatin1Char('|')
                + event.contexts.value(QStringLiteral("Hotkey")).value(QStringLiteral("function")).toString());
        return lines;
    }

    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    // Declared between registrar and manager because members are built in order, and each is built
    // from the one before it.
    GlobalShortcutManager registry { registrar };
    HotkeyManager manager { registry };
    QObject context;
    int toggles = 0;
    QStringList posted;
    std::shared_ptr<FakeCrashReporter> reporter = std::make_shared<FakeCrashReporter>();
    ScopedService<CrashReporter> reporterScope { reporter };
    std::shared_ptr<FakeUserNotificationCenter> notifications = std::make_shared<FakeUserNotificationCenter>();
    ScopedService<UserNotificationCenter> notificationsScope { notifications };
    LogCapture log;
};

TEST_F(HotkeyManagerTest, LaunchRegistersDictationAndPasteLastButNotCancel)
{
    AppSettings settings; // dictation Option+\, no paste last, cancel Escape
    // registerHotkeys covers dictation and paste last only. Cancel keys wait for
    // registerCancelHotkey or a running recording.
    manager.registerHotkeys(settings);

    EXPECT_TRUE(log.contains(QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Paste last hotkeys registered: 0 binding(s)")));
    ASSERT_EQ(registrar->grabs().size(), 1u);
    EXPECT_EQ(registrar->grabs().at(100), std::make_pair(42u, 2048u));
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(HotkeyManagerTest, EachPressDoesItsFunctionsWorkOnALaterTurn)
{
    AppSettings settings;
    // Control plus Command for paste last, at id 200.
    settings.pasteLastHotkeys
        = { HotkeyBinding::withNewId(9, HotkeyBinding::controlMask | HotkeyBinding::commandMask) };
    manager.registerHotkeys(settings);
    manager.registerCancelHotkey(settings);

    registrar->press(100);
    registrar->press(100);
    registrar->press(200);
    registrar->press(300);
    // No press has run yet, and all four wait for the event loop.
    EXPECT_EQ(toggles, 0);
    drainEvents();
    EXPECT_EQ(toggles, 2);
    // Two presses of id 100 toggled twice, and the paste-last and cancel notifications follow the
    // order of the presses.
    EXPECT_EQ(
        posted, QStringList({ QStringLiteral("PasteLastTranscription"), QStringLiteral("CancelHotkeyTriggered") }));
}

TEST_F(HotkeyManagerTest, CancelLineCountsSuccessesAgainstTheListAndWarnsOnlyForAnEmptyList)
{
    AppSettings settings;
    settings.cancelRecordingHotkeys = { HotkeyBinding::withNewId(53, 0), HotkeyBinding::withNewId(12, 256) };
    // The fake refuses the second cancel binding, so only one of the two registers.
    registrar->refuse(12, 256);
    manager.registerCancelHotkey(settings);
    // The count is successes over the length of the list.
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Cancel recording hotkeys registered: 1/2 binding(s)")));
    // Only the registry's own refusal report.
    ASSERT_EQ(reports().size(), 1);
    // The manager adds no report of its own for a partly registered cancel list.
    EXPECT_TRUE(reports()[0].startsWith(QStringLiteral("Hotkey registration failed")));

    reporter->clearEvents();
    settings.cancelRecordingHotkeys.clear();
    manager.registerCancelHotkey(settings);
    // An empty list logs 0/0, and it is the only case that raises the warning report.
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Cancel recording hotkeys registered: 0/0 binding(s)")));
    EXPECT_EQ(reports(),
        QStringList({ QStringLiteral(
            "Cancel hotkey not configured (no bindings) — ESC-to-cancel will not work|warning|cancelRecording") }));
}

TEST_F(HotkeyManagerTest, ReloadWithoutCancelRemovesTheCancelKeysAndRegistersTheRest)
{
    AppSettings settings;
    manager.registerHotkeys(settings);
    manager.registerCancelHotkey(settings);
    ASSERT_TRUE(registry.isRegistered(300u));

    // Two dictation bindings replace the default and take ids 100 and 101 in list order.
    settings.dictationHotkeys = { HotkeyBinding::withNewId(2, 6144), HotkeyBinding::withNewId(42, 2048) };
    // false drops the cancel keys, and the later call with true registers them again.
    manager.reloadAllHotkeys(settings, false);

    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Hotkey] Reloading all hotkey settings...")));
    // All ten cancel ids are checked, not just the first.
    for (quint32 id = 300; id < 310; ++id)
        EXPECT_FALSE(registry.isRegistered(id)) << id;
    EXPECT_EQ(registrar->grabs().at(100), std::make_pair(2u, 6144u));
    EXPECT_EQ(registrar->grabs().at(101), std::make_pair(42u, 2048u));

    manager.reloadAllHotkeys(settings, true);
    EXPECT_TRUE(registry.isRegistered(300u));
}

TEST_F(HotkeyManagerTest, CancelKeysStayWhileEitherARecordingOrATranscriptionRuns)
{
    const AppSettings settings;
    // Recording A runs.
    manager.updateCancelHotkey(settings, true, false);
    EXPECT_TRUE(registry.isRegistered(300u));
    // A stops and is transcribed.
    manager.updateCancelHotkey(settings, false, true);
    EXPECT_TRUE(registry.isRegistered(300u));
    // Recording B starts while A is still transcribed, then A's transcription ends.
    manager.updateCancelHotkey(settings, true, true);
    manager.updateCancelHotkey(settings, true, false);
    // Recording B still holds the keys after A's transcription ends.
    EXPECT_TRUE(registry.isRegistered(300u));
    // B is cancelled: nothing runs any more.
    manager.updateCancelHotkey(settings, false, false);
    // Only with both flags false are the cancel keys released.
    EXPECT_FALSE(registry.isRegistered(300u));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Cancel recording hotkey unregistered")));
}

} // namespace

TEST_F(HotkeyManagerTest, AKeyAnotherApplicationHoldsIsNamedToTheUserOncePerLaunchAndTriedAgainOnReload)
{
    AppSettings settings; // dictation Option+\ .
    settings.pasteLastHotkeys = { HotkeyBinding::withNewId(9, HotkeyBinding::controlMask | HotkeyBinding::optionMask) };
    // 10 is just the status the fake returns for Option+\.
    registrar->refuse(42, HotkeyBinding::optionMask, 10);
    manager.registerHotkeys(settings);

    EXPECT_FALSE(registry.isRegistered(HotkeyManager::dictationBaseID));
    EXPECT_TRUE(registry.isRegistered(HotkeyManager::pasteLastBaseID));
    // Only the refused dictation key produces a user notification, because the paste-last key
    // registered normally.
    ASSERT_EQ(notifications->posted().size(), 1);
    EXPECT_EQ(notifications->posted().first().title, QStringLiteral("Hotkey Unavailable"));
    // The body names the key as the desktop shows it, Alt rather than Option, and then the
    // function it serves.
    EXPECT_TRUE(
        notifications->posted().first().body.startsWith(QStringLiteral("Alt+\\ is in use by another application")))
        << notifications->posted().first().body.toStdString();
    EXPECT_TRUE(notifications->posted().first().body.contains(QStringLiteral("dictation")));

    // Still refused: tried again, not announced again.
    manager.reloadAllHotkeys(settings, false);
    EXPECT_FALSE(registry.isRegistered(HotkeyManager::dictationBaseID));
    // The refusal is remembered across reloads, so the notice is not repeated.
    EXPECT_EQ(notifications->posted().size(), 1);

    // The other application let go: the next reload takes the key.
    registrar->allow(42, HotkeyBinding::optionMask);
    manager.reloadAllHotkeys(settings, false);
    // The key registers on the reload after the fake allows it, still without a further notice.
    EXPECT_TRUE(registry.isRegistered(HotkeyManager::dictationBaseID));
    EXPECT_EQ(notifications->posted().size(), 1);
}

TEST_F(HotkeyManagerTest, WhileAShortcutIsRecordedNoKeyIsGrabbedAndTheNewestSettingsComeBackAfterTheLastPause)
{
    AppSettings settings; // dictation Option+\, cancel Escape.
    settings.pasteLastHotkeys = { HotkeyBinding::withNewId(9, HotkeyBinding::controlMask | HotkeyBinding::optionMask) };
    manager.registerHotkeys(settings);
    manager.updateCancelHotkey(settings, true, false);
    // Dictation, paste last and cancel each hold one grab before any pause.
    ASSERT_EQ(registrar->grabs().size(), 3u);

    // suspend returns a token, and while any token is active every grab stays released.
    HotkeyManager::Suspension first = manager.suspend();
    EXPECT_TRUE(registrar->grabs().empty());
    // With the grabs released, the dictation combination no longer fires.
    EXPECT_FALSE(registrar->pressCombination(42, HotkeyBinding::optionMask));

    // A save meanwhile reloads the keys; nothing may be grabbed back while a
    // second editor still records.
    HotkeyManager::Suspension second = manager.suspend();
    settings.dictationHotkeys = { HotkeyBinding::withNewId(2, HotkeyBinding::controlMask) };
    // The reload during the pause changes what comes back afterwards, but it must grab nothing
    // yet.
    manager.reloadAllHotkeys(settings, true);
    manager.updateCancelHotkey(settings, false, false); // the recording ended meanwhile
    EXPECT_TRUE(registrar->grabs().empty());

    first.release();
    first.release(); // a second release of the same pause counts once
    EXPECT_TRUE(registrar->grabs().empty());
    // The second pause is still active, so the keys stay released.
    EXPECT_TRUE(manager.isSuspended());

    HotkeyManager::Suspension moved = std::move(second);
    // Moving a token leaves the source inactive, so only one of the two can end the pause.
    EXPECT_FALSE(second.isActive());
    { HotkeyManager::Suspension gone = std::move(moved); }

    // Destroying the last active token ends the pause and registers from the newest settings. That
    // gives the new dictation key and paste last, but no cancel keys, because the recording ended
    // during the pause.
    EXPECT_FALSE(manager.isSuspended());
    // 4096 is the Control mask.
    EXPECT_EQ(registrar->grabs().at(HotkeyManager::dictationBaseID), std::make_pair(2u, 4096u));
    EXPECT_TRUE(registry.isRegistered(HotkeyManager::pasteLastBaseID));
    EXPECT_FALSE(registry.isRegistered(HotkeyManager::cancelBaseID));
    ASSERT_TRUE(registrar->pressCombination(2, HotkeyBinding::controlMask));
    drainEvents();
    EXPECT_EQ(toggles, 1);
}

TEST_F(HotkeyManagerTest, AKeyWithoutAModifierIsNeverGrabbedExceptEscapeToCancel)
{
    AppSettings settings;
    // A plain A (key code 0), then Control+A: positions keep their identifiers.
    settings.dictationHotkeys = { HotkeyBinding::withNewId(0, 0), HotkeyBinding::withNewId(0, HotkeyBinding::controlMask) };
    settings.pasteLastHotkeys = { HotkeyBinding::withNewId(53, 0) };
    settings.cancelRecordingHotkeys = { HotkeyBinding::withNewId(53, 0), HotkeyBinding::withNewId(96, 0) };
    // The fake refuses key code 1 with Control, which is the second paste-last binding appended
    // below.
    registrar->refuse(1, HotkeyBinding::controlMask);
    settings.pasteLastHotkeys.append(HotkeyBinding::withNewId(1, HotkeyBinding::controlMask));
    // The reload includes the cancel keys, so all three lists are tried.
    manager.reloadAllHotkeys(settings, true);

    // The plain A at id 100 is never grabbed, while Control+A keeps id 101 rather than moving up.
    EXPECT_FALSE(registry.isRegistered(100u));
    EXPECT_EQ(registrar->grabs().at(101), std::make_pair(0u, HotkeyBinding::controlMask));
    EXPECT_FALSE(registry.isRegistered(200u)) << "Escape alone would swallow every Escape, all the time";
    // Escape without a modifier is allowed only in the cancel list.
    EXPECT_EQ(registrar->grabs().at(300), std::make_pair(53u, 0u));
    EXPECT_FALSE(registry.isRegistered(301u)) << "F5 alone";
    // requests lists every combination sent to the registrar. No combination without a modifier
    // may reach it, other than Escape.
    for (const auto &[keyCode, modifiers] : registrar->requests())
        EXPECT_TRUE(modifiers != 0 || keyCode == 53u) << keyCode;

    // Each binding says why it is out of service.
    EXPECT_EQ(manager.bindingProblem(settings.dictationHotkeys.at(0).id), HotkeyManager::noModifierProblem);
    EXPECT_FALSE(manager.bindingProblem(settings.dictationHotkeys.at(1).id).has_value());
    EXPECT_EQ(manager.bindingProblem(settings.pasteLastHotkeys.at(0).id), HotkeyManager::noModifierProblem);
    // Refused by the registrar, as opposed to the manager's own modifier rule.
    EXPECT_EQ(manager.bindingProblem(settings.pasteLastHotkeys.at(1).id), HotkeyManager::heldElsewhereProblem);
    EXPECT_FALSE(manager.bindingProblem(settings.cancelRecordingHotkeys.at(0).id).has_value());
    EXPECT_EQ(manager.bindingProblem(settings.cancelRecordingHotkeys.at(1).id), HotkeyManager::noModifierProblem);
    // Only the desktop's refusal is a notice; a key refused here is shown on its row.
    EXPECT_EQ(notifications->posted().size(), 1);

    registrar->allow(1, HotkeyBinding::controlMask);
    manager.reloadAllHotkeys(settings, true);
    // After the fake allows the key, the reload clears the held-elsewhere problem.
    EXPECT_FALSE(manager.bindingProblem(settings.pasteLastHotkeys.at(1).id).has_value());
}
