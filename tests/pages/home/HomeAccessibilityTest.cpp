/*
 * Checks the Home page the way assistive technology and the keyboard meet it. The first test fills
 * the history with one finished and one failed dictation, then expects the accessibility tree walk
 * to report no problems. The second reads the record hot-key card's node for its role, name, keys
 * and focus, then presses Space on it and counts one click. Each test stores its entries before
 * open() builds, sizes and shows the page.
 */
#include "HistoryPageFixture.h"
#include "pages/home/HomeView.h"
#include "pages/home/HotkeyCard.h"
#include "support/AccessibleTree.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class HomeAccessibilityTest : public HistoryPageFixture
{
protected:
    void TearDown() override
    {
        // The page is destroyed before the fixture tears down the history and services it was
        // built on.
        page.reset();
        HistoryPageFixture::TearDown();
    }

    void open()
    {
        page = std::make_unique<HomeView>(*history, toasts, orchestrator(), *deletions);
        page->resize(700, 620);
        page->show();
        drainEvents();
    }

    std::unique_ptr<HomeView> page;
};

TEST_F(HomeAccessibilityTest, EveryControlHasANameAndTakesTheKeyboard)
{
    store(QStringLiteral("a dictation to read back"));
    storeFailed(QStringLiteral("The service did not answer"), audioFile(QStringLiteral("failed.m4a")));
    open();
    EXPECT_EQ(AccessibleTree::problems(page.get()), "");
}

TEST_F(HomeAccessibilityTest, AHotkeyCardReadsAsAButtonWithItsKeysAndSpacePressesIt)
{
    open();
    auto *card = page->findChild<HotkeyCard *>(QStringLiteral("recordHotkeyCard"));
    ASSERT_NE(card, nullptr);
    ASSERT_FALSE(card->shortcuts().isEmpty());
    QAccessibleInterface *node = AccessibleTree::of(card);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_EQ(node->text(QAccessible::Name), card->title());
    // The drawn chips are heard with the card.
    for (const QString &shortcut : card->shortcuts())
        EXPECT_TRUE(node->text(QAccessible::Description).contains(shortcut)) << shortcut.toStdString();
    EXPECT_TRUE(node->state().focusable);

    QSignalSpy clicks(card, &QAbstractButton::clicked);
    card->setFocus(Qt::TabFocusReason);
    drainEvents();
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    card->parentWidget()->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-home-card-focus.png"));
    QTest::keyClick(card, Qt::Key_Space);
    EXPECT_EQ(clicks.size(), 1);
}

} // namespace
