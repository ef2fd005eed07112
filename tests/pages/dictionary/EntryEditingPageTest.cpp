#include "DictionaryPageFixture.h"

#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/DictionaryInlineAddForm.h"
#include "pages/dictionary/SmallSwitch.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace {

class EntryEditingPageTest : public DictionaryPageFixture
{
protected:
    // A word typed in under a search.
    struct Typing
    {
        const char *name;
        QString search;
        QString word;     // the entry typed in
        bool typeAtStart; // else the whole word is typed over
        QString typed;
    };

    // Lists `words` afresh, under the search `search`, and puts the focus in
    // the field of the row of `typedIn`, its caret at the start or the whole
    // word selected; null when there is no such row.
    QLineEdit *focusWordOf(const QStringList &words, const QString &search, const QString &typedIn, bool atStart)
    {
        QList<DictionaryEntry> entries;
        for (const QString &text : words)
            entries.append(word(text));
        store.importFromJSON(
            QString::fromUtf8(DictionaryEntry::listToJson(entries)), DictionaryService::ImportMode::replace);
        find<QLineEdit>(QStringLiteral("searchField"))->setText(search);
        drainEvents();
        QLineEdit *field = fieldOf(int(shownExpansions().indexOf(typedIn)), QStringLiteral("wordField"));
        if (!field)
            return nullptr;
        field->setFocus(Qt::MouseFocusReason);
        if (!waitUntil([&]() { return field->hasFocus(); }))
            return nullptr;
        if (atStart)
            field->setCursorPosition(0);
        else
            field->selectAll();
        return field;
    }
};

TEST_F(EntryEditingPageTest, TheFormAddsWordsAndReplacementsAndExplainsRefusals)
{
    auto *wordField = find<QLineEdit>(QStringLiteral("newWordField"));
    auto *addButton = find<QPushButton>(QStringLiteral("addButton"));
    EXPECT_FALSE(addButton->isEnabled());
    QTest::keyClicks(wordField, QStringLiteral(" \t "));
    EXPECT_FALSE(addButton->isEnabled()) << "blanks and tabs are no word";
    wordField->clear();
    QTest::keyClicks(wordField, QStringLiteral("  New York  "));
    EXPECT_TRUE(addButton->isEnabled());
    QTest::keyClick(wordField, Qt::Key_Return);
    EXPECT_TRUE(store.entries().isEmpty()) << "Return adds nothing";
    addButton->click();
    ASSERT_EQ(store.entries().size(), 1);
    const DictionaryEntry added = store.entries().first();
    EXPECT_EQ(added.expansion, QStringLiteral("New York"));
    EXPECT_EQ(added.type, DictionaryEntryType::customWord);
    EXPECT_EQ(added.trigger, std::nullopt);
    EXPECT_EQ(added.language, QStringLiteral("en"));
    EXPECT_TRUE(added.isEnabled);
    EXPECT_EQ(wordField->text(), QString());
    EXPECT_EQ(shownExpansions(), QStringList { QStringLiteral("New York") });

    // A word stored in another case is refused, and the message names the stored form.
    QTest::keyClicks(wordField, QStringLiteral("new york"));
    addButton->click();
    EXPECT_EQ(alertDetail(QStringLiteral("duplicateAlert")),
        QStringLiteral("The word \"New York\" is already in your dictionary."));
    answer(QStringLiteral("duplicateAlert"), QStringLiteral("duplicateAlertOK"));
    EXPECT_EQ(wordField->text(), QStringLiteral("new york")) << "the typed text stays to be corrected";
    EXPECT_EQ(store.entries().size(), 1);

    // The word just typed becomes the trigger when switching to a replacement, and back.
    wordField->clear();
    QTest::keyClicks(wordField, QStringLiteral("brb"));
    click(QStringLiteral("replacementTypeButton"));
    auto *form = find<DictionaryInlineAddForm>(QStringLiteral("addForm"));
    EXPECT_EQ(form->trigger(), QStringLiteral("brb"));
    EXPECT_EQ(form->word(), QString());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("newTriggerField"))->text(), QStringLiteral("brb"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("replacementTip"))->isVisible());
    EXPECT_FALSE(addButton->isEnabled()) << "a replacement needs its text too";
    click(QStringLiteral("wordTypeButton"));
    EXPECT_EQ(form->word(), QStringLiteral("brb"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("replacementTip"))->isVisible());
    click(QStringLiteral("replacementTypeButton"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("newReplacementField")), QStringLiteral("be right back"));
    addButton->click();
    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_EQ(store.entries().last().trigger, QStringLiteral("brb"));
    EXPECT_EQ(store.entries().last().expansion, QStringLiteral("be right back"));
    EXPECT_EQ(form->entryType(), DictionaryEntryType::replacement) << "the kind stays after an add";

    QTest::keyClicks(find<QLineEdit>(QStringLiteral("newTriggerField")), QStringLiteral(" BRB "));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("newReplacementField")), QStringLiteral("bye"));
    addButton->click();
    EXPECT_EQ(alertDetail(QStringLiteral("duplicateAlert")),
        QStringLiteral("A replacement with trigger \"BRB\" already exists (replaces with \"be right back\")."));
    answer(QStringLiteral("duplicateAlert"), QStringLiteral("duplicateAlertOK"));
    EXPECT_EQ(form->trigger(), QStringLiteral(" BRB "));
    EXPECT_EQ(store.entries().size(), 2);

    // The user's words are shown as typed, never read as markup.
    add(word(QStringLiteral("<b>Bold</b>")));
    click(QStringLiteral("wordTypeButton"));
    wordField->clear();
    QTest::keyClicks(wordField, QStringLiteral("<b>bold</b>"));
    addButton->click();
    auto *alert = openDialog<QMessageBox>(QStringLiteral("duplicateAlert"));
    ASSERT_NE(alert, nullptr);
    auto *detail = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail->text(), QStringLiteral("The word \"<b>Bold</b>\" is already in your dictionary."));
    answer(QStringLiteral("duplicateAlert"), QStringLiteral("duplicateAlertOK"));
}

// Every keystroke is stored, and the list is filtered and sorted by what is
// stored: the row being typed in stays in the list and in its place until the
// focus leaves it, so the next keys go where the caret is, not to a row that
// left the list or moved out of view.
TEST_F(EntryEditingPageTest, ARowBeingTypedInStaysInPlaceUntilTheFocusLeavesIt)
{
    const struct : Typing
    {
        QString stored;
        QStringList whileTyping;
        QStringList once_left;
    } cases[] = {
        { { "typed over under a search it then misses", QStringLiteral("Term0001"), QStringLiteral("Term0001"), false,
              QStringLiteral("Zed") },
            QStringLiteral("Zed"), { QStringLiteral("Zed") }, {} },
        { { "typed at the start of a word that then sorts last", {}, QStringLiteral("apple"), true,
              QStringLiteral("zz") },
            QStringLiteral("zzapple"),
            { QStringLiteral("zzapple"), QStringLiteral("banana"), QStringLiteral("cherry"), QStringLiteral("Term0001"),
                QStringLiteral("Term0002") },
            { QStringLiteral("banana"), QStringLiteral("cherry"), QStringLiteral("Term0001"),
                QStringLiteral("Term0002"), QStringLiteral("zzapple") } },
    };
    auto *search = find<QLineEdit>(QStringLiteral("searchField"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit *field = focusWordOf({ QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry"),
                                           QStringLiteral("Term0001"), QStringLiteral("Term0002") },
            c.search, c.word, c.typeAtStart);
        ASSERT_NE(field, nullptr);
        const qsizetype place = shownExpansions().indexOf(c.word);
        DictionaryEntryRow *row = page->rows().at(place);
        const QUuid id = row->entry().id;

        int updates = 0;
        const QMetaObject::Connection counting
            = QObject::connect(&store, &DictionaryService::entriesChanged, [&]() { ++updates; });
        for (const QChar key : c.typed) {
            QTest::keyClicks(field, QString(key));
            drainEvents();
            EXPECT_TRUE(field->hasFocus()) << "after " << QString(key).toStdString();
            EXPECT_EQ(page->rows().value(int(place)), row) << "the same row, in the same place";
        }
        QObject::disconnect(counting);
        EXPECT_EQ(updates, c.typed.size()) << "every keystroke goes to the store";
        ASSERT_EQ(store.entries().size(), 5);
        const auto stored = std::find_if(store.entries().cbegin(), store.entries().cend(),
            [&](const DictionaryEntry &entry) { return entry.id == id; });
        ASSERT_NE(stored, store.entries().cend());
        EXPECT_EQ(stored->expansion, c.stored) << "the whole text is stored";
        EXPECT_EQ(field->text(), c.stored);
        EXPECT_EQ(field->cursorPosition(), c.typed.size());
        EXPECT_EQ(shownExpansions(), c.whileTyping);

        search->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&]() { return search->hasFocus(); }));
        EXPECT_EQ(shownExpansions(), c.once_left) << "filtered and sorted again once left";
        EXPECT_EQ(page->listedEntries().size(), c.once_left.size());
    }
}

// Tab (or Shift+Tab) out of a field whose edit then takes its row away from
// where it was shown, out of the search or elsewhere in the order, goes on to
// the control the user saw beside that row: the next row (or back, the one
// before), else what the page shows past the list, in sight and on the page.
TEST_F(EntryEditingPageTest, TabFromARowThatMovesOrGoesGoesOnToTheControlShownBesideIt)
{
    const struct : Typing
    {
        Qt::Key key;
        QString focus; // the entry of the row and the control, or the control
    } cases[] = {
        { { "the word no longer matches the search", QStringLiteral("Term"), QStringLiteral("Term0001"), false,
              QStringLiteral("Zed") },
            Qt::Key_Tab, QStringLiteral("Term0002 enableSwitch") },
        { { "the only match no longer matches", QStringLiteral("Term0002"), QStringLiteral("Term0002"), false,
              QStringLiteral("Zed") },
            Qt::Key_Tab, QStringLiteral("emptyStateImportButton") },
        { { "the last match no longer matches", QStringLiteral("Term"), QStringLiteral("Term0003"), false,
              QStringLiteral("Zed") },
            Qt::Key_Tab, QStringLiteral("Term0002 enableSwitch") },
        { { "the word sorts last", {}, QStringLiteral("apple"), true, QStringLiteral("zz") }, Qt::Key_Tab,
            QStringLiteral("banana enableSwitch") },
        { { "back from a word that sorts first", {}, QStringLiteral("cherry"), true, QStringLiteral("aa") },
            Qt::Key_Backtab, QStringLiteral("banana languageBadge") },
        { { "back from the first match that goes", QStringLiteral("Term"), QStringLiteral("Term0001"), false,
              QStringLiteral("Zed") },
            Qt::Key_Backtab, QStringLiteral("filterAll") },
        { { "the word stays where it is", {}, QStringLiteral("banana"), false, QStringLiteral("blueberry") },
            Qt::Key_Tab, QStringLiteral("blueberry languageBadge") },
    };
    auto *search = find<QLineEdit>(QStringLiteral("searchField"));
    auto *list = find<QScrollArea>(QStringLiteral("entryList"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit *field
            = focusWordOf({ QStringLiteral("apple"), QStringLiteral("banana"), QStringLiteral("cherry"),
                              QStringLiteral("Term0001"), QStringLiteral("Term0002"), QStringLiteral("Term0003") },
                c.search, c.word, c.typeAtStart);
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, c.typed);
        drainEvents();
        QTest::keyClick(field, c.key);
        drainEvents();

        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(page->isAncestorOf(focus)) << "on the page";
        QString where = focus->objectName();
        for (QWidget *up = focus; up; up = up->parentWidget()) {
            if (auto *row = qobject_cast<DictionaryEntryRow *>(up)) {
                where = row->entry().expansion + QLatin1Char(' ') + where;
                EXPECT_TRUE(
                    list->viewport()->rect().contains(QRect(row->mapTo(list->viewport(), QPoint(0, 0)), row->size())))
                    << "in sight";
                break;
            }
        }
        EXPECT_EQ(where.toStdString(), c.focus.toStdString());
        EXPECT_TRUE(focus->isVisible());
        save(page.get(),
            QStringLiteral("tab_when_") + QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        search->setFocus(Qt::TabFocusReason);
        drainEvents();
    }

    // Delete pressed from the keyboard takes the row from under the focus,
    // which goes on to the next row, or from the last to the row now last.
    search->clear();
    drainEvents();
    for (const auto &[gone, next] : { std::pair { "blueberry", "cherry" }, std::pair { "Term0003", "Term0002" } }) {
        SCOPED_TRACE(gone);
        const qsizetype place = shownExpansions().indexOf(QString::fromUtf8(gone));
        ASSERT_GE(place, 0);
        DictionaryEntryRow *row = page->rows().at(place);
        auto *badge = row->findChild<QToolButton *>(QStringLiteral("languageBadge"));
        badge->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&]() { return badge->hasFocus(); }));
        QTest::keyClick(badge, Qt::Key_Tab);
        auto *remove = row->findChild<QToolButton *>(QStringLiteral("deleteButton"));
        ASSERT_TRUE(remove->hasFocus());
        QTest::keyClick(remove, Qt::Key_Space);
        drainEvents();
        EXPECT_FALSE(shownExpansions().contains(QString::fromUtf8(gone)));
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName().toStdString(), "enableSwitch");
        auto *now = qobject_cast<DictionaryEntryRow *>(focus->parentWidget());
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->entry().expansion.toStdString(), next);
    }
}

// A row whose field was emptied (which the store refuses) keeps what was
// typed; blanks around a word are stored as typed.
TEST_F(EntryEditingPageTest, AnEmptiedFieldKeepsItsTextAndBlanksAreStoredAsTyped)
{
    add(word(QStringLiteral("apple")));
    QLineEdit *field = fieldOf(0, QStringLiteral("wordField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(store.entries().first().expansion, QStringLiteral("apple"));
    EXPECT_EQ(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral(" kiwi "));
    EXPECT_EQ(store.entries().first().expansion, QStringLiteral(" kiwi "));
}

// An emptied field is refused by the store, which keeps using the last text;
// once the user leaves the field it shows that text again instead of looking
// deleted. A text that was stored stays as typed.
TEST_F(EntryEditingPageTest, AFieldWhoseEditWasRefusedShowsTheStoredTextWhenLeft)
{
    add(word(QStringLiteral("Kubernetes")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    auto *search = find<QLineEdit>(QStringLiteral("searchField"));
    struct Case
    {
        int row;
        QString field;
        QString typed;
        QString shownAfter;
    };
    const Case cases[] = {
        { 1, QStringLiteral("wordField"), QString(), QStringLiteral("Kubernetes") },
        { 0, QStringLiteral("triggerField"), QStringLiteral("  "), QStringLiteral("brb") },
        { 0, QStringLiteral("expansionField"), QString(), QStringLiteral("be right back") },
        { 0, QStringLiteral("expansionField"), QStringLiteral("be right back "), QStringLiteral("be right back ") },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.field.toStdString() + " '" + item.typed.toStdString() + "'");
        QLineEdit *field = fieldOf(item.row, item.field);
        ASSERT_NE(field, nullptr);
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, item.typed);
        EXPECT_EQ(field->text(), item.typed) << "the field keeps what is typed while it is in use";
        search->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&]() { return search->hasFocus(); }));
        EXPECT_EQ(field->text(), item.shownAfter);
    }
    EXPECT_EQ(store.entries().at(0).expansion, QStringLiteral("Kubernetes"));
    EXPECT_EQ(store.entries().at(1).trigger, QStringLiteral("brb"));
    EXPECT_EQ(store.entries().at(1).expansion, QStringLiteral("be right back "));
}

TEST_F(EntryEditingPageTest, AReplacementRowEditsItsTriggerAndText)
{
    DictionaryEntry entry = replacement(QStringLiteral("brb"), QStringLiteral("be right back"));
    entry.trigger.reset();
    entry.type = DictionaryEntryType::replacement;
    store.setEntries({ entry }); // a stored replacement without a trigger, as an old file may hold
    drainEvents();
    QLineEdit *trigger = fieldOf(0, QStringLiteral("triggerField"));
    QLineEdit *text = fieldOf(0, QStringLiteral("expansionField"));
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(trigger->text(), QString());
    EXPECT_EQ(text->text(), QStringLiteral("be right back"));
    QTest::keyClicks(trigger, QStringLiteral("b"));
    EXPECT_EQ(store.entries().first().trigger, QStringLiteral("b"));
    QTest::keyClicks(text, QStringLiteral("!"));
    EXPECT_EQ(store.entries().first().expansion, QStringLiteral("be right back!"));
}

TEST_F(EntryEditingPageTest, TheSwitchAndTheLanguageBadgeGoToTheStore)
{
    add(word(QStringLiteral("Kubernetes")));
    DictionaryEntryRow *row = page->rows().first();
    auto *toggle = row->findChild<SmallSwitch *>(QStringLiteral("enableSwitch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(store.entries().first().isEnabled);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(store.entries().first().isEnabled);

    auto *badge = row->findChild<QToolButton *>(QStringLiteral("languageBadge"));
    EXPECT_EQ(badge->text(), QStringLiteral("EN"));
    QMenu *menu = languageMenu(row);
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator())
            titles.append(item->text());
    }
    EXPECT_EQ(titles.size(), 87);
    EXPECT_EQ(titles.at(1), QStringLiteral("English"));
    EXPECT_EQ(titles.last(), QStringLiteral("Yoruba"));
    struct Case
    {
        QString title;
        QString code;
        QString badge;
    };
    // "All languages" lists the entry under every filter, so it stays on screen.
    for (const Case &c : { Case { QStringLiteral("All languages"), QStringLiteral("all"), QStringLiteral("ALL") } }) {
        for (QAction *item : menu->actions()) {
            if (item->text() == c.title)
                item->trigger();
        }
        EXPECT_EQ(store.entries().first().language, c.code);
        EXPECT_EQ(badge->text(), c.badge);
    }
    page->setDictLanguage(QStringLiteral("all"));
    for (QAction *item : languageMenu(page->rows().first())->actions()) {
        if (item->text() == QStringLiteral("Haitian Creole"))
            item->trigger();
    }
    EXPECT_EQ(store.entries().first().language, QStringLiteral("ht"));
    EXPECT_EQ(page->rows().first()->findChild<QToolButton *>(QStringLiteral("languageBadge"))->text(), QStringLiteral("HT"));
    EXPECT_EQ(DictionaryEntryRow::badgeText(QString()), QStringLiteral("EN"));
    EXPECT_EQ(DictionaryEntryRow::badgeText(QStringLiteral("xq")), QStringLiteral("XQ"));
}

TEST_F(EntryEditingPageTest, DeletingARowOffersUndoThatOutlivesThePage)
{
    const DictionaryEntry kept = add(word(QStringLiteral("Zembra")));
    DictionaryEntryRow *row = page->rows().first();
    auto *remove = row->findChild<QToolButton *>(QStringLiteral("deleteButton"));
    EXPECT_FALSE(remove->isVisible()) << "the delete button waits for the pointer";
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(remove->isVisible());
    remove->click();
    drainEvents();
    EXPECT_TRUE(store.entries().isEmpty());
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Deleted"));
    EXPECT_EQ(toasts.currentToast()->icon, QStringLiteral("trash"));
    EXPECT_EQ(toasts.currentToast()->duration, ToastManager::undoDuration);
    ASSERT_TRUE(bool(toasts.currentToast()->undoAction));

    // The user leaves the page; the toast's undo still works.
    page.reset();
    drainEvents();
    toasts.currentToast()->undoAction();
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first(), [&] {
        DictionaryEntry stored = kept;
        stored.sourceDevice = store.entries().first().sourceDevice;
        return stored;
    }()) << "the same id, text and dates come back";
}

} // namespace
