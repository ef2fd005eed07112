#include "DictionaryPageFixture.h"
#include "MainWindowTestKit.h"
#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/SmallSwitch.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "support/AccessibleTree.h"
#include "support/FileSizeLimit.h"
#include "support/SettingsFileScope.h"
#include "support/ToastCards.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

const QString notSaved = QStringLiteral("The dictionary could not be saved — the settings file could not be written");

// The page in the main window (whose toasts the user reads), over the
// program's own settings file, with sync on.
class RefusedSavesPageTest : public DictionaryPageFixture
{
protected:
    void openInMainWindow()
    {
        page.reset();
        drainEvents();
        kit = std::make_unique<MainWindowTestKit>();
        // The file holds what the test's settings hold: the dictionary, the
        // shared folder, the sync state and the window's own.
        QJsonObject values = platform.defaults().snapshot();
        const QJsonObject window = kit->platform.defaults().snapshot();
        for (auto it = window.begin(); it != window.end(); ++it)
            values.insert(it.key(), it.value());
        settingsFile = std::make_unique<SettingsFileScope>(values);
        MainWindowView::Services services = kit->services();
        services.makePage = [this](NavigationRoute route, QWidget *parent) -> QWidget * {
            return route == NavigationRoute::dictionary ? new DictionaryView(store, pendingDeletes, toasts, parent)
                                                        : nullptr;
        };
        services.toasts = &toasts;
        view = std::make_unique<MainWindowView>(services);
        view->resize(900, 600);
        view->show();
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
        view->setSelectedRoute(NavigationRoute::dictionary);
        hosted = qobject_cast<DictionaryView *>(view->currentPage());
        ASSERT_NE(hosted, nullptr);
        drainEvents();
    }

    // The list the next start of the program reads from the settings file.
    QList<DictionaryEntry> nextStart()
    {
        return DictionaryService(&sync, nullptr, std::make_shared<JsonFileUserDefaults>(settingsFile->filePath()))
            .entries();
    }

    DictionaryEntryRow *rowOf(const QString &expansion) const
    {
        for (DictionaryEntryRow *row : hosted->rows()) {
            if (row->entry().expansion == expansion)
                return row;
        }
        return nullptr;
    }

    ~RefusedSavesPageTest() override
    {
        view.reset();
        drainEvents();
    }

    std::unique_ptr<MainWindowTestKit> kit;
    std::unique_ptr<SettingsFileScope> settingsFile;
    std::unique_ptr<MainWindowView> view;
};

// The disk refuses every write to the settings file (full, or read-only)
// while the user works on the page: whichever way a change is made, it is not
// made (on screen, at the next start, in the shared folder), and the user is told.
TEST_F(RefusedSavesPageTest, EveryChangeTheSettingsFileRefusesIsNotMadeAndSaysSo)
{
    add(word(QStringLiteral("Kubernetes")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    waitForSyncStart();
    ASSERT_TRUE(log.contains(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted")));
    ASSERT_NO_FATAL_FAILURE(openInMainWindow());
    const QList<DictionaryEntry> stored = store.entries();
    ASSERT_EQ(nextStart(), stored);

    const auto deleteAll = [this]() {
        action(QStringLiteral("deleteAllAction"))->trigger();
        answer(QStringLiteral("deleteAllAlert"), QStringLiteral("confirmDeleteAllButton"));
    };
    enum class Told { inAToast, inTheUndoToast };
    int undoAt = -1;
    const struct
    {
        const char *name;
        // Made while the file still takes writes.
        std::function<void()> before;
        // The user's change, made through the page.
        std::function<void()> change;
        // What the page shows afterwards, beyond the unchanged list.
        std::function<void()> shows;
        // What follows later, once the screenshot is taken.
        std::function<void()> later = {};
        // Where the user reads that the change was not made: the window's
        // toast, or (for the undo the page's own toast offers) that toast.
        Told told = Told::inAToast;
    } cases[] = {
        { "delete_all", {}, deleteAll,
            [&]() {
                EXPECT_FALSE(find<QWidget>(QStringLiteral("undoToast"))->isVisible()) << "nothing to undo";
                EXPECT_FALSE(pendingDeletes.isPending());
            },
            [&]() {
                // Past the undo period nothing of it goes to the shared folder.
                kit->platform.clock().advanceBySeconds(PendingDictionaryDeletes::undoSeconds + 1);
                drainEvents();
                EXPECT_FALSE(database->calls.contains(QStringLiteral("deleteZone Dictionary")));
                EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty());
            } },
        { "undo_of_a_delete_all", deleteAll,
            [&]() {
                undoAt = find<QWidget>(QStringLiteral("undoButton"))->mapToGlobal(QPoint(0, 0)).x();
                click(QStringLiteral("undoButton"));
            },
            [&]() {
                EXPECT_TRUE(find<QWidget>(QStringLiteral("undoToast"))->isVisible()) << "undo can be tried again";
                EXPECT_EQ(find<QWidget>(QStringLiteral("undoButton"))->mapToGlobal(QPoint(0, 0)).x(), undoAt)
                    << "the button stays under the pointer that pressed it";
                EXPECT_EQ(pendingDeletes.batch(), stored);
            },
            {}, Told::inTheUndoToast },
        { "edit", {},
            [&]() {
                QLineEdit *field
                    = rowOf(QStringLiteral("Kubernetes"))->findChild<QLineEdit *>(QStringLiteral("wordField"));
                field->setFocus(Qt::MouseFocusReason);
                ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
                field->end(false);
                // Key by key, as the program's event loop would let them.
                for (const QChar key : QStringLiteral("QQ")) {
                    QTest::keyClicks(field, QString(key));
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
                // Typed text is stored after the keys: the refusal comes once that write has ended.
                ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
            },
            [&]() {
                // Put back while the field is in use, as after any other refused change.
                QLineEdit *field
                    = rowOf(QStringLiteral("Kubernetes"))->findChild<QLineEdit *>(QStringLiteral("wordField"));
                EXPECT_EQ(field->text(), QStringLiteral("Kubernetes"));
                EXPECT_EQ(field->cursorPosition(), field->text().size());
                EXPECT_TRUE(field->hasFocus());
                // Another window for a while, and back: the same.
                QWidget other;
                other.show();
                QApplication::setActiveWindow(&other);
                ASSERT_TRUE(waitUntil([&]() { return !field->hasFocus(); }));
                QApplication::setActiveWindow(view.get());
                ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
                EXPECT_EQ(field->text(), QStringLiteral("Kubernetes"));
                find<QLineEdit>(QStringLiteral("searchField"))->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(waitUntil([&]() { return !field->hasFocus(); }));
                EXPECT_EQ(field->text(), QStringLiteral("Kubernetes")) << "and once left";
            } },
        { "language", {},
            [&]() {
                for (QAction *item : languageMenu(rowOf(QStringLiteral("Kubernetes")))->actions()) {
                    if (item->text() == QStringLiteral("All languages"))
                        item->trigger();
                }
            },
            [&]() {
                auto *badge
                    = rowOf(QStringLiteral("Kubernetes"))->findChild<QToolButton *>(QStringLiteral("languageBadge"));
                EXPECT_EQ(badge->text(), QStringLiteral("EN"));
            } },
        { "switch", {},
            [&]() {
                rowOf(QStringLiteral("be right back"))
                    ->findChild<SmallSwitch *>(QStringLiteral("enableSwitch"))
                    ->click();
            },
            [&]() {
                EXPECT_TRUE(rowOf(QStringLiteral("be right back"))
                                ->findChild<SmallSwitch *>(QStringLiteral("enableSwitch"))
                                ->isChecked());
            } },
        { "row_delete", {},
            [&]() {
                DictionaryEntryRow *row = rowOf(QStringLiteral("Kubernetes"));
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QCoreApplication::sendEvent(row, &enter);
                row->findChild<QToolButton *>(QStringLiteral("deleteButton"))->click();
            },
            {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        // The window the user works in (a closed alert leaves none active),
        // without the last case's toast.
        QApplication::setActiveWindow(view.get());
        toasts.dismiss();
        ASSERT_TRUE(waitUntil([&]() { return view->findChildren<ToastNotification *>().isEmpty(); }));
        drainEvents();
        const QList<DictionaryEntry> before = store.entries();
        const QStringList shownBefore = shownExpansions();
        sync.clearPendingChanges();
        QSignalSpy toasted(&toasts, &ToastManager::currentToastChanged);
        ASSERT_TRUE(settingsFile->refuseWrites(true));

        c.change();
        drainEvents();
        if (c.told == Told::inAToast) {
            EXPECT_GE(toasted.count(), 1);
            // Checked on, so that every way that says nothing is reported.
            const std::optional<ToastManager::ToastData> toast = toasts.currentToast();
            EXPECT_TRUE(toast.has_value());
            if (toast) {
                EXPECT_EQ(toast->message, notSaved);
                EXPECT_FALSE(toast->undoAction) << "nothing was done that could be undone";
                // Shown on the page; not waited for at rest, which a slow
                // machine may not see within the toast's four seconds.
                EXPECT_TRUE(waitUntil([&]() {
                    const auto cards = view->findChildren<ToastNotification *>();
                    return std::any_of(cards.cbegin(), cards.cend(),
                        [&](const ToastNotification *card) { return card->message() == notSaved; });
                }));
            }
        } else {
            EXPECT_EQ(toasted.count(), 0) << "a second toast would cover the one with the undo";
            EXPECT_EQ(find<QLabel>(QStringLiteral("undoToastLabel"))->text(), notSaved);
        }
        EXPECT_EQ(store.entries(), before);
        EXPECT_EQ(shownExpansions(), shownBefore);
        if (c.shows)
            c.shows();
        EXPECT_TRUE(sync.pendingRecordSaves().isEmpty());
        EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty());
        save(view.get(), QStringLiteral("refused_") + QString::fromUtf8(c.name));
        if (c.later)
            c.later();

        ASSERT_TRUE(settingsFile->refuseWrites(false));
        EXPECT_EQ(nextStart(), before) << "the next start reads what this one shows";
        if (pendingDeletes.isPending()) {
            click(QStringLiteral("undoButton")); // taken now that the file takes writes again
            EXPECT_FALSE(find<QWidget>(QStringLiteral("undoToast"))->isVisible());
        }
        EXPECT_EQ(store.entries(), stored);
    }

    // The Delete All whose undo was refused, and then taken, never goes out either.
    kit->platform.clock().advanceBySeconds(PendingDictionaryDeletes::undoSeconds + 1);
    drainEvents();
    EXPECT_FALSE(database->calls.contains(QStringLiteral("deleteZone Dictionary")));
    EXPECT_TRUE(sync.pendingRecordDeletes().isEmpty());
    EXPECT_EQ(nextStart(), stored);
}

// A screen reader or voice control changes a field's text through the
// accessibility interface, and an input method or other code may set it too,
// none of them by typing keys: each change is an edit like typing, stored in
// the settings file, or, when the file refuses it, put back and said. The
// texts the row shows of its own (what the store publishes, a refused text
// put back) are not edits.
TEST_F(RefusedSavesPageTest, AFieldsTextSetWithoutKeysIsStoredOrPutBackAsTypingIs)
{
    add(word(QStringLiteral("Kubernetes")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    ASSERT_NO_FATAL_FAILURE(openInMainWindow());
    // The field of the row of the entry with `id`, as the page shows it now.
    const auto fieldOf = [this](const QUuid &id, const QString &name) -> QLineEdit * {
        for (DictionaryEntryRow *row : hosted->rows()) {
            if (row->entry().id == id)
                return row->findChild<QLineEdit *>(name);
        }
        return nullptr;
    };
    const auto storedIn = [](const QList<DictionaryEntry> &entries, const QUuid &id, const QString &name) {
        for (const DictionaryEntry &entry : entries) {
            if (entry.id == id)
                return name == QStringLiteral("triggerField") ? entry.trigger.value_or(QString()) : entry.expansion;
        }
        return QStringLiteral("(no entry)");
    };
    const auto editable = [](QLineEdit *field) {
        QAccessibleInterface *node = AccessibleTree::of(field);
        EXPECT_NE(node ? node->editableTextInterface() : nullptr, nullptr);
        return node;
    };
    // A screen reader's EditableText SetTextContents: the whole text replaced.
    const auto setContents = [&](QLineEdit *field, const QString &text) {
        if (QAccessibleInterface *node = editable(field))
            node->editableTextInterface()->replaceText(0, node->textInterface()->characterCount(), text);
    };
    const auto insertAtEnd = [&](QLineEdit *field, const QString &text) {
        if (QAccessibleInterface *node = editable(field))
            node->editableTextInterface()->insertText(node->textInterface()->characterCount(), text);
    };
    const auto fromOutside = [](QLineEdit *field, const QString &text) { field->setText(text); };
    const auto inputMethod = [](QLineEdit *field, const QString &text) {
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
        field->end(false);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(field, &commit);
    };
    const QUuid wordId = store.entries().at(0).id;
    const QUuid replacementId = store.entries().at(1).id;
    const struct
    {
        const char *name;
        QUuid id;
        QString field;
        std::function<void(QLineEdit *, const QString &)> set;
        QString given;
        QString stored;
    } cases[] = {
        { "a screen reader sets a word", wordId, QStringLiteral("wordField"), setContents, QStringLiteral("Spoken"),
            QStringLiteral("Spoken") },
        { "a screen reader inserts into a trigger", replacementId, QStringLiteral("triggerField"), insertAtEnd,
            QStringLiteral("x"), QStringLiteral("brbx") },
        { "other code sets a replacement text", replacementId, QStringLiteral("expansionField"), fromOutside,
            QStringLiteral("be back soon"), QStringLiteral("be back soon") },
        { "an input method commits to a word", wordId, QStringLiteral("wordField"), inputMethod, QStringLiteral("!"),
            QStringLiteral("Spoken!") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit *field = fieldOf(c.id, c.field);
        ASSERT_NE(field, nullptr);
        c.set(field, c.given);
        // Stored after the change, in the background, as typed text is.
        ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
        drainEvents();
        EXPECT_EQ(storedIn(store.entries(), c.id, c.field).toStdString(), c.stored.toStdString());
        EXPECT_EQ(storedIn(nextStart(), c.id, c.field).toStdString(), c.stored.toStdString()) << "in the settings file";
        ASSERT_NE(fieldOf(c.id, c.field), nullptr);
        EXPECT_EQ(fieldOf(c.id, c.field)->text().toStdString(), c.stored.toStdString());
        find<QLineEdit>(QStringLiteral("searchField"))->setFocus(Qt::TabFocusReason);
        drainEvents();
    }
    // Found by a search for it, and shown again as stored in a row made anew.
    find<QLineEdit>(QStringLiteral("searchField"))->setText(QStringLiteral("Spoken"));
    drainEvents();
    EXPECT_EQ(shownExpansions().join('\n').toStdString(), "Spoken!");
    find<QLineEdit>(QStringLiteral("searchField"))->clear();
    drainEvents();

    // Refused by the settings file: the field shows the stored text again, and the user is told.
    QApplication::setActiveWindow(view.get());
    toasts.dismiss();
    const QList<DictionaryEntry> before = store.entries();
    ASSERT_TRUE(settingsFile->refuseWrites(true));
    QLineEdit *word = fieldOf(wordId, QStringLiteral("wordField"));
    ASSERT_NE(word, nullptr);
    setContents(word, QStringLiteral("Refused"));
    ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
    drainEvents();
    EXPECT_EQ(word->text().toStdString(), "Spoken!");
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, notSaved);
    EXPECT_EQ(store.entries(), before);
    ASSERT_TRUE(settingsFile->refuseWrites(false));
    EXPECT_EQ(nextStart(), before);

    // What the store publishes (here as a merge from another computer would)
    // is shown, not stored again as the user's edit.
    log.clear();
    QList<DictionaryEntry> merged = store.entries();
    merged[0].expansion = QStringLiteral("Merged");
    store.setEntries(merged);
    drainEvents();
    ASSERT_NE(fieldOf(wordId, QStringLiteral("wordField")), nullptr);
    EXPECT_EQ(fieldOf(wordId, QStringLiteral("wordField"))->text().toStdString(), "Merged");
    EXPECT_EQ(store.entries(), merged);
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Dictionary: Updated")));
}

// What is typed is shown at once and stored after the keystroke, in the
// background. The disk fills up meanwhile: the refusal comes after the keys,
// and still puts the field back and says so. Once the disk takes writes
// again, the settings file ends with what was done last, a keystroke or
// a change stored at once right behind it.
TEST_F(RefusedSavesPageTest, TextRefusedAfterItWasTypedIsPutBackAndTheFileEndsWithWhatWasDoneLast)
{
    add(word(QStringLiteral("Kubernetes")));
    store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    waitForSyncStart();
    ASSERT_NO_FATAL_FAILURE(openInMainWindow());
    const QList<DictionaryEntry> stored = store.entries();
    QLineEdit *field = rowOf(QStringLiteral("Kubernetes"))->findChild<QLineEdit *>(QStringLiteral("wordField"));
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
    field->end(false);
    toasts.dismiss();
    sync.clearPendingChanges();
    // What the shared folder is to get for the entry: nothing, or the text stored.
    const auto toTheFolder = [&]() {
        const QList<DictionaryEntry> saves = sync.pendingRecordSaves().values();
        return saves.isEmpty() ? QString() : saves.first().expansion;
    };

    QString shownAtOnce;
    QString listedAtOnce;
    bool putBack = false;
    {
        // No file of this process may grow past a few bytes: the next write
        // of the settings file fails as on a full disk. (What the test prints
        // waits until the limit is lifted: it may go to a file too.)
        FileSizeLimit diskFull(16);
        ASSERT_TRUE(diskFull.isSet());
        QTest::keyClicks(field, QStringLiteral("QQ"));
        shownAtOnce = field->text();
        listedAtOnce = store.entries().first().expansion;
        putBack = waitUntil([&]() { return field->text() == QStringLiteral("Kubernetes"); });
    }
    EXPECT_EQ(shownAtOnce, QStringLiteral("KubernetesQQ")) << "shown at once";
    EXPECT_EQ(listedAtOnce, QStringLiteral("KubernetesQQ"));
    ASSERT_TRUE(putBack) << "the refusal puts the field back";
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, notSaved);
    EXPECT_TRUE(waitUntil([&]() {
        const auto cards = view->findChildren<ToastNotification *>();
        return std::any_of(cards.cbegin(), cards.cend(),
            [&](const ToastNotification *card) { return card->message() == notSaved && card->isVisible(); });
    }));
    save(view.get(), QStringLiteral("refused_typed_text"));
    EXPECT_EQ(store.entries(), stored);
    EXPECT_EQ(nextStart(), stored);
    EXPECT_EQ(toTheFolder(), QString()) << "nothing refused goes to the shared folder";

    // Keys, and the switch flipped before their write has begun: the switch
    // is stored at once with the text, and the keys' write, begun after it,
    // must not put the older list back.
    QTest::keyClicks(field, QStringLiteral(" Pro"));
    rowOf(QStringLiteral("Kubernetes Pro"))->findChild<SmallSwitch *>(QStringLiteral("enableSwitch"))->click();
    ASSERT_FALSE(store.entries().first().isEnabled);
    ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
    EXPECT_EQ(nextStart(), store.entries());
    EXPECT_EQ(nextStart().first().expansion, QStringLiteral("Kubernetes Pro"));

    // Typed on: each write holds what was typed when it began, the last all of it.
    const QString more = QStringLiteral(" Engine!");
    for (const QChar key : more) {
        QTest::keyClicks(field, QString(key));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&]() { return !store.isStoringTypedEdits(); }));
    EXPECT_EQ(field->text(), QStringLiteral("Kubernetes Pro Engine!"));
    EXPECT_EQ(nextStart(), store.entries()) << "the file ends with the last text";
    EXPECT_EQ(toTheFolder(), QStringLiteral("Kubernetes Pro Engine!")) << "and so does the shared folder's copy";
}

} // namespace
