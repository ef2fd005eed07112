/*
 * Checks the Dictionary page through the accessibility interfaces a screen reader uses. It covers
 * names and roles of controls, segments read as radio buttons and moved by arrow keys, and
 * switches read as checkboxes and flipped by Space. It also requires accessible actions on menu
 * buttons and checkables to match a click, Tab order to close into a cycle, and rows to read in
 * the order shown. DictionaryPageFixture supplies the page, its entry store and helpers such as
 * add, word, replacement, find, fieldOf and openDialog. saveShot writes grabs to the screenshot
 * directory so focus rings can be looked at.
 */
#include "DictionaryPageFixture.h"
#include "pages/dictionary/CapsuleSegments.h"
#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/SmallSwitch.h"
#include "support/AccessibleTree.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

using DictionaryAccessibilityTest = DictionaryPageFixture;

// Saves what `widget` shows now, for review of the focus rings.
void saveShot(QWidget *widget, const QString &name)
{
    // mkpath creates the whole directory chain if it is missing and does nothing if it exists.
    // Draining events lets a focus change paint before the grab.
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    drainEvents();
    widget->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-") + name + QStringLiteral(".png"));
}

TEST_F(DictionaryAccessibilityTest, EveryControlHasANameAndTakesTheKeyboard)
{
    add(word(QStringLiteral("Marlo")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    page->setSelectedFilter(DictionaryFilter::all);
    drainEvents();

    // An empty report from AccessibleTree::problems is the pass condition for the whole page tree.
    EXPECT_EQ(AccessibleTree::problems(page.get()), "");

    // The add form's fields are named by their captions.
    auto *newWord = find<QLineEdit>(QStringLiteral("newWordField"));
    // Each add form field takes its accessible name from the caption shown above it.
    EXPECT_EQ(AccessibleTree::of(newWord)->text(QAccessible::Name), QStringLiteral("CUSTOM WORD"));
    EXPECT_EQ(AccessibleTree::of(find<QLineEdit>(QStringLiteral("newReplacementField")))->text(QAccessible::Name),
        QStringLiteral("REPLACE WITH"));
    auto *actions = find<QToolButton>(QStringLiteral("actionsMenuButton"));
    EXPECT_EQ(AccessibleTree::of(actions)->role(), QAccessible::ButtonMenu);
    EXPECT_FALSE(AccessibleTree::of(actions)->text(QAccessible::Name).isEmpty());
    // Focus is given for the Tab reason, as keyboard focus would arrive, so the saved shot shows
    // the keyboard focus look.
    actions->setFocus(Qt::TabFocusReason);
    saveShot(page.get(), QStringLiteral("dictionary-actions-focus"));
    auto *filterBar = find<CapsuleSegments>(QStringLiteral("filterBar"));
    // Segment 1 is customWords and is not chosen, because the filter was just set to all, which is
    // segment 0.
    filterBar->segment(1)->setFocus(Qt::TabFocusReason);
    saveShot(filterBar, QStringLiteral("segments-focus-unchosen"));
}

TEST_F(DictionaryAccessibilityTest, SegmentsReadAsRadioButtonsAndArrowsMoveTheChoice)
{
    add(word(QStringLiteral("Marlo")));
    auto *filterBar = find<CapsuleSegments>(QStringLiteral("filterBar"));
    ASSERT_NE(filterBar, nullptr);
    // Reads the checked state a screen reader sees, not the widget's own state.
    const auto checked = [&](int index) { return AccessibleTree::of(filterBar->segment(index))->state().checked; };
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *node = AccessibleTree::of(filterBar->segment(i));
        EXPECT_EQ(node->role(), QAccessible::RadioButton) << i;
        EXPECT_TRUE(node->state().checkable) << i;
        EXPECT_TRUE(node->state().focusable) << i;
    }
    EXPECT_TRUE(checked(0));
    EXPECT_FALSE(checked(1));

    filterBar->segment(0)->setFocus(Qt::TabFocusReason);
    // Focus can land only after events are processed, so the test polls for it.
    ASSERT_TRUE(waitUntil([&]() { return filterBar->segment(0)->hasFocus(); }));
    saveShot(filterBar, QStringLiteral("segments-focus-chosen"));
    // Right from segment 0 moves both the focus and the choice to segment 1, customWords. Right
    // again reaches replacements, and Left comes back.
    QTest::keyClick(filterBar->segment(0), Qt::Key_Right);
    drainEvents();
    EXPECT_EQ(page->selectedFilter(), DictionaryFilter::customWords);
    EXPECT_TRUE(filterBar->segment(1)->hasFocus());
    EXPECT_TRUE(checked(1));
    EXPECT_FALSE(checked(0));
    QTest::keyClick(filterBar->segment(1), Qt::Key_Right);
    drainEvents();
    EXPECT_EQ(page->selectedFilter(), DictionaryFilter::replacements);
    QTest::keyClick(filterBar->segment(2), Qt::Key_Left);
    drainEvents();
    EXPECT_EQ(page->selectedFilter(), DictionaryFilter::customWords);

    // Set from elsewhere, the choice the screen reader hears follows.
    page->setSelectedFilter(DictionaryFilter::all);
    drainEvents();
    EXPECT_TRUE(checked(0));
    EXPECT_FALSE(checked(1));
}

TEST_F(DictionaryAccessibilityTest, TheSwitchReadsAsANamedCheckBoxAndSpaceFlipsTheEntry)
{
    add(word(QStringLiteral("Marlo")));
    auto *row = page->findChild<DictionaryEntryRow *>(QStringLiteral("entryRow"));
    ASSERT_NE(row, nullptr);
    auto *toggle = row->findChild<SmallSwitch *>(QStringLiteral("enableSwitch"));
    ASSERT_NE(toggle, nullptr);
    QAccessibleInterface *node = AccessibleTree::of(toggle);
    EXPECT_EQ(node->role(), QAccessible::CheckBox);
    // The switch's accessible name includes the entry's word, so a screen reader can tell the rows
    // apart.
    EXPECT_TRUE(node->text(QAccessible::Name).contains(QStringLiteral("Marlo")));
    EXPECT_TRUE(node->state().checked);

    toggle->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return toggle->hasFocus(); }));
    // The keyboard has no pointer to hover with: Delete shows while the focus is in the row.
    EXPECT_TRUE(row->findChild<QToolButton *>(QStringLiteral("deleteButton"))->isVisible());
    saveShot(row, QStringLiteral("switch-focus-on"));
    // Space on the focused switch turns off the single entry in the store, and the accessible
    // checked state follows. A second Space turns both back on.
    QTest::keyClick(toggle, Qt::Key_Space);
    drainEvents();
    saveShot(row, QStringLiteral("switch-focus-off"));
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_FALSE(store.entries().first().isEnabled);
    EXPECT_FALSE(node->state().checked);
    QTest::keyClick(toggle, Qt::Key_Space);
    drainEvents();
    EXPECT_TRUE(store.entries().first().isEnabled);
    EXPECT_TRUE(node->state().checked);
}

// The child of `node` named `name`, or null.
QAccessibleInterface *childNamed(QAccessibleInterface *node, const QString &name)
{
    // Searches only the direct children and returns the first match. A null node, or no match,
    // gives null.
    for (int i = 0; node && i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (child && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

TEST_F(DictionaryAccessibilityTest, EveryMenuButtonOpensItsMenuForAScreenReaderAsForAClick)
{
    add(word(QStringLiteral("Marlo")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    page->setSelectedFilter(DictionaryFilter::all);
    drainEvents();

    int compared = 0;
    // compared counts the menu buttons checked. The joined list of mismatches must be empty.
    EXPECT_EQ(AccessibleTree::menuButtonsWhoseActionIsNotAClick(page.get(), &compared).join('\n').toStdString(), "");
    // Dictionary actions, the language filter and each row's language badge.
    EXPECT_EQ(compared, 4);
}

TEST_F(DictionaryAccessibilityTest, AScreenReaderReachesEveryDictionaryActionAndDeletesAll)
{
    add(word(QStringLiteral("Marlo")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    QAccessibleInterface *actions = AccessibleTree::of(find<QToolButton>(QStringLiteral("actionsMenuButton")));
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->text(QAccessible::Name), QStringLiteral("Dictionary actions"));
    EXPECT_EQ(actions->role(), QAccessible::ButtonMenu);

    QStringList offered;
    // The first lambda opens the menu through the accessible show-menu action. The second lambda
    // receives the popup, and the return value is the popup's name, checked below.
    const QString opened = AccessibleTree::popupOpenedBy(
        [&]() { actions->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); },
        [&](QWidget *popup) {
            QAccessibleInterface *menu = AccessibleTree::of(popup);
            for (int i = 0; menu && i < menu->childCount(); ++i) {
                QAccessibleInterface *item = menu->child(i);
                // Disabled items and items without a name are left out of the offered list.
                if (item && !item->state().disabled && !item->text(QAccessible::Name).isEmpty())
                    offered.append(item->text(QAccessible::Name));
            }
            QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
            popup->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-dictionary-actions-menu.png"));
            QAccessibleInterface *deleteAll = childNamed(menu, QStringLiteral("Delete All"));
            // ASSERT_NE inside the lambda ends only the lambda, not the test.
            ASSERT_NE(deleteAll, nullptr);
            // Pressing Delete All through its accessible action must open the confirmation alert
            // found below.
            deleteAll->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        });
    EXPECT_EQ(opened, QStringLiteral("actionsMenu"));
    EXPECT_EQ(offered,
        (QStringList { QStringLiteral("Turn Sync On"), QStringLiteral("Import Dictionary"),
            QStringLiteral("Export Dictionary"), QStringLiteral("Delete All") }));

    auto *alert = openDialog<QMessageBox>(QStringLiteral("deleteAllAlert"));
    ASSERT_NE(alert, nullptr);
    QAccessibleInterface *confirm
        = AccessibleTree::of(alert->findChild<QAbstractButton *>(QStringLiteral("confirmDeleteAllButton")));
    ASSERT_NE(confirm, nullptr);
    confirm->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The store empties only after the confirm press is handled, so the test polls.
    ASSERT_TRUE(waitUntil([&]() { return store.entries().isEmpty(); }));
}

TEST_F(DictionaryAccessibilityTest, EverySwitchAndSegmentActsForAScreenReaderAsForAClick)
{
    add(word(QStringLiteral("Marlo")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    DictionaryEntry off = word(QStringLiteral("Elbrusk"));
    off.isEnabled = false;
    add(off);
    page->setSelectedFilter(DictionaryFilter::all);
    drainEvents();
    auto *typePicker = find<CapsuleSegments>(QStringLiteral("typePicker"));
    ASSERT_NE(typePicker, nullptr);
    // What the switches and segments change: the entries' flags, the list's filter, the add form's kind.
    const auto world = [&]() {
        QStringList lines;
        for (const DictionaryEntry &entry : store.entries())
            lines.append(entry.expansion + (entry.isEnabled ? QStringLiteral(" on") : QStringLiteral(" off")));
        lines.append(QStringLiteral("filter ") + QString::number(int(page->selectedFilter())));
        lines.append(QStringLiteral("kind ") + QString::number(typePicker->selected()));
        return lines.join(QLatin1Char('\n'));
    };
    int compared = 0;
    EXPECT_EQ(
        AccessibleTree::checkablesWhoseActionIsNotAClick(page.get(), world, &compared).join('\n').toStdString(), "");
    // Three switches, three filter segments, two kinds.
    EXPECT_EQ(compared, 8);

    // What a screen reader's Toggle leaves on screen: the segment it chose, the switch it flipped.
    auto *filterBar = find<CapsuleSegments>(QStringLiteral("filterBar"));
    // An accessible Toggle on filter segment 1 chooses customWords, which the last line checks.
    AccessibleTree::of(filterBar->segment(1))->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    auto *row = page->findChild<DictionaryEntryRow *>(QStringLiteral("entryRow"));
    ASSERT_NE(row, nullptr);
    AccessibleTree::of(row->findChild<SmallSwitch *>(QStringLiteral("enableSwitch")))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    saveShot(page.get(), QStringLiteral("dictionary-toggled-by-screen-reader"));
    EXPECT_EQ(page->selectedFilter(), DictionaryFilter::customWords);
}

// Every stop of Tab on the page tells a screen reader what it is: Tab
// through the whole page, from the add form round to it again.
TEST_F(DictionaryAccessibilityTest, EveryTabStopOnThePageHasAName)
{
    add(word(QStringLiteral("Marlo")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    auto *start = find<QLineEdit>(QStringLiteral("newWordField"));
    start->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return start->hasFocus(); }));
    QStringList unnamed;
    int stops = 0;
    // Records every focused widget that has no accessible name, then presses Tab. It stops when
    // focus returns to the word field or after 100 stops.
    do {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QAccessibleInterface *node = AccessibleTree::of(focus);
        if (!node || node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(QString::fromLatin1(focus->metaObject()->className()) + QStringLiteral(" \"")
                + focus->objectName() + QLatin1Char('"'));
        QTest::keyClick(focus, Qt::Key_Tab);
        drainEvents();
    } while (QApplication::focusWidget() != start && ++stops < 100);
    EXPECT_LT(stops, 100) << "Tab comes round to the add form again";
    // More than 10 stops shows that Tab went beyond the add form into the list.
    EXPECT_GT(stops, 10);
    EXPECT_EQ(unnamed.join('\n').toStdString(), "");
}

// A screen reader reads the rows, and Tab reaches them, in the order the list
// shows them, however each row came to be: made as the list scrolls, for an
// entry that comes back as a search is cleared or that is added, or moved by
// an edit that sorts it elsewhere.
TEST_F(DictionaryAccessibilityTest, RowsAreReadAndTabbedInTheOrderShown)
{
    QList<DictionaryEntry> entries;
    for (int i = 1; i <= 30; ++i)
        entries.append(word(QStringLiteral("Word %1").arg(i, 2, 10, QLatin1Char('0'))));
    // Replace mode swaps in the 30 entries as a single import.
    store.importFromJSON(
        QString::fromUtf8(DictionaryEntry::listToJson(entries)), DictionaryService::ImportMode::replace);
    drainEvents();
    auto *search = find<QLineEdit>(QStringLiteral("searchField"));
    QScrollBar *scroll = find<QScrollArea>(QStringLiteral("entryList"))->verticalScrollBar();
    const auto switchOf
        = [](DictionaryEntryRow *row) { return row->findChild<SmallSwitch *>(QStringLiteral("enableSwitch")); };
    // The rows made, as the list shows them.
    const auto shown = [&]() {
        QStringList names;
        for (DictionaryEntryRow *row : page->rows())
            names.append(switchOf(row)->accessibleName());
        return names;
    };
    // The rows' switches as a screen reader meets them in the page's tree.
    const auto read = [&]() {
        QStringList names;
        // Keeps only visible checkboxes whose name starts with "Enable ", which are the rows'
        // switches.
        AccessibleTree::visit(page.get(), [&](QAccessibleInterface *node, const QString &) {
            if (node->role() == QAccessible::CheckBox && !node->state().invisible
                && node->text(QAccessible::Name).startsWith(QStringLiteral("Enable ")))
                names.append(node->text(QAccessible::Name));
        });
        return names;
    };
    // The rows' switches as Tab meets them, from the first row's.
    const auto tabbed = [&]() {
        QStringList names;
        // Walks nextInFocusChain from the first row's switch until it comes back to it. The
        // 5000-step cap ends the loop if the chain never closes.
        QWidget *first = switchOf(page->rows().first());
        QWidget *widget = first;
        int steps = 0;
        do {
            // Only visible switches that take Tab focus count as stops.
            if (qobject_cast<SmallSwitch *>(widget) && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus))
                names.append(widget->accessibleName());
            widget = widget->nextInFocusChain();
        } while (widget != first && ++steps < 5000);
        return names;
    };
    const struct
    {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        { "a search for the twelfth word, cleared",
            [&]() {
                // The search narrows the list to one row. Clearing it brings the other rows back.
                QTest::keyClicks(search, QStringLiteral("Word 12"));
                drainEvents();
                ASSERT_EQ(page->rows().size(), 1);
                search->clear();
            } },
        { "an edit that sorts the third word last",
            [&]() {
                // Prefixing the third row's word with "zz" sorts it last. Focus then moves to the
                // search field, and the final expectation shows the edit stored as "zzWord 03".
                QLineEdit *field = fieldOf(2, QStringLiteral("wordField"));
                ASSERT_NE(field, nullptr);
                field->setFocus(Qt::MouseFocusReason);
                ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
                field->setCursorPosition(0);
                QTest::keyClicks(field, QStringLiteral("zz"));
                search->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(waitUntil([&]() { return search->hasFocus(); }));
            } },
        { "an entry added between the fifth and the sixth", [&]() { add(word(QStringLiteral("Word 05b"))); } },
        { "the list scrolled to its end and back",
            [&]() {
                // Scrolling to the end and back to the top makes rows afresh as the list scrolls.
                scroll->setValue(scroll->maximum());
                drainEvents();
                scroll->setValue(0);
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        drainEvents();
        const QStringList order = shown();
        // More than five rows must exist, so that matching orders prove something.
        ASSERT_GT(order.size(), 5);
        EXPECT_EQ(read().join('\n').toStdString(), order.join('\n').toStdString());
        EXPECT_EQ(tabbed().join('\n').toStdString(), order.join('\n').toStdString());
    }
    // The edited entry ends up last in the list, so the edit was stored and re-sorted.
    EXPECT_EQ(page->listedEntries().last().expansion.toStdString(), "zzWord 03");
}

} // namespace
