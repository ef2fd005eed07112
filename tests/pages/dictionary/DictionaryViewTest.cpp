/*
 * Checks DictionaryView's behaviour over the fixture's store: which entries are listed under each
 * filter, language and search, and how the header, empty state, undo offer and limit banner react.
 * Tests mostly put entries in through the store, drive widgets found by object name, and compare
 * shownExpansions with the expected texts in listed order. Later tests import hundreds of entries
 * to check that rows are made only near the visible part of the list, keep their full-list
 * positions, and keep keyboard focus in sight. One test builds the page through MainWindowPages
 * instead, over the shared store, and puts that store's entries back afterwards.
 */
#include "DictionaryPageFixture.h"

#include "core/NotificationNames.h"
#include "mainwindow/MainWindowPages.h"
#include "pages/dictionary/CapsuleSegments.h"
#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/DictionaryLimitBanner.h"
#include "pages/dictionary/ImportSheet.h"
#include "platform/NotificationCenter.h"
#include "support/AccessibleTree.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace {

using DictionaryViewTest = DictionaryPageFixture;

// With the default "en" language, entries with no language, an empty language, "en" or "all" are
// listed, and "Zug" tagged "de" is not. "bonjour", stored with an empty language, counts as
// English here.
TEST_F(DictionaryViewTest, AFreshPageListsEnglishEntriesOfEveryKindSortedByText)
{
    add(word(QStringLiteral("cherry")));
    add(word(QStringLiteral("banana"), QStringLiteral("en")));
    add(replacement(QStringLiteral("ap"), QStringLiteral("Apple")));
    add(word(QStringLiteral("Zug"), QStringLiteral("de")));
    add(word(QStringLiteral("Ananas"), QStringLiteral("all")));
    add(word(QStringLiteral("bonjour"), QString()));

    EXPECT_EQ(page->windowTitle(), QStringLiteral("Dictionary"));
    EXPECT_EQ(page->dictLanguage(), QStringLiteral("en"));
    EXPECT_EQ(page->selectedFilter(), DictionaryFilter::all);
    // Listed by text regardless of kind: the replacement "Apple" sits among the words.
    EXPECT_EQ(shownExpansions(),
        (QStringList { QStringLiteral("Ananas"), QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("bonjour"),
            QStringLiteral("cherry") }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("languageFilterLabel"))->text(), QStringLiteral("English"));
}

TEST_F(DictionaryViewTest, TypeLanguageAndSearchNarrowTheListIndependently)
{
    add(word(QStringLiteral("New York")));
    add(replacement(QStringLiteral("ty"), QStringLiteral("thank you")));
    add(replacement(QStringLiteral("omw"), QStringLiteral("On my way")));
    add(word(QStringLiteral("Straße"), QStringLiteral("de")));
    add(word(QStringLiteral("überall"), QStringLiteral("all")));

    struct Case
    {
        DictionaryFilter filter;
        QString language;
        QString search;
        QStringList shown;
    };
    // Each case sets filter, language and search together, then reads the list.
    const QList<Case> cases {
        { DictionaryFilter::customWords, QStringLiteral("en"), {}, { QStringLiteral("New York"), QStringLiteral("überall") } },
        { DictionaryFilter::replacements, QStringLiteral("en"), {}, { QStringLiteral("On my way"), QStringLiteral("thank you") } },
        { DictionaryFilter::all, QStringLiteral("de"), {}, { QStringLiteral("Straße"), QStringLiteral("überall") } },
        { DictionaryFilter::all, QStringLiteral("all"), {},
            { QStringLiteral("New York"), QStringLiteral("On my way"), QStringLiteral("Straße"), QStringLiteral("thank you"),
                QStringLiteral("überall") } },
        // Capitals find lower case; a replacement is found by its trigger too.
        { DictionaryFilter::all, QStringLiteral("en"), QStringLiteral("YOU"), { QStringLiteral("thank you") } },
        { DictionaryFilter::all, QStringLiteral("en"), QStringLiteral("om"), { QStringLiteral("On my way") } },
        // A blank is a character to look for.
        { DictionaryFilter::all, QStringLiteral("en"), QStringLiteral(" "),
            { QStringLiteral("New York"), QStringLiteral("On my way"), QStringLiteral("thank you") } },
        { DictionaryFilter::customWords, QStringLiteral("en"), QStringLiteral("thank"), {} },
    };
    auto *search = find<QLineEdit>(QStringLiteral("searchField"));
    for (const Case &c : cases) {
        page->setSelectedFilter(c.filter);
        page->setDictLanguage(c.language);
        // The filter, language and search are set in that order and drained before reading, so
        // each case starts from the previous case's values.
        search->setText(c.search);
        drainEvents();
        EXPECT_EQ(shownExpansions(), c.shown) << c.search.toStdString() << " " << c.language.toStdString();
        // Filtered to nothing, the header and the type bar stay and the empty state shows under them.
        EXPECT_EQ(find<QWidget>(QStringLiteral("filterBar"))->isVisible(), true);
        // The empty state looked for is the one inside the entry list.
        const bool emptyShown = page->findChild<QWidget *>(QStringLiteral("entryList"))
                                    ->findChild<QWidget *>(QStringLiteral("emptyState"))
                                    ->isVisible();
        EXPECT_EQ(emptyShown, c.shown.isEmpty());
    }

    // The segments of the bar set the filter; the three stay in order, with no counts.
    page->setSelectedFilter(DictionaryFilter::all);
    search->clear();
    click(QStringLiteral("filterReplacements"));
    EXPECT_EQ(page->selectedFilter(), DictionaryFilter::replacements);
    QStringList titles;
    for (int i = 0; i < 3; ++i)
        titles.append(find<CapsuleSegments>(QStringLiteral("filterBar"))->segment(i)->text());
    EXPECT_EQ(titles, (QStringList { QStringLiteral("All"), QStringLiteral("Custom Words"), QStringLiteral("Replacements") }));
    // fromRaw matches the segment title exactly; the same words in lower case give nullopt.
    EXPECT_EQ(DictionaryFilters::fromRaw(QStringLiteral("Custom Words")), DictionaryFilter::customWords);
    EXPECT_EQ(DictionaryFilters::fromRaw(QStringLiteral("custom words")), std::nullopt);
}

TEST_F(DictionaryViewTest, EqualTextsKeepTheStoresOrder)
{
    const DictionaryEntry first = add(word(QStringLiteral("apple")));
    const DictionaryEntry second = add(replacement(QStringLiteral("ap"), QStringLiteral("Apple")));
    // filteredEntries is called directly with the store's list, filter "all", language "en" and an
    // empty search.
    const QList<DictionaryEntry> shown
        = DictionaryView::filteredEntries(store.entries(), DictionaryFilter::all, QStringLiteral("en"), {});
    ASSERT_EQ(shown.size(), 2);
    // "apple" stays before "Apple": case alone does not order the two, and a tie keeps the order
    // the store holds.
    EXPECT_EQ(shown.at(0).id, first.id);
    EXPECT_EQ(shown.at(1).id, second.id);
}

TEST_F(DictionaryViewTest, SearchClearButtonShowsOnlyWithText)
{
    add(word(QStringLiteral("Kubernetes")));
    auto *clear = find<QToolButton>(QStringLiteral("searchClearButton"));
    // Hidden while the search is empty.
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("searchField")), QStringLiteral("x"));
    EXPECT_TRUE(clear->isVisible());
    // "x" matches nothing, so the list is empty while the button shows.
    EXPECT_TRUE(shownExpansions().isEmpty());
    clear->click();
    EXPECT_EQ(page->searchText(), QString());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(shownExpansions(), QStringList { QStringLiteral("Kubernetes") });
}

TEST_F(DictionaryViewTest, TheLanguageMenuOffersEachLanguageOnceAndLabelsTheChoice)
{
    add(word(QStringLiteral("Haus"), QStringLiteral("de")));
    auto *menu = find<QMenu>(QStringLiteral("languageFilterMenu"));
    QStringList titles;
    QAction *german = nullptr;
    // Separators are skipped; each other item's data holds its language code.
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        titles.append(item->text());
        if (item->data().toString() == QStringLiteral("de"))
            german = item;
    }
    // 87 titles in all, counting "All languages", with English listed once and right after it.
    EXPECT_EQ(titles.size(), 87);
    EXPECT_EQ(titles.first(), QStringLiteral("All languages"));
    EXPECT_EQ(titles.at(1), QStringLiteral("English"));
    EXPECT_EQ(titles.count(QStringLiteral("English")), 1);
    EXPECT_FALSE(titles.contains(QStringLiteral("Auto-detect (recommended)")));
    ASSERT_NE(german, nullptr);
    german->trigger();
    EXPECT_EQ(page->dictLanguage(), QStringLiteral("de"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("languageFilterLabel"))->text(), german->text());
    EXPECT_EQ(shownExpansions(), QStringList { QStringLiteral("Haus") });
    menu->actions().first()->trigger();
    EXPECT_EQ(page->dictLanguage(), QStringLiteral("all"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("languageFilterLabel"))->text(), QStringLiteral("All languages"));
    // An unknown code is labelled "English".
    EXPECT_EQ(DictionaryView::languageLabel(QStringLiteral("xx")), QStringLiteral("English"));

    // The chosen language tags what the form adds next.
    german->trigger();
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("newWordField")), QStringLiteral("Straße"));
    click(QStringLiteral("addButton"));
    // The new word takes the language chosen in the filter, "de".
    EXPECT_EQ(store.entries().last().language, QStringLiteral("de"));
}

TEST_F(DictionaryViewTest, DeleteAllAsksThenOffersUndoForFiveSeconds)
{
    add(word(QStringLiteral("one")));
    add(word(QStringLiteral("two")));
    add(replacement(QStringLiteral("3"), QStringLiteral("three")));
    const QList<DictionaryEntry> before = store.entries();

    action(QStringLiteral("deleteAllAction"))->trigger();
    // The alert counts the entries: all 3.
    EXPECT_EQ(alertDetail(QStringLiteral("deleteAllAlert")),
        QStringLiteral(
            "This will permanently delete all 3 dictionary entries from this device and the shared folder."));
    answer(QStringLiteral("deleteAllAlert"), QStringLiteral("cancelDeleteAllButton"));
    EXPECT_EQ(store.entries().size(), 3);

    action(QStringLiteral("deleteAllAction"))->trigger();
    answer(QStringLiteral("deleteAllAlert"), QStringLiteral("confirmDeleteAllButton"));
    EXPECT_TRUE(store.entries().isEmpty());
    // The store is emptied at once; the toast is what offers to bring the entries back.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("undoToast"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("undoToastLabel"))->text(), QStringLiteral("Deleted 3 entries"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("searchBox"))->isVisible()) << "the page turns to its empty layout";

    click(QStringLiteral("undoButton"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("undoToast"))->isVisible());
    QStringList restored;
    for (const DictionaryEntry &entry : store.entries())
        restored.append(entry.id.toString());
    QStringList original;
    for (const DictionaryEntry &entry : before)
        original.append(entry.id.toString());
    // Compared as sorted ids, so the order the store restores them in does not matter.
    restored.sort();
    original.sort();
    EXPECT_EQ(restored, original);
    EXPECT_EQ(shownExpansions().size(), 3);

    // Without undo the offer ends after five seconds, and the deletion stays.
    page->deleteAllEntries();
    // At 4.9 seconds the offer is still up; 0.2 more makes 5.1 and it is gone.
    platform.clock().advanceBySeconds(4.9);
    EXPECT_TRUE(page->showsUndoToast());
    platform.clock().advanceBySeconds(0.2);
    EXPECT_FALSE(page->showsUndoToast());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("undoToast"))->isVisible());
    EXPECT_FALSE(pendingDeletes.isPending());
    // Once the offer has ended, undo changes nothing.
    page->undoDeleteAll();
    EXPECT_TRUE(store.entries().isEmpty());

    add(word(QStringLiteral("solo")));
    page->deleteAllEntries();
    // With one entry deleted the label reads "Deleted", with no count.
    EXPECT_EQ(find<QLabel>(QStringLiteral("undoToastLabel"))->text(), QStringLiteral("Deleted"));
}

TEST_F(DictionaryViewTest, TheBannerFollowsThePromptSizeAndTheDeveloperHooks)
{
    using State = DictionaryLimitBanner::State;
    struct Case
    {
        int size;
        State state;
    };
    // With a limit of 800: 749 is hidden, 750 through 800 are approaching, and 801 is exceeded.
    for (const Case &c : { Case { 749, State::hidden }, Case { 750, State::approaching }, Case { 800, State::approaching },
             Case { 801, State::exceeded } })
        EXPECT_EQ(DictionaryLimitBanner::stateFor(c.size, 800), c.state) << c.size;

    auto *banner = find<DictionaryLimitBanner>(QStringLiteral("limitBanner"));
    EXPECT_FALSE(banner->isVisible());
    // Real words until the prompt passes the warning size, then the limit.
    int n = 0;
    // Each added word lengthens the prompt; the loop stops at the first count at or past
    // warningThreshold.
    while (store.promptCharacterCount() < DictionaryLimitBanner::warningThreshold)
        add(word(QStringLiteral("Vocabularyword%1").arg(n++)));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->currentSize(), store.promptCharacterCount());
    EXPECT_EQ(banner->title(), QStringLiteral("Approaching Dictionary Limit"));
    // More words until the prompt is over the 800 limit.
    while (store.promptCharacterCount() <= 800)
        add(word(QStringLiteral("Vocabularyword%1").arg(n++)));
    EXPECT_EQ(banner->state(), State::exceeded);
    // In the exceeded state the detail shows the store's real count over 800, followed by the
    // advice to remove words.
    EXPECT_EQ(find<QLabel>(QStringLiteral("limitBannerDetail"))->text(),
        QStringLiteral("%1/800 characters • Remove words to ensure Whisper receives all vocabulary")
            .arg(store.promptCharacterCount()));
    page->deleteAllEntries();
    EXPECT_FALSE(banner->isVisible());

    // The warning notification shows 775/800 whatever the store holds; the critical one shows
    // 850/800.
    NotificationCenter::defaultCenter().post(NotificationName::testDictionaryWarning);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("limitBannerTitle"))->text(), QStringLiteral("Approaching Dictionary Limit"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("limitBannerDetail"))->text(),
        QStringLiteral("775/800 characters • Not all words will be sent after 800"));
    NotificationCenter::defaultCenter().post(NotificationName::testDictionaryCritical);
    EXPECT_EQ(find<QLabel>(QStringLiteral("limitBannerTitle"))->text(), QStringLiteral("Dictionary Limit Exceeded"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("limitBannerDetail"))->text(),
        QStringLiteral("850/800 characters • Remove words to ensure Whisper receives all vocabulary"));

    // A destroyed page no longer listens.
    page.reset();
    // Posted after the page is gone; the test passes only if this post finds no destroyed page to
    // update.
    NotificationCenter::defaultCenter().post(NotificationName::testDictionaryWarning);
}

// The store may still hold an id twice (a list saved before imports dropped
// repeats): the page shows its first copy once, and redrawing adds no row.
TEST_F(DictionaryViewTest, AnIdHeldTwiceIsOneRowThatFollowsTheFilters)
{
    const DictionaryEntry first = word(QStringLiteral("apple"));
    DictionaryEntry second = replacement(QStringLiteral("ap"), QStringLiteral("apricot"));
    second.id = first.id;
    // setEntries puts the duplicate straight into the store.
    store.setEntries({ first, second, word(QStringLiteral("banana")) });
    drainEvents();
    // Counts visible rows only, so a row kept but hidden by a filter is not counted.
    const auto onScreen = [this]() {
        qsizetype count = 0;
        for (DictionaryEntryRow *row : page->findChildren<DictionaryEntryRow *>())
            count += row->isVisible() ? 1 : 0;
        return count;
    };
    // Three passes check that switching filters back and forth does not pile up rows.
    for (int redraw = 0; redraw < 3; ++redraw) {
        SCOPED_TRACE(redraw);
        page->setSelectedFilter(DictionaryFilter::all);
        drainEvents();
        // Under "all" the first copy, the word "apple", is the one shown.
        EXPECT_EQ(shownExpansions(), (QStringList { QStringLiteral("apple"), QStringLiteral("banana") }));
        EXPECT_EQ(onScreen(), 2);
        page->setSelectedFilter(DictionaryFilter::replacements);
        drainEvents();
        // Under "replacements" the copy that matches, "apricot", is shown, still as a single row.
        EXPECT_EQ(shownExpansions(), QStringList { QStringLiteral("apricot") });
        EXPECT_EQ(onScreen(), 1);
    }
}

// An entry that changes kind under a kept row (an import, a merge from another
// computer) is shown with the fields of its new kind, and back.
TEST_F(DictionaryViewTest, ARowWhoseEntryChangedKindShowsTheNewKindsFields)
{
    const DictionaryEntry asWord = add(word(QStringLiteral("brb")));
    DictionaryEntry asReplacement = replacement(QStringLiteral("brb"), QStringLiteral("be right back"));
    asReplacement.id = asWord.id;
    const QStringList wordFields { QStringLiteral("wordField") };
    const QStringList replacementFields { QStringLiteral("triggerField"), QStringLiteral("expansionField") };
    // Lists row 0's line edits as name=text, in child order.
    const auto fields = [this]() {
        QStringList names;
        for (QLineEdit *field : page->rows().value(0)->findChildren<QLineEdit *>())
            names.append(field->objectName() + QLatin1Char('=') + field->text());
        return names;
    };
    ASSERT_EQ(fields(), QStringList { QStringLiteral("wordField=brb") });

    const std::pair<DictionaryEntry, QStringList> steps[] = {
        { asReplacement, { QStringLiteral("triggerField=brb"), QStringLiteral("expansionField=be right back") } },
        { asWord, { QStringLiteral("wordField=brb") } },
    };
    // Replace mode with a single entry: first the replacement under the word's id, then the word
    // again.
    for (const auto &[entry, shown] : steps) {
        SCOPED_TRACE(shown.join(' ').toStdString());
        store.importFromJSON(
            QString::fromUtf8(DictionaryEntry::listToJson({ entry })), DictionaryService::ImportMode::replace);
        drainEvents();
        ASSERT_EQ(page->rows().size(), 1);
        // One row, holding the entry exactly as imported.
        EXPECT_EQ(page->rows().first()->entry(), entry);
        EXPECT_EQ(fields(), shown);
    }
    // The rebuilt row edits the entry as its new kind.
    QTest::keyClicks(fieldOf(0, QStringLiteral("wordField")), QStringLiteral("!"));
    EXPECT_EQ(store.entries().first().expansion, QStringLiteral("brb!"));
    EXPECT_EQ(store.entries().first().type, DictionaryEntryType::customWord);
}

TEST_F(DictionaryViewTest, AnEmptyDictionaryShowsTheEmptyStateAndTheReducedHeader)
{
    EXPECT_FALSE(find<QWidget>(QStringLiteral("searchBox"))->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("languageFilter"))->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("filterBar"))->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("actionsMenuButton"))->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("syncStatusGroup"))->isVisible());
    // Export, Delete All and Force Sync have nothing to act on, so they are off; Import stays on.
    EXPECT_FALSE(action(QStringLiteral("exportAction"))->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("deleteAllAction"))->isEnabled());
    EXPECT_TRUE(action(QStringLiteral("importAction"))->isEnabled());
    EXPECT_FALSE(action(QStringLiteral("forceSyncAction"))->isEnabled());
    EXPECT_EQ(action(QStringLiteral("syncToggleAction"))->text(), QStringLiteral("Turn Sync On"));

    QPushButton *import = nullptr;
    // More than one button can carry this name, so the visible one is taken.
    for (auto *button : page->findChildren<QPushButton *>(QStringLiteral("emptyStateImportButton"))) {
        if (button->isVisible())
            import = button;
    }
    ASSERT_NE(import, nullptr);
    auto *description = find<QLabel>(QStringLiteral("emptyStateDescription"));
    EXPECT_EQ(description->text(), QStringLiteral("Add custom words or text replacements\nusing the form above"));
    import->click();
    auto *sheet = openDialog<ImportSheet>(QStringLiteral("importSheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    drainEvents();

    // The values the filters had come back with the first entry.
    page->setDictLanguage(QStringLiteral("de"));
    add(word(QStringLiteral("Haus"), QStringLiteral("de")));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("searchBox"))->isVisible());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("filterBar"))->isVisible());
    EXPECT_TRUE(action(QStringLiteral("exportAction"))->isEnabled());
    EXPECT_TRUE(action(QStringLiteral("deleteAllAction"))->isEnabled());
    EXPECT_EQ(find<QLabel>(QStringLiteral("languageFilterLabel"))->text(), DictionaryView::languageLabel(QStringLiteral("de")));
    EXPECT_EQ(shownExpansions(), QStringList { QStringLiteral("Haus") });
}

} // namespace

namespace {

// The page the main window builds for its Dictionary route follows the program's shared store.
TEST(DictionaryViewShared, TheMainWindowsPageFollowsTheSharedStore)
{
    // A TestPlatform is made before the page so the page and shared store use the test defaults.
    TestPlatform platform;
    // Built with no parent and owned here, so built.reset destroys it.
    std::unique_ptr<QWidget> built(MainWindowPages::make(NavigationRoute::dictionary, nullptr));
    auto *page = qobject_cast<DictionaryView *>(built.get());
    ASSERT_NE(page, nullptr);
    DictionaryService &shared = DictionaryService::shared();
    const QList<DictionaryEntry> before = shared.entries();
    ASSERT_EQ(shared.addEntry(word(QStringLiteral("Sharedword"))).kind(), DictionaryService::AddEntryResult::Kind::success);
    // One more row than the shared store held before, and it is the new word.
    ASSERT_EQ(page->rows().size(), before.size() + 1);
    EXPECT_EQ(page->rows().last()->entry().expansion, QStringLiteral("Sharedword"));
    built.reset();
    // The shared store's earlier entries are put back after the page is gone.
    shared.setEntries(before);
}

// A long list makes rows only for what is on screen and near it, each where
// the whole list would have it; the keyboard still goes through every entry
// in list order, the list scrolling along.
TEST_F(DictionaryViewTest, ALongListMakesRowsNearTheScreenAndTheKeyboardReachesEveryEntry)
{
    QList<DictionaryEntry> entries;
    // Every third entry, i % 3 == 0, is a replacement: 100 in all, "t000"/"Phrase 000" through
    // "Phrase 297". The rest are words.
    for (int i = 0; i < 300; ++i)
        entries.append(i % 3 == 0 ? replacement(QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')),
                           QStringLiteral("Phrase %1").arg(i, 3, 10, QLatin1Char('0')))
                                  : word(QStringLiteral("Word %1").arg(i, 3, 10, QLatin1Char('0'))));
    store.importFromJSON(
        QString::fromUtf8(DictionaryEntry::listToJson(entries)), DictionaryService::ImportMode::replace);
    drainEvents();
    ASSERT_EQ(page->listedEntries().size(), 300);
    const QList<DictionaryEntryRow *> made = page->rows();
    ASSERT_FALSE(made.isEmpty());
    // Fewer than 40 row widgets for 300 entries.
    EXPECT_LT(made.size(), 40) << "rows for the screen and near it, not for the whole list";
    const int rowHeight = made.first()->height();
    for (DictionaryEntryRow *row : made) {
        const qsizetype index = page->listedEntries().indexOf(row->entry());
        // Each row's y is its index in the whole listed order times one row height, so rows stand
        // where a full list would put them.
        EXPECT_EQ(row->y(), index * rowHeight) << row->entry().expansion.toStdString();
    }

    // Tab from the first row's switch through the first 60 entries, and back.
    const auto switchName = [](const DictionaryEntry &entry) {
        return QStringLiteral("Enable ")
            + (entry.type == DictionaryEntryType::replacement ? *entry.trigger + QStringLiteral(" → ") : QString())
            + entry.expansion;
    };
    auto *list = find<QScrollArea>(QStringLiteral("entryList"));
    const auto visibleInList = [&](QWidget *widget) {
        // The widget's whole rectangle, mapped into the viewport, must lie inside it.
        const QRect where(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
        return list->viewport()->rect().contains(where);
    };
    made.first()->findChild<QWidget *>(QStringLiteral("enableSwitch"))->setFocus(Qt::TabFocusReason);
    drainEvents();
    for (int step = 0; step < 2; ++step) {
        const bool forward = step == 0;
        for (int n = 0; n < 60; ++n) {
            // Forward visits listed entries 0 to 59, and backward 59 down to 0.
            const int index = forward ? n : 59 - n;
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            // All 100 "Phrase" entries sort before every "Word", so the 60 switches visited all
            // belong to replacements.
            ASSERT_EQ(focus->accessibleName(), switchName(page->listedEntries().at(index))) << index;
            EXPECT_TRUE(visibleInList(focus)) << index;
            // The 60th switch is the last stop; no Tab is pressed beyond it.
            if (n == 59)
                break;
            // Switch, the field or two, the badge and Delete, to the next
            // switch; back, Delete is hidden until the focus is in its row.
            const int stops
                = (page->listedEntries().at(forward ? index : index - 1).type == DictionaryEntryType::replacement ? 5
                                                                                                                  : 4)
                - (forward ? 0 : 1);
            for (int key = 0; key < stops; ++key) {
                QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
                drainEvents();
            }
        }
    }
}

// A new search or filter shows its first matches, wherever the list was scrolled to.
TEST_F(DictionaryViewTest, ANewSearchOrFilterShowsTheTopOfTheList)
{
    QList<DictionaryEntry> entries;
    for (int i = 0; i < 120; ++i)
        entries.append(i % 2 == 0 ? word(QStringLiteral("Term%1").arg(i, 4, 10, QLatin1Char('0')))
                                  : replacement(QStringLiteral("p%1").arg(i), QStringLiteral("Phrase %1").arg(i)));
    store.importFromJSON(
        QString::fromUtf8(DictionaryEntry::listToJson(entries)), DictionaryService::ImportMode::replace);
    drainEvents();
    QScrollBar *scroll = find<QScrollArea>(QStringLiteral("entryList"))->verticalScrollBar();
    auto *search = find<QLineEdit>(QStringLiteral("searchField"));
    // The cases run in order, and each keeps what the earlier ones left: the filter set by "a
    // type" is still on for "a language".
    const struct
    {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        { "a search", [&]() { QTest::keyClicks(search, QStringLiteral("Term")); } },
        { "the search cleared", [&]() { search->clear(); } },
        { "a type", [&]() { page->setSelectedFilter(DictionaryFilter::replacements); } },
        { "a language", [&]() { page->setDictLanguage(DictionaryEntry::allLanguagesCode); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Scrolled to the bottom before each change, so a return to 0 comes from the change
        // itself.
        scroll->setValue(scroll->maximum());
        drainEvents();
        ASSERT_GT(scroll->value(), 0);
        c.change();
        drainEvents();
        // Every change still leaves a list long enough to scroll: 60 terms, 60 replacements or all
        // 120.
        ASSERT_GT(scroll->maximum(), 0) << "still a long list";
        EXPECT_EQ(scroll->value(), 0);
        ASSERT_FALSE(page->rows().isEmpty());
        // The first row made is the first listed entry, so the top of the list is built.
        EXPECT_EQ(page->rows().first()->entry(), page->listedEntries().first());
    }
}

// Undo of Delete All pressed from the keyboard with the list scrolled to its
// middle: the focus lands on a control in sight, so that the next Space flips
// an entry the user sees. And a row that takes the focus however it does (a
// screen reader's SetFocus) is scrolled into sight.
TEST_F(DictionaryViewTest, TheFocusIsOnlyEverOnARowInSight)
{
    QList<DictionaryEntry> entries;
    for (int i = 0; i < 120; ++i)
        entries.append(word(QStringLiteral("Term%1").arg(i, 4, 10, QLatin1Char('0'))));
    store.importFromJSON(
        QString::fromUtf8(DictionaryEntry::listToJson(entries)), DictionaryService::ImportMode::replace);
    drainEvents();
    auto *list = find<QScrollArea>(QStringLiteral("entryList"));
    QScrollBar *scroll = list->verticalScrollBar();
    const auto inSight = [&](QWidget *widget) {
        return widget && widget->isVisible()
            && list->viewport()->rect().contains(QRect(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size()));
    };
    const auto rowOf = [](QWidget *widget) -> DictionaryEntryRow * {
        for (QWidget *up = widget; up; up = up->parentWidget()) {
            if (auto *row = qobject_cast<DictionaryEntryRow *>(up))
                return row;
        }
        return nullptr;
    };
    // Half the scroll range puts the view in the middle of the 120 words.
    scroll->setValue(scroll->maximum() / 2);
    drainEvents();
    const int middle = scroll->value();
    ASSERT_GT(middle, 0);

    page->deleteAllEntries();
    drainEvents();
    auto *undo = find<QPushButton>(QStringLiteral("undoButton"));
    // The undo button is focused the way Tab would focus it, and pressed with Space from the
    // keyboard.
    undo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return undo->hasFocus(); }));
    QTest::keyClick(undo, Qt::Key_Space);
    drainEvents();
    ASSERT_EQ(store.entries().size(), 120);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(inSight(focus)) << focus->objectName().toStdString();
    // The restored list is at the scroll position it had before Delete All.
    EXPECT_EQ(scroll->value(), middle) << "the list is back where it was";
    save(page.get(), QStringLiteral("focus_after_undo"));
    DictionaryEntryRow *row = rowOf(focus);
    ASSERT_NE(row, nullptr) << "a row of the list, which is back";
    const QUuid id = row->entry().id;
    // Space on the focused control must flip only its own row's entry; every other entry stays
    // enabled.
    QTest::keyClick(focus, Qt::Key_Space);
    drainEvents();
    for (const DictionaryEntry &entry : store.entries())
        EXPECT_EQ(entry.isEnabled, entry.id != id) << entry.expansion.toStdString();
    ASSERT_NE(rowOf(QApplication::focusWidget()), nullptr);
    EXPECT_TRUE(inSight(rowOf(QApplication::focusWidget())));

    // The first row, made wherever the list is scrolled to, focused by a screen reader.
    find<QLineEdit>(QStringLiteral("searchField"))->setFocus(Qt::TabFocusReason);
    scroll->setValue(middle);
    drainEvents();
    // The first listed entry has a row even with the view in the middle, but that row is out of
    // sight.
    DictionaryEntryRow *first = page->rows().first();
    ASSERT_EQ(first->entry(), page->listedEntries().first());
    ASSERT_FALSE(inSight(first));
    QAccessibleInterface *node = AccessibleTree::of(first->findChild<QWidget *>(QStringLiteral("enableSwitch")));
    ASSERT_NE(node, nullptr);
    // Focus given through the accessible SetFocus action, as a screen reader gives it, not by Tab.
    node->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    drainEvents();
    EXPECT_TRUE(first->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(inSight(first));

    // The list is no stop of its own for Tab; Page Down scrolls it from a row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    drainEvents();
    EXPECT_GT(scroll->value(), 0);
}

} // namespace
