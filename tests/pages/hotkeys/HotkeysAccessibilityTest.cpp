#include "HotkeysPageKit.h"
#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/HotkeyManager.h"
#include "pages/hotkeys/HotkeyBindingView.h"
#include "pages/hotkeys/HotkeyChip.h"
#include "pages/hotkeys/HotkeyGroupRow.h"
#include "pages/hotkeys/HotkeysView.h"
#include "support/AccessibleTree.h"
#include "support/FakeHotKeyRegistrar.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ToastManager.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace HotkeysPageKit;

namespace {

constexpr quint32 controlOption = HotkeyBinding::controlMask | HotkeyBinding::optionMask;

// The page as a keyboard and a screen reader meet it: no pointer, no hovering.
class HotkeysAccessibilityTest : public ::testing::Test
{
protected:
    HotkeysAccessibilityTest()
    {
        AppSettings settings = AppSettings::load();
        settings.pasteLastHotkeys
            = { HotkeyBinding::withNewId(9, HotkeyBinding::controlMask), HotkeyBinding::withNewId(9, controlOption) };
        settings.save();
        manager.registerHotkeys(AppSettings::load());
        page = std::make_unique<HotkeysView>(manager, toasts);
        page->resize(600, 560);
        page->show();
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        drainEvents();
    }

    ~HotkeysAccessibilityTest() override
    {
        page.reset();
        drainEvents();
    }

    HotkeyBindingView *row(int groupIndex, int index) const
    {
        return page->groupRow(groupIndex)->bindingViews().value(index);
    }
    static HotkeyChip *chipOf(HotkeyBindingView *view) { return view ? view->findChild<HotkeyChip *>() : nullptr; }
    static bool focused(QWidget *widget) { return widget && QApplication::focusWidget() == widget; }
    static void key(Qt::Key key)
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
        drainEvents();
    }

    TestPlatform platform;
    LogCapture log;
    std::shared_ptr<FakeHotKeyRegistrar> registrar = std::make_shared<FakeHotKeyRegistrar>();
    GlobalShortcutManager registry { registrar };
    HotkeyManager manager { registry };
    ToastManager toasts;
    std::unique_ptr<HotkeysView> page;
};

TEST_F(HotkeysAccessibilityTest, EveryControlHasANameAndTakesTheKeyboard)
{
    // Delete and Edit show only while the row is hovered or holds the focus: check both ways.
    EXPECT_EQ(AccessibleTree::problems(page.get()), "");
    chipOf(row(1, 0))->setFocus(Qt::TabFocusReason);
    drainEvents();
    EXPECT_EQ(AccessibleTree::problems(page.get()), "");
}

TEST_F(HotkeysAccessibilityTest, AChipReadsAsAHotkeyFieldNamedByItsFunction)
{
    for (int group = 0; group < 3; ++group) {
        SCOPED_TRACE(group);
        HotkeyBindingView *view = row(group, 0);
        ASSERT_NE(view, nullptr);
        QAccessibleInterface *node = AccessibleTree::of(chipOf(view));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::HotkeyField);
        EXPECT_EQ(node->text(QAccessible::Name), page->groupRow(group)->titleLabel()->text());
        EXPECT_EQ(node->text(QAccessible::Value), view->chipText());
        EXPECT_FALSE(view->chipText().isEmpty());
        EXPECT_TRUE(node->state().focusable);
    }
}

TEST_F(HotkeysAccessibilityTest, AChipSaysItsKeyWhereTheLinuxBridgeCarriesIt)
{
    // The bridge shows a hot-key field as a "text": its name, its description
    // and its text interface reach a screen reader, its value does not.
    int chips = 0;
    for (int group = 0; group < 3; ++group) {
        for (HotkeyBindingView *view : page->groupRow(group)->bindingViews()) {
            SCOPED_TRACE(view->chipText().toStdString());
            ++chips;
            QAccessibleInterface *node = AccessibleTree::of(chipOf(view));
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->text(QAccessible::Name), page->groupRow(group)->titleLabel()->text());
            EXPECT_EQ(node->text(QAccessible::Description), view->chipText());
            QAccessibleTextInterface *text = node->textInterface();
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->characterCount(), view->chipText().size());
            EXPECT_EQ(text->text(0, text->characterCount()), view->chipText());
            EXPECT_EQ(node->editableTextInterface(), nullptr);
        }
    }
    EXPECT_EQ(chips, 4); // one dictation key, two paste keys, one cancel key

    // While a key is recorded the chip says what it shows, the capture included.
    HotkeyBindingView *view = row(1, 1);
    QAccessibleInterface *node = AccessibleTree::of(chipOf(view));
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(view->state(), HotkeyBindingView::State::recording);
    EXPECT_EQ(node->textInterface()->text(0, -1), view->chipText());
    press(view, { control, alt, p });
    ASSERT_EQ(view->state(), HotkeyBindingView::State::captured);
    EXPECT_EQ(node->textInterface()->text(0, -1), view->chipText());
    EXPECT_EQ(node->text(QAccessible::Description), view->chipText());
    EXPECT_TRUE(view->chipText().contains(QLatin1Char('P'))) << view->chipText().toStdString();
}

TEST_F(HotkeysAccessibilityTest, TheKeyboardAloneChangesAKeyAndCancelsAnother)
{
    // Tab reaches the chip; Space starts capture as Edit does.
    HotkeyBindingView *view = row(1, 1);
    HotkeyChip *chip = chipOf(view);
    chip->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return focused(chip); }));
    // The focus shows what hovering shows, Delete included, and Tab reaches it.
    auto *deleteButton = view->findChild<QAbstractButton *>(QStringLiteral("deleteButton"));
    EXPECT_TRUE(deleteButton->isVisible());
    page->grab().save(screenshotPath(QStringLiteral("a11y-chip-focus")));
    key(Qt::Key_Space);
    ASSERT_EQ(view->state(), HotkeyBindingView::State::recording);
    const QString before = view->chipText();
    QAccessibleInterface *node = AccessibleTree::of(chip);
    EXPECT_EQ(node->text(QAccessible::Value), before);

    // A captured combination waits on Save, which has the focus; Return takes it.
    press(view, { control, alt, p });
    ASSERT_EQ(view->state(), HotkeyBindingView::State::captured);
    EXPECT_EQ(node->text(QAccessible::Value), view->chipText());
    EXPECT_NE(node->text(QAccessible::Value), before);
    EXPECT_TRUE(focused(view->findChild<QAbstractButton *>(QStringLiteral("confirmButton"))));
    page->grab().save(screenshotPath(QStringLiteral("a11y-captured-focus")));
    const QUuid id = view->bindingID();
    key(Qt::Key_Return);
    const AppSettings stored = AppSettings::load();
    ASSERT_EQ(stored.pasteLastHotkeys.size(), 2);
    EXPECT_EQ(stored.pasteLastHotkeys.at(1).id, id);
    EXPECT_EQ(stored.pasteLastHotkeys.at(1).keyCode, 35u);
    EXPECT_EQ(stored.pasteLastHotkeys.at(1).modifiers, controlOption);
    // The keyboard stays on that binding's chip.
    ASSERT_TRUE(waitUntil([&]() { return focused(chipOf(page->groupRow(1)->bindingView(id))); }));

    // Return starts capture too; Escape after a capture drops it and the chip keeps the focus.
    view = page->groupRow(1)->bindingView(id);
    key(Qt::Key_Return);
    ASSERT_EQ(view->state(), HotkeyBindingView::State::recording);
    press(view, { control, alt, a });
    ASSERT_EQ(view->state(), HotkeyBindingView::State::captured);
    key(Qt::Key_Escape);
    view = page->groupRow(1)->bindingView(id);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->state(), HotkeyBindingView::State::idle);
    EXPECT_EQ(AppSettings::load().pasteLastHotkeys.at(1).keyCode, 35u);
    EXPECT_TRUE(focused(chipOf(view)));
    EXPECT_FALSE(manager.isSuspended());
}

} // namespace
