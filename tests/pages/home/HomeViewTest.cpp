// The Home page over a real history file: the five latest rows, the hot-key
// cards, the statistics strip with its bubble, delete with undo and retry.

#include "pages/home/HomeView.h"

#include "HistoryPageFixture.h"
#include "history/EmptyHistoryState.h"
#include "history/TranscriptionListModel.h"
#include "pages/home/HotkeyCard.h"
#include "pages/home/StatsView.h"
#include "platform/NotificationCenter.h"
#include "support/SettingsFileScope.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QLabel>

#include <stdexcept>

namespace {

// Each test stores its entries first, then open() builds the Home page over the fixture's history,
// toasts, orchestrator and deletions; TearDown drops the page before the fixture's own teardown.
class HomeViewTest : public HistoryPageFixture
{
protected:
    void TearDown() override
    {
        page.reset();
        HistoryPageFixture::TearDown();
    }

    HomeView &open()
    {
        page = std::make_unique<HomeView>(*history, toasts, orchestrator(), *deletions);
        page->resize(700, 620);
        page->show();
        drainEvents();
        return *page;
    }
    TranscriptionListView &list() const { return *page->list(); }

    std::unique_ptr<HomeView> page;
};

TEST_F(HomeViewTest, ShowsTheFiveLatestAndFollowsNewDictations)
{
    // Six entries of five words each: the list shows only the latest five, newest first, but the
    // word total counts all six, 6 × 5 = 30.
    for (int i = 1; i <= 6; ++i)
        store(QStringLiteral("dictation %1 of the day").arg(i), QStringLiteral("Editor"), 3.0);
    open();
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Home"));
    EXPECT_EQ(shownTexts(list()),
        (QStringList { QStringLiteral("dictation 6 of the day"), QStringLiteral("dictation 5 of the day"),
            QStringLiteral("dictation 4 of the day"), QStringLiteral("dictation 3 of the day"),
            QStringLiteral("dictation 2 of the day") }));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("recentCaption"))->text(),
        QStringLiteral("Your 5 most recent transcriptions"));
    EXPECT_EQ(page->statsView()->wordsItem()->value(), QStringLiteral("30"));
    // The log names an entry by the first eight characters of its upper-case id.
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Home] Loaded entry: ")
        + list().entries().entryAt(0).id().toString(QUuid::WithoutBraces).toUpper().left(8)
        + QStringLiteral(" | status=success | text=dictation 6 of the day")));

    // Storing while the page is open updates it without reopening: the new entry moves to the top,
    // the oldest shown drops out to keep five rows, and the two new words bring the total to 32.
    store(QStringLiteral("the seventh"), QStringLiteral("Editor"), 3.0);
    EXPECT_EQ(shownTexts(list()).first(), QStringLiteral("the seventh"));
    EXPECT_EQ(list().entries().rowCount(), 5);
    EXPECT_EQ(page->statsView()->wordsItem()->value(), QStringLiteral("32"));
    EXPECT_TRUE(list().partRect(0, Part::checkbox).isEmpty()) << "no selection on the Home page";
}

TEST_F(HomeViewTest, HotkeyCardsNameTheBindingsAndFollowTheirChange)
{
    open();
    const AppSettings settings = AppSettings::load();
    EXPECT_EQ(page->recordCard()->title(), QStringLiteral("Record"));
    EXPECT_EQ(page->recordCard()->iconName(), QStringLiteral("mic.fill"));
    // The cards read their keys from the saved settings; the default has one dictation binding,
    // and the paste-last card shows None.
    EXPECT_EQ(page->recordCard()->shortcuts(), settings.dictationHotkeyDisplayStrings());
    EXPECT_EQ(page->recordCard()->shortcuts().size(), 1);
    EXPECT_EQ(page->pasteLastCard()->title(), QStringLiteral("Paste Last"));
    EXPECT_EQ(page->pasteLastCard()->shortcuts(), QStringList { QStringLiteral("None") });
    EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No transcriptions yet"));
    EXPECT_EQ(page->emptyState()->iconName(), QStringLiteral("mic.slash"));
    EXPECT_EQ(page->emptyState()->description(), QStringLiteral("Press ") + settings.dictationHotkeysDisplayString()
            + QStringLiteral(" to start your first dictation"));
    EXPECT_TRUE(page->emptyState()->isVisible());
    screenshot(*page, QStringLiteral("home_empty"));

    // The cards and the empty state are refreshed through the HotkeySettingsChanged notification
    // posted after the settings change; with two dictation bindings the empty state joins them
    // with or.
    changeSettings([](AppSettings &changed) {
        changed.pasteLastHotkeys = { HotkeyBinding::withNewId(9, HotkeyBinding::commandMask | HotkeyBinding::shiftMask) };
        changed.dictationHotkeys.append(HotkeyBinding::withNewId(2, HotkeyBinding::controlMask));
    });
    NotificationCenter::defaultCenter().post(QStringLiteral("HotkeySettingsChanged"));
    const AppSettings after = AppSettings::load();
    EXPECT_EQ(page->pasteLastCard()->shortcuts(), after.pasteLastHotkeyDisplayStrings());
    EXPECT_NE(page->pasteLastCard()->shortcuts(), QStringList { QStringLiteral("None") });
    EXPECT_EQ(page->recordCard()->shortcuts().size(), 2);
    EXPECT_TRUE(page->emptyState()->description().contains(QStringLiteral(" or ")));

    // Each card's click writes its own log line.
    page->recordCard()->click();
    page->pasteLastCard()->click();
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 Dictation hotkey card tapped")));
    EXPECT_TRUE(log.contains(QStringLiteral("🟢 Paste last hotkey card tapped")));
}

TEST_F(HomeViewTest, HotkeysReadByTheNamesTheirKeysHaveOnLinux)
{
    // Backspace, a keypad key and Insert, stored as every installation stores them.
    changeSettings([](AppSettings &changed) {
        changed.dictationHotkeys = { HotkeyBinding::withNewId(51, HotkeyBinding::controlMask),
            HotkeyBinding::withNewId(83, HotkeyBinding::optionMask) };
        changed.pasteLastHotkeys = { HotkeyBinding::withNewId(114, HotkeyBinding::controlMask) };
    });
    open();
    // Several dictation keys read as one sentence joined by or, in the order they are stored.
    EXPECT_EQ(page->emptyState()->description(),
        QStringLiteral("Press Ctrl+Backspace or Alt+KP 1 to start your first dictation"));
    EXPECT_EQ(page->recordCard()->shortcuts(),
        (QStringList { QStringLiteral("Ctrl+Backspace"), QStringLiteral("Alt+KP 1") }));
    EXPECT_EQ(page->pasteLastCard()->shortcuts(), QStringList { QStringLiteral("Ctrl+Insert") });
    screenshot(*page, QStringLiteral("home_linux_key_names"));

    // What is shown changes, what is stored does not.
    const AppSettings stored = AppSettings::load();
    EXPECT_EQ(stored.dictationHotkeys.at(0).keyCode, 51u);
    EXPECT_EQ(stored.dictationHotkeys.at(1).keyCode, 83u);
    EXPECT_EQ(stored.pasteLastHotkeys.at(0).keyCode, 114u);
}

TEST_F(HomeViewTest, StatisticsTexts)
{
    struct Case
    {
        TranscriptionStats stats;
        QString words, speed, saved, savedLabel;
    };
    // Each case sets total words and seconds spoken, with the figures the strip must show. Time
    // saved is what typing the words at 35 WPM would take, less the speaking time. It is shown in
    // minutes while under an hour, even when it rounds to 60, and in hours with one decimal from
    // an hour on.
    const QList<Case> cases {
        { TranscriptionStats::empty(), QStringLiteral("0"), QStringLiteral("--"), QStringLiteral("0"),
            QStringLiteral("min saved") },
        { { 120, 0.0, 3 }, QStringLiteral("120"), QStringLiteral("--"), QStringLiteral("0"), QStringLiteral("min saved") },
        // 30 words per minute: slower than typing saves nothing.
        { { 300, 600.0, 5 }, QStringLiteral("300"), QStringLiteral("30"), QStringLiteral("0"), QStringLiteral("min saved") },
        // 2121 words in a minute: 59.6 minutes saved, which rounds up but stays in minutes.
        { { 2121, 60.0, 1 }, QStringLiteral("2,121"), QStringLiteral("2121"), QStringLiteral("60"),
            QStringLiteral("min saved") },
        // 2135 words in a minute: exactly an hour saved.
        { { 2135, 60.0, 1 }, QStringLiteral("2,135"), QStringLiteral("2135"), QStringLiteral("1.0"),
            QStringLiteral("hrs saved") },
        { { 1234567, 60.0 * 60, 9 }, QStringLiteral("1,234,567"), QStringLiteral("20576"), QStringLiteral("586.9"),
            QStringLiteral("hrs saved") },
    };
    // In the last case, 1,234,567 words over 3600 seconds is 20576 WPM; typing them would take
    // about 35,273 minutes, which less the 60 spoken is about 586.9 hours. With zero seconds
    // spoken, the speed shows -- and nothing is counted as saved.
    StatsView strip;
    for (const Case &c : cases) {
        // One strip is reused, so each setStats must replace every figure left by the case before.
        strip.setStats(c.stats);
        EXPECT_EQ(strip.wordsItem()->value(), c.words);
        EXPECT_EQ(strip.wordsItem()->label(), QStringLiteral("words"));
        EXPECT_EQ(strip.speedItem()->value(), c.speed) << c.stats.totalWords;
        EXPECT_EQ(strip.speedItem()->label(), QStringLiteral("WPM"));
        EXPECT_EQ(strip.timeSavedItem()->value(), c.saved) << c.stats.totalWords;
        EXPECT_EQ(strip.timeSavedItem()->label(), c.savedLabel) << c.stats.totalWords;
    }
    EXPECT_EQ(strip.wordsItem()->emoji(), QStringLiteral("📝"));
    EXPECT_EQ(strip.speedItem()->emoji(), QStringLiteral("⚡"));
    EXPECT_EQ(strip.timeSavedItem()->emoji(), QStringLiteral("⏱️"));
}

TEST_F(HomeViewTest, HoveringAFigureShowsItsBubbleBelowIt)
{
    // Seven words over 6 seconds give 7 / 6 × 60 = 70 WPM.
    store(QStringLiteral("one two three four five six seven"), QStringLiteral("Editor"), 6.0);
    open();
    StatItem *speed = page->statsView()->speedItem();
    EXPECT_EQ(speed->value(), QStringLiteral("70"));
    // The bubble exists only while the pointer is over the item: there is none before the enter
    // event, and none again after leave.
    EXPECT_EQ(speed->bubble(), nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), speed->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(speed, &enter);
    ASSERT_NE(speed->bubble(), nullptr);
    EXPECT_TRUE(speed->isHovered());
    EXPECT_TRUE(speed->bubble()->isVisible());
    EXPECT_EQ(speed->tooltip(), QStringLiteral("Your average speaking speed"));
    // The item's rect is mapped into page coordinates so it can be compared with the bubble's
    // geometry, which the check treats as relative to the page.
    const QRect item(speed->mapTo(page.get(), QPoint(0, 0)), speed->size());
    const QRect bubble = speed->bubble()->geometry();
    EXPECT_GT(bubble.bottom(), item.bottom()) << "it floats below the item";
    // The bubble is centred under the item, within two pixels.
    EXPECT_NEAR(bubble.center().x(), item.center().x(), 2);
    screenshot(*page, QStringLiteral("home_stat_bubble"));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(speed, &leave);
    EXPECT_FALSE(speed->isHovered());
    EXPECT_EQ(speed->bubble(), nullptr);
    EXPECT_EQ(page->statsView()->wordsItem()->tooltip(), QStringLiteral("Total words you've dictated"));
    EXPECT_EQ(page->statsView()->timeSavedItem()->tooltip(), QStringLiteral("Time saved vs typing at 35 WPM"));
}

TEST_F(HomeViewTest, DeleteWithUndoWaitsFiveAndAHalfSecondsForTheAudio)
{
    const QString firstAudio = audioFile(QStringLiteral("first.m4a"));
    const QString secondAudio = audioFile(QStringLiteral("second.m4a"));
    store(QStringLiteral("first"), QStringLiteral("Editor"), 1.0, firstAudio);
    const TranscriptionEntry second = store(QStringLiteral("second"), QStringLiteral("Editor"), 1.0, secondAudio);
    const TranscriptionStats before = history->getStats();
    open();

    // Row 1 is first, since the newest entry is on top; its audio cleanup is scheduled 5.5 seconds
    // on, half a second after the 5-second Undo toast.
    click(list(), 1, Part::deleteButton); // first
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 5.0);
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Home] Scheduling audio cleanup in 5.5 seconds")));
    advance(2.0);
    // At 2 seconds the second entry goes too, leaving the list empty; its toast replaces the first
    // one's.
    click(list(), 0, Part::deleteButton); // second
    EXPECT_TRUE(page->emptyState()->isVisible());
    advance(1.0);
    // At 3 seconds, Undo restores only the second entry; the first's cleanup keeps its own
    // schedule.
    toasts.currentToast()->undoAction();
    EXPECT_EQ(shownTexts(list()), QStringList { QStringLiteral("second") });
    EXPECT_TRUE(log.contains(QStringLiteral("♻️ Undo: Restored deleted transcription")));
    EXPECT_EQ(history->getStats().totalWords, before.totalWords);

    // At 5.4 seconds the first recording is still there; at 5.6 it is gone, on the timer started
    // by its own deletion, not the later one.
    advance(2.4);
    EXPECT_TRUE(QFileInfo::exists(firstAudio)) << "5.4 seconds after its deletion";
    advance(0.2);
    EXPECT_FALSE(QFileInfo::exists(firstAudio)) << "the earlier deletion ran at its own time";
    EXPECT_TRUE(log.contains(QStringLiteral("🗑️ [Home] Deleting audio file after timeout: ") + firstAudio));
    // The restored entry keeps its recording and its audio path long after the undone cleanup
    // would have run.
    advance(10.0);
    EXPECT_TRUE(QFileInfo::exists(secondAudio));
    EXPECT_EQ(history->getEntry(second.id())->audioFileURL(), secondAudio);
}

TEST_F(HomeViewTest, RetryOnTheHomePage)
{
    const QString audio = audioFile(QStringLiteral("home.m4a"));
    const TranscriptionEntry failed = storeFailed(QStringLiteral("Network unreachable"), audio);
    store(QStringLiteral("fine"));
    {
        // Home is what the window shows before any page is chosen.
        QPointer<HomeView> shown;
        // The factory builds a page only for the home route, so shown being set and visible proves
        // Home is the page the window opens on.
        const auto window = mainWindow([&](NavigationRoute route, QWidget *parent) -> QWidget * {
            if (route != NavigationRoute::home)
                return nullptr;
            shown = new HomeView(*history, toasts, orchestrator(), *deletions, parent);
            return shown;
        });
        window->show();
        ASSERT_TRUE(waitUntil([&]() { return shown && shown->isVisible(); }));
        // Both entries are recent: the failed one and the finished one.
        EXPECT_EQ(shown->recentEntries().size(), 2);
        screenshot(*window, QStringLiteral("home_in_main_window"));
    }
    // The window goes out of scope first; the rest of the test uses a standalone page.
    open();
    screenshot(*page, QStringLiteral("home_with_entries"));
    speech->hold = true;
    // Row 1 is the failed entry, stored before the finished one; the second click, while the first
    // retry is held, starts no second speech call.
    click(list(), 1, Part::retryButton);
    click(list(), 1, Part::retryButton);
    ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == 1; }));
    EXPECT_TRUE(list().isRetrying(failed.id()));
    const QString id = failed.id().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 [Home] Retry button clicked for entry: ") + id));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Home] Entry status: failed, audio: ") + audio));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Home] Audio file path: ") + audio));

    // The held call then finishes with this text, and the reloaded list shows it in the failed
    // entry's row.
    speech->text = QStringLiteral("back from the dead");
    speech->release(0);
    ASSERT_TRUE(waitUntil([&]() { return log.contains(QStringLiteral("🔵 [Home] Retry task completed")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Home] Retry task completed, reloading history...")));
    EXPECT_EQ(shownTexts(list()).value(1), QStringLiteral("back from the dead"));
    EXPECT_FALSE(list().isRetrying(failed.id()));
    EXPECT_EQ(speech->calls.size(), 1);
}

TEST_F(HomeViewTest, DeletingAnEntryUnderRetryWaitsForTheRetry)
{
    const QString audio = audioFile(QStringLiteral("home-retry.m4a"));
    const TranscriptionEntry failed = storeFailed(QStringLiteral("Network unreachable"), audio);
    open();
    speech->hold = true;
    click(list(), 0, Part::retryButton);
    ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == 1; }));

    // Unlike a deletion before anything went out, this one comes after the speech call was made.
    // The row leaves the list at once, but the entry stays in the history and no toast appears
    // until the retry ends.
    click(list(), 0, Part::deleteButton);
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_TRUE(history->getEntry(failed.id()).has_value()) << "the retry still writes into it";
    EXPECT_FALSE(toasts.currentToast().has_value());

    speech->text = QStringLiteral("came through");
    speech->release(0);
    ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
    // Once the retry ends, the held deletion goes through quietly, then offers the usual 5-second
    // Undo, which brings back the entry with the retry's text.
    EXPECT_TRUE(notifications().titles().isEmpty()) << "nothing said of an entry the user deleted";
    EXPECT_FALSE(history->getEntry(failed.id()).has_value());
    ASSERT_TRUE(toasts.currentToast() && toasts.currentToast()->undoAction);
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 5.0);
    toasts.currentToast()->undoAction();
    EXPECT_EQ(shownTexts(list()), QStringList { QStringLiteral("came through") });
}

TEST_F(HomeViewTest, DeletingAnEntryUnderRetryThatCannotBeNotedKeepsItAndSaysSo)
{
    // The scope lets the test refuse writes to the settings file, where the deletion of an entry
    // under retry has to be noted.
    SettingsFileScope settingsFile(platform.defaults().snapshot());
    const QString audio = audioFile(QStringLiteral("home-retry.m4a"));
    const TranscriptionEntry failed = storeFailed(QStringLiteral("Network unreachable"), audio);
    open();
    speech->hold = true;
    click(list(), 0, Part::retryButton);
    ASSERT_TRUE(waitUntil([&]() { return speech->calls.size() == 1; }));

    ASSERT_TRUE(settingsFile.refuseWrites(true));
    click(list(), 0, Part::deleteButton);
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(
        toasts.currentToast()->message, QStringLiteral("Couldn't delete — the settings file could not be written"));
    // The refused deletion leaves the row listed and no deletion waiting for the retry.
    EXPECT_EQ(list().entries().rowCount(), 1);
    EXPECT_FALSE(orchestrator().isDeletionWaiting(failed.id()));

    // The retry then completes normally, so the kept entry ends as a success.
    speech->release(0);
    ASSERT_TRUE(waitUntil([&]() { return !orchestrator().isRetrying(failed.id()); }));
    speech->hold = false;
    ASSERT_TRUE(history->getEntry(failed.id()).has_value());
    EXPECT_EQ(history->getEntry(failed.id())->status(), TranscriptionStatus::success);
}

} // namespace
