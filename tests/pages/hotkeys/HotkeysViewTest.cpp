/*
 * Tests HotkeysView in-process over a FakeHotKeyRegistrar, whose grabs, refusals and request
 * history the tests read and set directly. Keys are synthesized with HotkeysPageKit::press. The
 * fixture stores paste-last as Ctrl+Super+V and registers the stored keys. Its observer counts
 * every HotkeySettingsChanged and reloads the grabs, as the delegate would. It snapshots the
 * settings store, then opens the page. The tests cover several behaviours: controls shown only on
 * hover, releasing every grab while a row records, and refusing keys already used or not allowed.
 * They also cover drafts, confirmed deletion, the ten-key limit, merging with writes made
 * elsewhere, failed writes, hiding or closing mid-edit, and keys the desktop refused.
 */
#include "pages/hotkeys/HotkeysView.h"

#include "HotkeysPageKit.h"
#include "MainWindowTestKit.h"
#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/HotkeyRecorderView.h"
#include "hotkeys/KeyCaptureView.h"
#include "pages/hotkeys/HotkeyBindingView.h"
#include "pages/hotkeys/HotkeyGroupRow.h"
#include "platform/NotificationCenter.h"
#include "support/FakeHotKeyRegistrar.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ToastManager.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QEnterEvent>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace HotkeysPageKit;

namespace {

// Indices of the three groups in page order, matched to their titles in the first test.
constexpr int dictation = 0;
constexpr int pasteLast = 1;
constexpr int cancel = 2;

// Modifier masks as stored bindings hold them. Super is stored as the command mask.
constexpr quint32 controlCommand = HotkeyBinding::controlMask | HotkeyBinding::commandMask;
constexpr quint32 controlOption = HotkeyBinding::controlMask | HotkeyBinding::optionMask;

class HotkeysViewTest : public ::testing::Test
{
protected:
    HotkeysViewTest()
    {
        AppSettings settings = AppSettings::load();
        settings.pasteLastHotkeys = { HotkeyBinding::withNewId(9, controlCommand) }; // Ctrl+Super+V
        settings.save();

        manager.setToggleRecordingAction([this]() { ++toggles; });
        // What the application delegate does on every change: the stored keys registered again.
        NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("HotkeySettingsChanged"), &context, [this](const QVariantMap &) {
                ++changesPosted;
                // Every change, including the page's own saves, reloads every grab with no
                // recording running.
                manager.reloadAllHotkeys(AppSettings::load(), false);
            });
        manager.registerHotkeys(AppSettings::load());
        // Taken after registration and before the page opens, so the first test can show that
        // opening and hovering write nothing.
        storedAtOpen = platform.defaults().snapshot();
        openPage();
    }

    ~HotkeysViewTest() override
    {
        // The page is reset first and queued events are run while manager and registry still
        // exist. The other members are destroyed after this body.
        page.reset();
        drainEvents();
    }

    void openPage()
    {
        page = std::make_unique<HotkeysView>(manager, toasts);
        page->resize(600, 560);
        page->show();
        drainEvents();
    }

    HotkeyGroupRow *group(int index) const { return page->groupRow(index); }
    HotkeyBindingView *row(int groupIndex, int index) const
    {
        const QList<HotkeyBindingView *> views = group(groupIndex)->bindingViews();
        // A missing index is recorded as a test failure. value then returns null instead of
        // reading out of range.
        EXPECT_LT(index, views.size());
        return views.value(index);
    }
    void hover(int groupIndex) const
    {
        // The group shows its edit, add and delete controls only while hovered. An enter event
        // sent straight to the group row stands in for the pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(group(groupIndex), &enter);
    }
    void leave(int groupIndex) const
    {
        QEvent leaveEvent(QEvent::Leave);
        QCoreApplication::sendEvent(group(groupIndex), &leaveEvent);
    }
    template<typename T>
    static T *child(QWidget *parent, const QString &name)
    {
        // A null parent gives null without searching. Either way a missing child is reported by
        // its object name.
        T *found = parent ? parent->findChild<T *>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static bool shows(QWidget *parent, const QString &name)
    {
        auto *widget = parent ? parent->findChild<QWidget *>(name) : nullptr;
        // isVisibleTo judges visibility relative to parent, so a control counts as shown only if
        // parent would show it.
        return widget && widget->isVisibleTo(parent);
    }
    static void click(QWidget *parent, const QString &name)
    {
        // A missing button records a failure and is skipped; events are drained either way.
        if (auto *button = child<QAbstractButton>(parent, name))
            button->click();
        drainEvents();
    }
    static QString message(HotkeyBindingView *view)
    {
        auto *label = child<QLabel>(view, QStringLiteral("bindingMessage"));
        // A hidden label counts as no message, even if it still holds text.
        return label && label->isVisibleTo(view) ? label->text() : QString();
    }
    QStringList chips(int groupIndex) const
    {
        QStringList texts;
        for (HotkeyBindingView *view : group(groupIndex)->bindingViews())
            texts.append(view->chipText());
        return texts;
    }
    QMessageBox *deleteConfirmation() const
    {
        QMessageBox *box = nullptr;
        // Waits for a visible box. If several are visible, the last one found wins. Returns null
        // if none shows in time.
        waitUntil([&]() {
            // A box already answered may linger until its deferred deletion.
            for (QMessageBox *candidate : page->findChildren<QMessageBox *>(QStringLiteral("deleteConfirmation"))) {
                if (candidate->isVisible())
                    box = candidate;
            }
            return box != nullptr;
        });
        return box;
    }
    void edit(int groupIndex, int index)
    {
        hover(groupIndex);
        click(row(groupIndex, index), QStringLiteral("editButton"));
        // Leaving right after the click shows the row keeps recording without hover.
        leave(groupIndex);
    }
    bool grabbed(quint32 keyCode, quint32 modifiers) const
    {
        // Only the key code and modifier pair is compared. Grab ids are ignored.
        for (const auto &[id, combination] : registrar->grabs()) {
            if (combination == std::make_pair(keyCode, modifiers))
                return true;
        }
        return false;
    }

    // Its defaults store is what the fixture snapshots and what one test makes refuse writes.
    TestPlatform platform;
    LogCapture log;
    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    GlobalShortcutManager registry { registrar };
    HotkeyManager manager { registry };
    ToastManager toasts;
    QObject context;
    int changesPosted = 0;
    int toggles = 0;
    QJsonObject storedAtOpen;
    std::unique_ptr<HotkeysView> page;
};

TEST_F(HotkeysViewTest, AtRestEachFunctionShowsItsStoredKeysAndEditOnlyOnHover)
{
    EXPECT_EQ(group(dictation)->titleLabel()->text(), QStringLiteral("Start/Stop Recording"));
    EXPECT_EQ(group(pasteLast)->titleLabel()->text(), QStringLiteral("Paste Last Transcription"));
    EXPECT_EQ(group(cancel)->titleLabel()->text(), QStringLiteral("Cancel Recording"));
    EXPECT_EQ(chips(dictation), QStringList { QStringLiteral("Alt+\\") });
    EXPECT_EQ(chips(pasteLast), QStringList { QStringLiteral("Ctrl+Super+V") });
    EXPECT_EQ(chips(cancel), QStringList { QStringLiteral("ESC") });

    // At rest the row's edit button and the group's add button are hidden until hover.
    EXPECT_FALSE(shows(row(dictation, 0), QStringLiteral("editButton")));
    EXPECT_FALSE(shows(group(dictation), QStringLiteral("addAnotherButton")));
    hover(dictation);
    EXPECT_TRUE(shows(row(dictation, 0), QStringLiteral("editButton")));
    EXPECT_TRUE(shows(group(dictation), QStringLiteral("addAnotherButton")));
    // The only binding of a function cannot be deleted.
    EXPECT_FALSE(shows(row(dictation, 0), QStringLiteral("deleteButton")));
    leave(dictation);
    EXPECT_FALSE(shows(row(dictation, 0), QStringLiteral("editButton")));

    // Opening and looking changes nothing.
    EXPECT_EQ(changesPosted, 0);
    // The stored settings match the snapshot taken before the page opened.
    EXPECT_EQ(platform.defaults().snapshot(), storedAtOpen);

    page->grab().save(screenshotPath(QStringLiteral("page")));
}

TEST_F(HotkeysViewTest, TheWholePageAtRestInsideTheMainWindow)
{
    // The fixture's page is dropped, so the only HotkeysView is the one the main window builds.
    page.reset();
    MainWindowTestKit kit;
    MainWindowView::Services services = kit.services();
    // Only the hotkeys route gets a page, built on the fixture's manager and toasts. Every other
    // route gets null.
    services.makePage = [this](NavigationRoute route, QWidget *parent) -> QWidget * {
        return route == NavigationRoute::hotkeys ? new HotkeysView(manager, toasts, parent) : nullptr;
    };
    MainWindowView view(services);
    view.resize(900, 600);
    view.show();
    view.setSelectedRoute(NavigationRoute::hotkeys);
    drainEvents();
    auto *shown = qobject_cast<HotkeysView *>(view.currentPage());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->groupRow(dictation)->bindingViews().first()->chipText(), QStringLiteral("Alt+\\"));
    const QImage image = view.grab().toImage();
    ASSERT_TRUE(image.save(screenshotPath(QStringLiteral("main-window"))));
}

TEST_F(HotkeysViewTest, WhileARowRecordsNoFunctionIsGrabbedAndAnotherFunctionsKeyIsRefusedByName)
{
    // Both stored combinations are grabbed before editing starts.
    ASSERT_TRUE(grabbed(42, HotkeyBinding::optionMask));
    ASSERT_TRUE(grabbed(9, controlCommand));
    edit(pasteLast, 0);
    HotkeyBindingView *editing = row(pasteLast, 0);
    ASSERT_EQ(editing->state(), HotkeyBindingView::State::recording);
    // Recording suspends the manager and empties the fake's grabs, so no function can fire while a
    // key is being captured.
    EXPECT_TRUE(manager.isSuspended());
    EXPECT_TRUE(registrar->grabs().empty()) << "dictation's key must reach the row, not start a dictation";
    EXPECT_EQ(editing->chipText(), QStringLiteral("Press key combination..."));
    // Every other row is dimmed and takes no clicks; nobody can add meanwhile.
    EXPECT_FALSE(row(dictation, 0)->isEnabled());
    EXPECT_FALSE(row(cancel, 0)->isEnabled());
    hover(dictation);
    EXPECT_FALSE(shows(group(dictation), QStringLiteral("addAnotherButton")));

    // Held modifiers show by their names.
    QKeyEvent controlDown(QEvent::KeyPress, control.qtKey, Qt::NoModifier, control.xKeycode, 0, 0);
    // A lone Control press carries no Control flag, as a keyboard sends it, yet the chip names it
    // "Ctrl".
    QCoreApplication::sendEvent(editing->recorder()->captureView(), &controlDown);
    drainEvents();
    EXPECT_EQ(editing->chipText(), QStringLiteral("Ctrl"));
    // The release carries Control, as on a keyboard. The row goes back to waiting.
    QKeyEvent controlUp(QEvent::KeyRelease, control.qtKey, Qt::ControlModifier, control.xKeycode, 0, 0);
    QCoreApplication::sendEvent(editing->recorder()->captureView(), &controlUp);
    drainEvents();

    page->grab().save(screenshotPath(QStringLiteral("recording")));

    // Dictation's Option+\ is captured, and refused naming the function that has it.
    press(editing, { alt, backslash });
    EXPECT_EQ(message(editing), QStringLiteral("Already used by \"Start/Stop Recording\""));
    EXPECT_EQ(editing->state(), HotkeyBindingView::State::recording);
    EXPECT_FALSE(child<QAbstractButton>(editing, QStringLiteral("confirmButton"))->isEnabled());
    EXPECT_TRUE(registrar->grabs().empty());
    page->grab().save(screenshotPath(QStringLiteral("refused-duplicate")));

    // Escape alone is only for cancel.
    press(editing, { escape });
    // Plain Escape is refused with its own message. The row keeps recording.
    EXPECT_EQ(message(editing), QStringLiteral("Escape alone can only cancel a recording: add a modifier key"));
    EXPECT_EQ(editing->state(), HotkeyBindingView::State::recording);

    press(editing, { control, alt, p });
    // A full chord moves the row from recording to captured and clears the refusal message.
    EXPECT_EQ(editing->state(), HotkeyBindingView::State::captured);
    EXPECT_EQ(editing->chipText(), QStringLiteral("Ctrl+Alt+P"));
    EXPECT_TRUE(child<QAbstractButton>(editing, QStringLiteral("confirmButton"))->isEnabled());
    EXPECT_TRUE(message(editing).isEmpty());
    // Capture is over: the stored keys are back while the user decides.
    EXPECT_FALSE(manager.isSuspended());
    // Once captured, the old Ctrl+Super+V is grabbed again, even though nothing is stored yet.
    EXPECT_TRUE(grabbed(9, controlCommand));
    page->grab().save(screenshotPath(QStringLiteral("captured")));

    // Taken before confirming, to show the edit keeps the binding's id and changes only its keys.
    const QUuid id = AppSettings::load().pasteLastHotkeys.first().id;
    click(editing, QStringLiteral("confirmButton"));
    const AppSettings stored = AppSettings::load();
    ASSERT_EQ(stored.pasteLastHotkeys.size(), 1);
    EXPECT_EQ(stored.pasteLastHotkeys.first().id, id);
    // Key code 35 is what the captured P becomes, stored with Control and Option.
    EXPECT_EQ(stored.pasteLastHotkeys.first().keyCode, 35u);
    EXPECT_EQ(stored.pasteLastHotkeys.first().modifiers, controlOption);
    // The page's save posts exactly one change. That reload moves the grab to the new combination
    // and leaves dictation's grab in place.
    EXPECT_EQ(changesPosted, 1);
    EXPECT_TRUE(grabbed(35, controlOption));
    EXPECT_FALSE(grabbed(9, controlCommand));
    EXPECT_TRUE(grabbed(42, HotkeyBinding::optionMask));
    EXPECT_EQ(chips(pasteLast), QStringList { QStringLiteral("Ctrl+Alt+P") });
    // No binding stays active after confirming. The rows dimmed during recording are enabled
    // again.
    EXPECT_FALSE(page->activeBindingID().has_value());
    EXPECT_TRUE(row(dictation, 0)->isEnabled());
}

TEST_F(HotkeysViewTest, CancellingAnEditChangesNothingAndBringsEveryKeyBack)
{
    // The full grab set before editing, compared after cancelling.
    const auto before = registrar->grabs();
    edit(dictation, 0);
    ASSERT_TRUE(registrar->grabs().empty());
    press(row(dictation, 0), { control, alt, p });
    click(row(dictation, 0), QStringLiteral("cancelButton"));
    // Cancelling restores exactly the earlier grabs and stores or posts nothing.
    EXPECT_EQ(registrar->grabs(), before);
    EXPECT_EQ(chips(dictation), QStringList { QStringLiteral("Alt+\\") });
    EXPECT_EQ(AppSettings::load().dictationHotkeys.first().keyCode, 42u);
    EXPECT_EQ(changesPosted, 0);
}

TEST_F(HotkeysViewTest, ADraftIsNeverStoredNorGrabbedAndKeyCodeZeroIsTheAKey)
{
    hover(dictation);
    // Adding opens a second row as a draft that records at once. Nothing is grabbed while it does.
    click(group(dictation), QStringLiteral("addAnotherButton"));
    ASSERT_EQ(group(dictation)->bindingViews().size(), 2);
    HotkeyBindingView *draft = row(dictation, 1);
    EXPECT_TRUE(draft->isDraft());
    EXPECT_EQ(draft->state(), HotkeyBindingView::State::recording);
    EXPECT_EQ(draft->chipText(), QStringLiteral("Press key combination..."));
    EXPECT_TRUE(registrar->grabs().empty());

    // A plain A is refused; cancelling drops the draft without asking anything.
    press(draft, { a });
    // A key with no modifier is refused, so the draft keeps recording.
    EXPECT_EQ(draft->state(), HotkeyBindingView::State::recording);
    click(draft, QStringLiteral("cancelButton"));
    // Cancelling a draft removes it with no confirmation box.
    for (QMessageBox *box : page->findChildren<QMessageBox *>())
        EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(chips(dictation), QStringList { QStringLiteral("Alt+\\") });
    EXPECT_EQ(AppSettings::load().dictationHotkeys.size(), 1);
    // The request history holds every grab ever asked for. None of them lacks a modifier.
    for (const auto &[keyCode, modifiers] : registrar->requests())
        EXPECT_NE(modifiers, 0u) << "a key without a modifier was grabbed: " << keyCode;

    // Control+A is key code 0 and a real combination.
    hover(dictation);
    // A second draft: Control with A becomes key code 0.
    click(group(dictation), QStringLiteral("addAnotherButton"));
    press(row(dictation, 1), { control, a });
    click(row(dictation, 1), QStringLiteral("confirmButton"));
    const AppSettings stored = AppSettings::load();
    ASSERT_EQ(stored.dictationHotkeys.size(), 2);
    // Key code 0 is stored, grabbed and shown as a real key, not treated as empty.
    EXPECT_EQ(stored.dictationHotkeys.at(1).keyCode, 0u);
    EXPECT_EQ(stored.dictationHotkeys.at(1).modifiers, HotkeyBinding::controlMask);
    EXPECT_TRUE(grabbed(0, HotkeyBinding::controlMask));
    EXPECT_EQ(chips(dictation), (QStringList { QStringLiteral("Alt+\\"), QStringLiteral("Ctrl+A") }));
    EXPECT_EQ(changesPosted, 1);
}

TEST_F(HotkeysViewTest, DeletingAsksFirstAndCancelLeavesEverythingAsItWas)
{
    // A second paste-last binding is stored and announced, so the page and the grabs reload.
    // changesPosted is reset so only the page's own posts count below.
    AppSettings settings = AppSettings::load();
    settings.pasteLastHotkeys.append(HotkeyBinding::withNewId(35, controlOption));
    settings.save();
    NotificationCenter::defaultCenter().post(QStringLiteral("HotkeySettingsChanged"));
    changesPosted = 0;
    ASSERT_EQ(chips(pasteLast), (QStringList { QStringLiteral("Ctrl+Super+V"), QStringLiteral("Ctrl+Alt+P") }));

    hover(pasteLast);
    // With two bindings, the second row can be deleted.
    ASSERT_TRUE(shows(row(pasteLast, 1), QStringLiteral("deleteButton")));
    click(row(pasteLast, 1), QStringLiteral("deleteButton"));
    QMessageBox *box = deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete Hotkey?"));
    EXPECT_EQ(box->informativeText(),
        QStringLiteral("Are you sure you want to delete this hotkey? This action cannot be undone."));
    // The pending deletion names the paste-last group by index.
    EXPECT_EQ(page->bindingToDelete()->second, pasteLast);
    box->grab().save(screenshotPath(QStringLiteral("delete-confirmation")));
    page->grab().save(screenshotPath(QStringLiteral("delete-pending")));

    // Cancelling clears the pending deletion, keeps both bindings and posts nothing.
    click(box, QStringLiteral("cancelDeleteButton"));
    EXPECT_FALSE(page->bindingToDelete().has_value());
    EXPECT_EQ(AppSettings::load().pasteLastHotkeys.size(), 2);
    EXPECT_EQ(changesPosted, 0);

    hover(pasteLast);
    // The first binding's id, which must survive deleting the second.
    const QUuid kept = AppSettings::load().pasteLastHotkeys.first().id;
    click(row(pasteLast, 1), QStringLiteral("deleteButton"));
    box = deleteConfirmation();
    ASSERT_NE(box, nullptr);
    click(box, QStringLiteral("confirmDeleteButton"));
    const AppSettings stored = AppSettings::load();
    ASSERT_EQ(stored.pasteLastHotkeys.size(), 1);
    EXPECT_EQ(stored.pasteLastHotkeys.first().id, kept);
    EXPECT_EQ(stored.dictationHotkeys.size(), 1);
    EXPECT_EQ(changesPosted, 1);
    // The deleted combination's grab is gone after the reload.
    EXPECT_FALSE(grabbed(35, controlOption));
    EXPECT_EQ(chips(pasteLast), QStringList { QStringLiteral("Ctrl+Super+V") });
}

TEST_F(HotkeysViewTest, AFunctionHoldsAtMostTenKeys)
{
    AppSettings settings = AppSettings::load();
    settings.pasteLastHotkeys.clear();
    // Nine bindings, key codes 0 to 8 with Control and Option, leave room for one more.
    for (quint32 key = 0; key < 9; ++key)
        settings.pasteLastHotkeys.append(HotkeyBinding::withNewId(key, controlOption));
    settings.save();
    NotificationCenter::defaultCenter().post(QStringLiteral("HotkeySettingsChanged"));

    hover(pasteLast);
    ASSERT_TRUE(shows(group(pasteLast), QStringLiteral("addAnotherButton")));
    click(group(pasteLast), QStringLiteral("addAnotherButton"));
    // Index 9 is the new draft. Confirming it makes ten.
    press(row(pasteLast, 9), { control, alt, p });
    click(row(pasteLast, 9), QStringLiteral("confirmButton"));
    ASSERT_EQ(AppSettings::load().pasteLastHotkeys.size(), 10);
    EXPECT_EQ(group(pasteLast)->bindingViews().size(), 10);

    hover(pasteLast);
    // At ten, hover no longer shows the add button.
    EXPECT_FALSE(shows(group(pasteLast), QStringLiteral("addAnotherButton")));
    // The button's action refuses too, should it be reached some other way.
    group(pasteLast)->addButton()->click();
    drainEvents();
    EXPECT_EQ(group(pasteLast)->bindingViews().size(), 10);
    // The refused click opened no draft, so no binding became active.
    EXPECT_FALSE(page->activeBindingID().has_value());
    // Others still can.
    hover(dictation);
    // The limit applies per function; dictation can still add.
    EXPECT_TRUE(shows(group(dictation), QStringLiteral("addAnotherButton")));
}

TEST_F(HotkeysViewTest, EachSaveKeepsWhatOthersStoredMeanwhileAndTheCopyFollowsTheirChanges)
{
    // Another window changes the settings without telling anyone.
    AppSettings elsewhere = AppSettings::load();
    // Written straight to the store with no change posted, so the page's copy is stale.
    elsewhere.dictationHotkeys = { HotkeyBinding::withNewId(2, controlOption) };
    elsewhere.setOpenOnLaunch(false);
    elsewhere.save();

    edit(pasteLast, 0);
    press(row(pasteLast, 0), { control, alt, p });
    click(row(pasteLast, 0), QStringLiteral("confirmButton"));
    AppSettings stored = AppSettings::load();
    // The page saves only the binding it edited over the current store. Dictation's key code 2 and
    // openOnLaunch written elsewhere survive, and the page's copy picks up dictation as
    // Ctrl+Alt+D.
    EXPECT_EQ(stored.pasteLastHotkeys.first().keyCode, 35u);
    EXPECT_EQ(stored.dictationHotkeys.first().keyCode, 2u) << "a stale copy of dictation was written back";
    EXPECT_FALSE(stored.openOnLaunch());
    EXPECT_EQ(chips(dictation), QStringList { QStringLiteral("Ctrl+Alt+D") });

    // A change announced while a row records waits until the edit ends.
    edit(cancel, 0);
    // The row records before the outside change is written and announced.
    elsewhere = AppSettings::load();
    elsewhere.dictationHotkeys = { HotkeyBinding::withNewId(3, controlOption) };
    elsewhere.save();
    NotificationCenter::defaultCenter().post(QStringLiteral("HotkeySettingsChanged"));
    EXPECT_EQ(row(cancel, 0)->state(), HotkeyBindingView::State::recording);
    // The announced change is held while the row records. Cancelling applies it, and dictation
    // shows key code 3 as Ctrl+Alt+F.
    EXPECT_EQ(chips(dictation), QStringList { QStringLiteral("Ctrl+Alt+D") });
    click(row(cancel, 0), QStringLiteral("cancelButton"));
    EXPECT_EQ(chips(dictation), QStringList { QStringLiteral("Ctrl+Alt+F") });

    // A capture that another window took meanwhile is refused at confirm.
    edit(pasteLast, 0);
    // Captures Ctrl+Shift+P. Before confirming, dictation takes that same combination (key code
    // 35, Control and Shift) elsewhere, unannounced.
    press(row(pasteLast, 0), { shift, control, p });
    elsewhere = AppSettings::load();
    elsewhere.dictationHotkeys.append(HotkeyBinding::withNewId(35, HotkeyBinding::controlMask | HotkeyBinding::shiftMask));
    elsewhere.save();
    click(row(pasteLast, 0), QStringLiteral("confirmButton"));
    // Confirm checks against the store, not the stale copy. It is refused with a toast, and
    // paste-last keeps Control and Option.
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Already used by \"Start/Stop Recording\""));
    EXPECT_EQ(AppSettings::load().pasteLastHotkeys.first().modifiers, controlOption);
}

TEST_F(HotkeysViewTest, ASaveTheStoreRefusesIsReportedAndNotAnnounced)
{
    edit(pasteLast, 0);
    press(row(pasteLast, 0), { control, alt, p });
    // Set after capture, so only the confirm's save fails.
    platform.defaults().setFailWrites(true);
    click(row(pasteLast, 0), QStringLiteral("confirmButton"));

    ASSERT_TRUE(toasts.currentToast().has_value());
    // The failure is shown as a toast. Nothing is announced, and the old chip and grab stay while
    // the manager resumes.
    EXPECT_EQ(toasts.currentToast()->message,
        QStringLiteral("Couldn't save your hotkeys. Your previous hotkeys are still in place."));
    EXPECT_EQ(changesPosted, 0);
    EXPECT_EQ(chips(pasteLast), QStringList { QStringLiteral("Ctrl+Super+V") });
    EXPECT_TRUE(grabbed(9, controlCommand));
    EXPECT_FALSE(manager.isSuspended());
}

TEST_F(HotkeysViewTest, HidingOrClosingThePageMidEditBringsTheKeysBack)
{
    const auto before = registrar->grabs();
    edit(dictation, 0);
    ASSERT_TRUE(manager.isSuspended());
    // Hiding mid-edit resumes the manager, restores the exact grabs and returns the row to idle.
    page->hide();
    EXPECT_FALSE(manager.isSuspended());
    EXPECT_EQ(registrar->grabs(), before);
    EXPECT_EQ(row(dictation, 0)->state(), HotkeyBindingView::State::idle);

    // The window around the page hides: the page is hidden with it.
    QWidget window;
    // Reparented into a plain window, so hiding the window is what hides the page.
    page->setParent(&window);
    page->show();
    window.show();
    drainEvents();
    hover(dictation);
    click(group(dictation), QStringLiteral("addAnotherButton"));
    ASSERT_TRUE(manager.isSuspended());
    window.hide();
    EXPECT_FALSE(manager.isSuspended());
    // The draft open when the window hid was dropped, leaving the single binding.
    EXPECT_EQ(group(dictation)->bindingViews().size(), 1);

    window.show();
    drainEvents();
    edit(cancel, 0);
    ASSERT_TRUE(manager.isSuspended());
    // Destroying the page mid-edit also resumes the manager and restores every grab.
    page.reset();
    EXPECT_FALSE(manager.isSuspended());
    EXPECT_EQ(registrar->grabs(), before);
}

TEST_F(HotkeysViewTest, ABindingTheDesktopRefusedSaysSoOnItsRow)
{
    // The fake refuses dictation's combination, and the reload reports that on dictation's row
    // only.
    registrar->refuse(42, HotkeyBinding::optionMask);
    manager.reloadAllHotkeys(AppSettings::load(), false);
    EXPECT_EQ(message(row(dictation, 0)), QStringLiteral("Not active: in use by another application"));
    EXPECT_TRUE(message(row(pasteLast, 0)).isEmpty());
    page->grab().save(screenshotPath(QStringLiteral("refused-by-desktop")));

    // Once allowed and reloaded, the message clears.
    registrar->allow(42, HotkeyBinding::optionMask);
    manager.reloadAllHotkeys(AppSettings::load(), false);
    EXPECT_TRUE(message(row(dictation, 0)).isEmpty());
}

} // namespace
