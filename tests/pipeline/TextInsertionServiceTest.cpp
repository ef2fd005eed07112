/*
 * Tests the text insertion service against fake pasteboard, keyboard, permissions and workspace
 * services, which stay installed for the fixture's lifetime. A test platform clock is moved by
 * hand, so the timed clipboard restoration can be watched without real waits. Each test seeds the
 * fake clipboard as if another app had copied, runs an insertion coroutine to its end through run,
 * then advances the clock. It then checks the clipboard items, the recorded keystrokes, the
 * service's pending-restore and snapshot flags and the captured log lines. Later tests cover how
 * the target application is chosen and the ClipboardSnapshot helpers that decide which formats are
 * backed up.
 */
#include "pipeline/TextInsertionService.h"

#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "core/AppSettings.h"
#include "support/FakeKeyboardEvents.h"
#include "support/FakePasteboard.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One item copied by "another app", holding plain text and HTML of the same 19 characters. Restore
// checks compare whole items against it, and the logging test searches for its words to show they
// never reach the log.
const Pasteboard::Item userItem { { QStringLiteral("text/plain"), QByteArrayLiteral("old secret password") },
    { QStringLiteral("text/html"), QByteArrayLiteral("<b>old secret password</b>") } };

// Members initialise in declaration order, so the four fakes are installed and the log capture is
// running before `service` is constructed.
class TextInsertionServiceTest : public ::testing::Test
{
protected:
    TextInsertionServiceTest()
    {
        // The fake keyboard calls this on the paste keystroke, so pastedText records what the
        // clipboard held at that moment, even after the user's contents come back; it stays empty
        // if no paste happens.
        keyboard->onPaste = [this]() { pastedText = pasteboard->string(); };
    }

    // Runs an insertion to its end, moving the fake clock through its waits.
    std::exception_ptr run(std::function<QCoro::Task<void>()> start)
    {
        bool done = false;
        std::exception_ptr error;
        // Catching inside the coroutine turns any thrown insertion error into the returned
        // exception_ptr, so a failure reaches the test as a value instead of escaping the task.
        auto runner = [&]() -> QCoro::Task<> {
            try {
                co_await start();
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        auto task = runner();
        // At most 100 steps of 5ms gives an insertion 500ms of fake time to finish; the 1000ms
        // restoration delay does not have to fit, since it runs after insertText returns and tests
        // drive it with advance.
        for (int step = 0; step < 100 && !done; ++step) {
            drainEvents();
            platform.clock().advanceBy(5ms);
        }
        // A last drain runs work queued by the final clock step before done is checked.
        drainEvents();
        EXPECT_TRUE(done);
        // A null pointer means the insertion succeeded, which is why tests write
        // ASSERT_FALSE(insert(...)).
        return error;
    }
    // Runs insertText on the fixture's service through run and returns its failure, if any.
    std::exception_ptr insert(const QString &text)
    {
        return run([this, text]() { return service.insertText(text); });
    }
    // Draining before the jump lets work already due run at the old time; draining after lets
    // timers that fired during the jump finish their continuations before the test checks.
    void advance(std::chrono::milliseconds duration)
    {
        drainEvents();
        platform.clock().advanceBy(duration);
        drainEvents();
    }
    // Call only with a non-null pointer holding a TextInsertionError; any other exception is not
    // caught here and leaves the function.
    static TextInsertionError::Kind kindOf(std::exception_ptr error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const TextInsertionError &insertionError) {
            return insertionError.kind();
        }
    }
    // Goes through a load, change and save of the settings so the value applies to insertions
    // started afterwards; tests call it before inserting.
    void setPreserveClipboard(bool preserve)
    {
        AppSettings settings = AppSettings::load();
        settings.setPreserveClipboard(preserve);
        settings.save();
    }

    TestPlatform platform;
    ScopedService<Pasteboard> pasteboardService { std::make_shared<FakePasteboard>() };
    ScopedService<KeyboardEvents> keyboardService { std::make_shared<FakeKeyboardEvents>() };
    ScopedService<Permissions> permissionsService { std::make_shared<FakePermissions>() };
    ScopedService<Workspace> workspaceService { std::make_shared<FakeWorkspace>() };
    // Typed handles to the same objects the services hold, so a test can seed the clipboard, mark
    // formats unreadable or read the recorded key events directly.
    std::shared_ptr<FakePasteboard> pasteboard = std::static_pointer_cast<FakePasteboard>(pasteboardService.get());
    std::shared_ptr<FakeKeyboardEvents> keyboard = std::static_pointer_cast<FakeKeyboardEvents>(keyboardService.get());
    FakePermissions &permissions = static_cast<FakePermissions &>(*permissionsService);
    FakeWorkspace &workspace = static_cast<FakeWorkspace &>(*workspaceService);
    LogCapture log;
    TextInsertionService service;
    std::optional<QString> pastedText;
};

TEST_F(TextInsertionServiceTest, PastesTheTextThenPutsTheUsersClipboardBackAfterTheDelay)
{
    // The extra SAVE_TARGETS pair is one the service declines to back up, so the item it puts back
    // equals userItem without it, and the log names it as skipped.
    pasteboard->copyFromOtherApp({ userItem + Pasteboard::Item { { QStringLiteral("SAVE_TARGETS"), {} } } });

    ASSERT_FALSE(insert(QStringLiteral("Hello world. ")));
    EXPECT_EQ(pastedText, std::optional<QString>(QStringLiteral("Hello world. ")));
    EXPECT_EQ(keyboard->events, QStringList({ QStringLiteral("paste-down"), QStringLiteral("paste-up") }));
    // The inserted text is also kept as the fallback that paste-last uses later.
    EXPECT_EQ(service.fallbackClipboard(), std::optional<QString>(QStringLiteral("Hello world. ")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [TextInsertion] Clipboard verified - contains correct text")));
    EXPECT_TRUE(log.contains(QStringLiteral("⏰ [TextInsertion] Scheduling clipboard restoration in 1000ms...")));

    // During the delay the clipboard holds the transcript, marked as transient.
    const Pasteboard::Item written { { QStringLiteral("text/plain"), QByteArrayLiteral("Hello world. ") },
        { QStringLiteral("org.nspasteboard.TransientType"), QByteArray() },
        { QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret") } };
    // 990ms after the insertion returns, the 1000ms delay has not run out, so the clipboard still
    // holds the written item; 20ms more passes the delay and userItem comes back.
    advance(990ms);
    EXPECT_EQ(pasteboard->items(), QList<Pasteboard::Item>({ written }));

    advance(20ms);
    EXPECT_EQ(pasteboard->items(), QList<Pasteboard::Item>({ userItem }));
    EXPECT_FALSE(service.hasPendingRestore());
    EXPECT_FALSE(service.holdsSnapshot());
    // The restore duration varies, so only the fixed start of that log line is matched.
    bool reported = false;
    for (const QString &line : log.lines())
        reported = reported || line.startsWith(QStringLiteral("💾 [TextInsertion] Clipboard restored in "));
    EXPECT_TRUE(reported);
    EXPECT_TRUE(log.contains(
        QStringLiteral("🟡 [TextInsertion] Not backing up 1 app-private/promised clipboard type(s): SAVE_TARGETS")));
}

TEST_F(TextInsertionServiceTest, AClipboardThatDoesNotReadBackOrAKeystrokeThatCannotBeMadeDoesNotStopTheInsertion)
{
    // With text/plain unreadable, the read-back after writing is empty, which the log reports as a
    // mismatch with an empty "Got". With no key events creatable the keyboard records nothing, yet
    // the insertion returns no error and still logs the keystroke as sent.
    pasteboard->unreadable.insert(QStringLiteral("text/plain"));
    keyboard->canCreateEvents = false;
    EXPECT_FALSE(insert(QStringLiteral("Hello world. ")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔴 [TextInsertion] CLIPBOARD MISMATCH! Expected: \"Hello world. \" | Got: \"\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("⌨️  [TextInsertion] Cmd+V keystroke sent")));
    EXPECT_TRUE(keyboard->events.isEmpty());
}

TEST_F(TextInsertionServiceTest, TheOldClipboardTextIsNeverLoggedOnlyItsSizeAndFormats)
{
    pasteboard->copyFromOtherApp({ userItem });
    insert(QStringLiteral("Hello world. "));
    // The size is counted in characters of the plain text, 19 here, and the formats are listed in
    // their order within the item.
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔵 [TextInsertion] Old clipboard text: 19 characters (text/plain, text/html)")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret password"))) << line.toStdString();
}

TEST_F(TextInsertionServiceTest, WithPreservationOffTheTranscriptStaysAndNothingIsScheduled)
{
    // The setting is saved before insert, so this insertion sees it: no snapshot is taken, and
    // after 5s of fake time, well past 1000ms, the transcript is still on the clipboard.
    setPreserveClipboard(false);
    pasteboard->copyFromOtherApp({ userItem });
    insert(QStringLiteral("Hello world. "));
    EXPECT_FALSE(service.hasPendingRestore());
    EXPECT_FALSE(service.holdsSnapshot());
    EXPECT_TRUE(log.contains(
        QStringLiteral("ℹ️  [TextInsertion] Clipboard preservation disabled - transcription left in clipboard")));
    advance(5s);
    EXPECT_EQ(pasteboard->string(), std::optional<QString>(QStringLiteral("Hello world. ")));
}

TEST_F(TextInsertionServiceTest, NothingWorthKeepingMeansNothingIsRestored)
{
    struct Case
    {
        const char *name;
        QList<Pasteboard::Item> contents;
    };
    // The second case holds seven types, each private or promised, so neither case has anything
    // worth keeping.
    const QList<Case> cases {
        { "empty clipboard", {} },
        { "private and promised types only",
            { { { QStringLiteral("TARGETS"), {} }, { QStringLiteral("application/x-file-Promise"), "p" },
                { QStringLiteral("MULTIPLE"), {} }, { QStringLiteral("TIMESTAMP"), {} },
                { QStringLiteral("x-kde-private"), {} }, { QStringLiteral("SAVE_TARGETS"), {} },
                { QStringLiteral("text/PROMISED-data"), "q" } } } },
    };
    // Both cases share one fixture, so the log assertion below sees lines from both insertions.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard->copyFromOtherApp(c.contents);
        insert(QStringLiteral("Text. "));
        EXPECT_FALSE(service.hasPendingRestore());
        advance(2s);
        // With nothing to put back, the inserted text is still there after 2s, past the
        // restoration delay.
        EXPECT_EQ(pasteboard->string(), std::optional<QString>(QStringLiteral("Text. ")));
    }
    // The count is complete, the list stops at five.
    EXPECT_TRUE(
        log.contains(QStringLiteral("🟡 [TextInsertion] Not backing up 7 app-private/promised clipboard type(s): "
                                    "TARGETS, application/x-file-Promise, MULTIPLE, TIMESTAMP, x-kde-private")));
}

TEST_F(TextInsertionServiceTest, ACopyTheUserMakesDuringTheDelayIsKept)
{
    pasteboard->copyFromOtherApp({ userItem });
    insert(QStringLiteral("Hello world. "));
    const Pasteboard::Item newCopy { { QStringLiteral("text/plain"), QByteArrayLiteral("copied meanwhile") } };
    // The user copies something new at 300ms; by 1300ms the delay has passed, and the new copy
    // must survive instead of being overwritten with userItem.
    advance(300ms);
    pasteboard->copyFromOtherApp({ newCopy });
    advance(1s);
    EXPECT_EQ(pasteboard->items(), QList<Pasteboard::Item>({ newCopy }));
    EXPECT_FALSE(service.hasPendingRestore());
}

TEST_F(TextInsertionServiceTest, AnInsertionDuringAPendingRestorationBringsTheUsersContentsBackAfterItToo)
{
    pasteboard->copyFromOtherApp({ userItem });
    insert(QStringLiteral("First. "));
    advance(500ms);
    // The second insertion, at about 500ms, first puts userItem back and then takes a fresh
    // snapshot, so userItem is what its own restoration returns.
    insert(QStringLiteral("Second. "));
    EXPECT_TRUE(log.contains(QStringLiteral("🟡 [TextInsertion] Restored clipboard before new recording")));
    EXPECT_EQ(pastedText, std::optional<QString>(QStringLiteral("Second. ")));

    advance(600ms); // the first delay would have ended here; its task was cancelled
    EXPECT_EQ(pasteboard->string(), std::optional<QString>(QStringLiteral("Second. ")));
    EXPECT_TRUE(log.contains(QStringLiteral("🟡 [TextInsertion] Timed restoration cancelled")));
    // 500ms more makes 1100ms after the second insertion, past its own 1000ms delay.
    advance(500ms);
    EXPECT_EQ(pasteboard->items(), QList<Pasteboard::Item>({ userItem }));
}

TEST_F(TextInsertionServiceTest, RestoringBeforeARecordingActsOnlyOnAPendingRestoration)
{
    // Nothing is pending yet, so this call must log no cancellation.
    service.restoreClipboardBeforeRecording();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("[TextInsertion] Cancelled")).isEmpty());

    pasteboard->copyFromOtherApp({ userItem });
    insert(QStringLiteral("Hello. "));
    const int writesBefore = pasteboard->writeCount;
    service.restoreClipboardBeforeRecording();
    EXPECT_EQ(pasteboard->items(), QList<Pasteboard::Item>({ userItem }));
    // Exactly one write: the restore happens at once instead of waiting for the timer.
    EXPECT_EQ(pasteboard->writeCount, writesBefore + 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("🟡 [TextInsertion] Cancelled pending clipboard restore (new recording starting)")));
    advance(2s);
    EXPECT_EQ(pasteboard->writeCount, writesBefore + 1); // the timed task does nothing more
}

TEST_F(TextInsertionServiceTest, QuittingWithARestorationPendingRestoresAtOnce)
{
    pasteboard->copyFromOtherApp({ userItem });
    insert(QStringLiteral("Hello. "));
    ASSERT_TRUE(service.hasPendingRestore());
    // invokeMethod emits the application's aboutToQuit signal by name, and DirectConnection runs
    // the connected handlers before it returns, so the checks below see their effect.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(pasteboard->items(), QList<Pasteboard::Item>({ userItem }));
    EXPECT_FALSE(service.hasPendingRestore());
}

TEST_F(TextInsertionServiceTest, PasteLastNeedsAnEarlierTextAndThenTypesItAgain)
{
    // With no earlier text stored, paste-last fails with insertionFailed and sends no keystroke.
    auto error = run([this]() { return service.insertFromFallbackClipboard(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(kindOf(error), TextInsertionError::Kind::insertionFailed);
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔴 [TextInsertion] insertFromFallbackClipboard failed - no fallback text available")));
    EXPECT_TRUE(keyboard->events.isEmpty());

    service.storeInFallback(QStringLiteral("kept after a click-away"));
    // The logged preview ends with "..." even when the whole text fits.
    EXPECT_TRUE(log.contains(
        QStringLiteral("🔵 [TextInsertion] Stored in fallback (click-away): \"kept after a click-away...\"")));
    // Once text is stored, the same call pastes it through the normal path.
    EXPECT_FALSE(run([this]() { return service.insertFromFallbackClipboard(); }));
    EXPECT_EQ(pastedText, std::optional<QString>(QStringLiteral("kept after a click-away")));
}

TEST_F(TextInsertionServiceTest, WithoutTrustNothingIsTouched)
{
    service.storeInFallback(QStringLiteral("earlier"));
    pasteboard->copyFromOtherApp({ userItem });
    // With accessibility access denied, the insertion fails before touching anything: the fallback
    // keeps its earlier text, the clipboard keeps userItem and no key event is sent.
    permissions.accessibility = false;

    auto error = insert(QStringLiteral("Hello. "));
    ASSERT_TRUE(error);
    EXPECT_EQ(kindOf(error), TextInsertionError::Kind::missingPermissions);
    EXPECT_EQ(TextInsertionError(TextInsertionError::Kind::missingPermissions).localizedDescription(),
        QStringLiteral("Accessibility permissions required for keyboard simulation"));
    EXPECT_EQ(service.fallbackClipboard(), std::optional<QString>(QStringLiteral("earlier")));
    EXPECT_EQ(pasteboard->items(), QList<Pasteboard::Item>({ userItem }));
    EXPECT_TRUE(keyboard->events.isEmpty());
    EXPECT_FALSE(service.checkAccessibilityPermission());
}

TEST_F(TextInsertionServiceTest, TheTargetIsTheActiveAppOrElseTheFirstOtherRegularOne)
{
    // Builds a running application whose name and identifier are both the given string.
    const auto app = [](const char *id, qint64 pid, bool active, bool regular) {
        return Workspace::Application { { pid, QString::fromLatin1(id), QString::fromLatin1(id), 0 }, active, regular };
    };
    const QString own = workspace.ownIdentifier;

    workspace.running = { app("org.editor", 10, false, true), app("org.term", 11, true, true) };
    // When an app in the list is active, that app (11) is the target, even though another regular
    // one is listed first.
    EXPECT_EQ(service.currentTargetApplication()->processIdentifier, 11);

    workspace.running = { app("org.editor", 10, false, true) };
    workspace.frontmost = RunningApplication { 12, QStringLiteral("Panel"), QStringLiteral("org.panel"), 0 };
    // When no listed app is active, the frontmost application (12) is used.
    EXPECT_EQ(service.currentTargetApplication()->processIdentifier, 12);

    workspace.running = { app("org.dock", 9, false, false), app(own.toLatin1().constData(), 1, true, true),
        app("org.editor", 10, false, true), app("org.term", 11, false, true) };
    // Our own app is active here and is passed over, as is the non-regular dock, so the first
    // other regular app, 10, is chosen; frontmost still names the panel from above.
    EXPECT_EQ(service.currentTargetApplication()->processIdentifier, 10);

    workspace.running = { app("org.dock", 9, false, false), app(own.toLatin1().constData(), 1, true, true) };
    // When only our own app and non-regular ones are running, there is no target.
    EXPECT_FALSE(service.currentTargetApplication().has_value());
}

TEST_F(TextInsertionServiceTest, OwnAppIsFrontmostOnlyWhenTheFrontmostCarriesOurIdentifier)
{
    // No frontmost application is set yet, so the answer is false.
    EXPECT_FALSE(service.isOwnAppFrontmost());
    workspace.frontmost = RunningApplication { 1, QStringLiteral("Zembra"), workspace.ownIdentifier, 0 };
    EXPECT_TRUE(service.isOwnAppFrontmost());
    workspace.frontmost = RunningApplication { 2, QStringLiteral("Editor"), QStringLiteral("org.editor"), 0 };
    EXPECT_FALSE(service.isOwnAppFrontmost());
}

TEST(ClipboardSnapshotTest, OnlyRealFormatsThatAreNotPromisesAreBackedUp)
{
    // Promise markers are matched regardless of case, and a type with parameters after ';' still
    // counts as a real format.
    const QList<std::pair<const char *, bool>> cases {
        { "text/plain", true },
        { "text/html", true },
        { "image/png", true },
        { "text/plain;charset=utf-8", true },
        { "application/x-file-promise", false },
        { "text/PROMISE", false },
        { "TARGETS", false },
        { "x-kde-passwordManagerHint", false },
        { "org.nspasteboard.TransientType", false },
    };
    for (const auto &[type, expected] : cases)
        EXPECT_EQ(ClipboardSnapshot::shouldBackUp(QString::fromLatin1(type)), expected) << type;
}

TEST(ClipboardSnapshotTest, DerivedValuesCountEveryPairAndDecodeTheFirstPlainText)
{
    ClipboardSnapshot snapshot;
    EXPECT_TRUE(snapshot.isEmpty());
    snapshot.items = { { { QStringLiteral("text/html"), "<i>a</i>" }, { QStringLiteral("image/png"), "PNG" } },
        { { QStringLiteral("text/plain"), "h\xc3\xa9" } } };
    EXPECT_FALSE(snapshot.isEmpty());
    // typeCount counts pairs across all items, 2 + 1 = 3. byteCount adds the data sizes: 8 for the
    // HTML, 3 for "PNG" and 3 for h plus the two-byte UTF-8 é.
    EXPECT_EQ(snapshot.typeCount(), 3);
    EXPECT_EQ(snapshot.byteCount(), 8 + 3 + 3);
    EXPECT_EQ(snapshot.plainText(), std::optional<QString>(QStringLiteral("hé")));
    EXPECT_TRUE(snapshot.hasImage());

    snapshot.items = { { { QStringLiteral("text/plain"), "\xff\xfe" } } };
    // Bytes that are not valid UTF-8 give no plain text at all.
    EXPECT_FALSE(snapshot.plainText().has_value());
}

TEST(ClipboardSnapshotTest, ATypeWhoseDataCannotBeReadIsNeitherKeptNorListedAsSkipped)
{
    FakePasteboard pasteboard;
    pasteboard.copyFromOtherApp({ userItem });
    // With text/html unreadable, the capture keeps only text/plain. The unreadable type is dropped
    // without entering skippedTypes, which holds only the types declined on purpose.
    pasteboard.unreadable.insert(QStringLiteral("text/html"));
    const ClipboardSnapshot snapshot = ClipboardSnapshot::capture(pasteboard);
    EXPECT_EQ(snapshot.typeNames(), QStringList({ QStringLiteral("text/plain") }));
    EXPECT_TRUE(snapshot.skippedTypes.isEmpty());
}

} // namespace
