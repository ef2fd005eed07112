/*
 * Builds the History page over one successful and one failed dictation and checks it through the
 * accessibility tree. The first test expects the tree's sweep to report no problems. The second
 * expects the row's actions-menu button to open for a screen reader the same way it does for a
 * click.
 */
#include "HistoryPageFixture.h"
#include "pages/history/HistoryView.h"
#include "support/AccessibleTree.h"

#include <gtest/gtest.h>

namespace {

class HistoryAccessibilityTest : public HistoryPageFixture
{
protected:
    // The page is destroyed before the fixture's teardown because it was built over the fixture's
    // history, toasts, orchestrator and deletions.
    void TearDown() override
    {
        page.reset();
        HistoryPageFixture::TearDown();
    }

    std::unique_ptr<HistoryView> page;
};

TEST_F(HistoryAccessibilityTest, EveryControlHasANameAndTakesTheKeyboard)
{
    store(QStringLiteral("a dictation to read back"));
    storeFailed(QStringLiteral("The service did not answer"), audioFile(QStringLiteral("failed.m4a")));
    page = std::make_unique<HistoryView>(*history, toasts, orchestrator(), *deletions);
    page->resize(700, 560);
    page->show();
    drainEvents();
    EXPECT_EQ(AccessibleTree::problems(page.get()), "");
}

TEST_F(HistoryAccessibilityTest, TheActionsMenuOpensForAScreenReaderAsForAClick)
{
    store(QStringLiteral("a dictation to read back"));
    page = std::make_unique<HistoryView>(*history, toasts, orchestrator(), *deletions);
    page->resize(700, 560);
    page->show();
    drainEvents();
    int compared = 0;
    EXPECT_EQ(AccessibleTree::menuButtonsWhoseActionIsNotAClick(page.get(), &compared).join('\n').toStdString(), "");
    // Exactly one button compared shows the check really ran on the single stored row; zero would
    // let the empty list above pass.
    EXPECT_EQ(compared, 1);
}

} // namespace
