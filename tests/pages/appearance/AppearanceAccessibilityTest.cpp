/*
 * Checks how screen readers and the keyboard see the appearance page's indicator size segments and
 * style cards. Each test opens a new AppearanceView at a fixed size and makes it the active window
 * so focus and key events land. It compares roles, names and checked states with the stored
 * settings, drives them by keyboard and accessibility actions, and saves screenshots of focused
 * states.
 */
#include "core/AppSettings.h"
#include "pages/appearance/AppearanceView.h"
#include "pages/appearance/IndicatorPreviewCard.h"
#include "pages/appearance/IndicatorSizeSelector.h"
#include "support/AccessibleTree.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

void saveShot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    drainEvents();
    // Files go under the screenshot directory with an a11y- prefix, after draining so pending
    // repaints show.
    widget->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-") + name + QStringLiteral(".png"));
}

class AppearanceAccessibilityTest : public ::testing::Test
{
protected:
    AppearanceView &open()
    {
        page = std::make_unique<AppearanceView>();
        page->resize(760, 620);
        page->show();
        page->activateWindow();
        // Making the page the active window lets setFocus take effect, which the keyboard checks
        // and key() depend on.
        QApplication::setActiveWindow(page.get());
        drainEvents();
        return *page;
    }

    QAbstractButton *segment(RecordingIndicatorSize size) const { return page->sizeSelector()->segment(size); }
    static QAccessibleInterface *node(QWidget *widget) { return AccessibleTree::of(widget); }
    IndicatorPreviewCard *card(const QString &name) const
    {
        return page->styleSection()->findChild<IndicatorPreviewCard *>(name);
    }
    static void key(Qt::Key key)
    {
        // The key goes to whichever widget holds the focus, as a real keyboard's does, and the
        // test stops if none does.
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
        drainEvents();
    }

    TestPlatform platform;
    std::unique_ptr<AppearanceView> page;
};

TEST_F(AppearanceAccessibilityTest, EveryControlHasANameAndTakesTheKeyboard)
{
    open();
    for (const RecordingIndicatorSize size : allCases<RecordingIndicatorSize>()) {
        SCOPED_TRACE(rawValue(size).toStdString());
        // Every size is chosen in turn because the cards shown depend on it, so each set of cards
        // is checked.
        segment(size)->click();
        drainEvents();
        EXPECT_EQ(AccessibleTree::problems(page.get()), "");
    }
}

TEST_F(AppearanceAccessibilityTest, SizesAndCardsReadAsRadioButtonsAndTheKeyboardChoosesThem)
{
    open();
    // The stored size starts as large, the only segment expected checked.
    ASSERT_EQ(AppSettings::load().recordingIndicatorSize(), RecordingIndicatorSize::large);
    for (const RecordingIndicatorSize size : allCases<RecordingIndicatorSize>()) {
        QAccessibleInterface *segmentNode = node(segment(size));
        EXPECT_EQ(segmentNode->role(), QAccessible::RadioButton);
        EXPECT_EQ(segmentNode->text(QAccessible::Name), displayName(size));
        EXPECT_EQ(segmentNode->state().checked, size == RecordingIndicatorSize::large);
    }

    // The arrows move the choice along the sizes, as in a radio group.
    segment(RecordingIndicatorSize::large)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return segment(RecordingIndicatorSize::large)->hasFocus(); }));
    saveShot(page->sizeSelector(), QStringLiteral("size-focus-chosen"));
    // Right from large moves both the choice and the focus to small and stores it.
    key(Qt::Key_Right);
    EXPECT_EQ(AppSettings::load().recordingIndicatorSize(), RecordingIndicatorSize::small);
    EXPECT_TRUE(segment(RecordingIndicatorSize::small)->hasFocus());
    EXPECT_TRUE(node(segment(RecordingIndicatorSize::small))->state().checked);
    EXPECT_FALSE(node(segment(RecordingIndicatorSize::large))->state().checked);

    // Each card is a choice of its own; Space takes it and the focus stays on it.
    const SmallIndicatorStyle stored = AppSettings::load().smallIndicatorStyle();
    // Whichever of a and b is not stored, so Space makes a visible change.
    const SmallIndicatorStyle other
        = stored == SmallIndicatorStyle::a ? SmallIndicatorStyle::b : SmallIndicatorStyle::a;
    const QString otherName = QStringLiteral("smallCard-") + rawValue(other);
    for (IndicatorPreviewCard *each : page->cards()) {
        QAccessibleInterface *cardNode = node(each);
        EXPECT_EQ(cardNode->role(), QAccessible::RadioButton);
        EXPECT_EQ(cardNode->text(QAccessible::Name), each->title());
        EXPECT_EQ(cardNode->state().checked, each->isSelected());
        EXPECT_TRUE(cardNode->state().focusable);
    }
    card(otherName)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return card(otherName)->hasFocus(); }));
    EXPECT_FALSE(node(card(otherName))->state().checked);
    saveShot(page->styleSection(), QStringLiteral("card-focus-unchosen"));
    key(Qt::Key_Space);
    EXPECT_EQ(AppSettings::load().smallIndicatorStyle(), other);
    // The card is looked up by name again after the change, and the test stops if it is no longer
    // found.
    ASSERT_NE(card(otherName), nullptr);
    EXPECT_TRUE(node(card(otherName))->state().checked);
    EXPECT_TRUE(card(otherName)->hasFocus());
    saveShot(page->styleSection(), QStringLiteral("card-focus-chosen"));
}

TEST_F(AppearanceAccessibilityTest, EverySizeAndStyleActsForAScreenReaderAsForAClick)
{
    open();
    const auto world = [&]() {
        // Every stored setting as key=value lines; a press must leave the same state as a click.
        const QJsonObject stored = AppSettings::load().encode();
        QStringList lines;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            lines.append(it.key() + QLatin1Char('=') + it.value().toVariant().toString());
        return lines.join(QLatin1Char('\n'));
    };
    for (const RecordingIndicatorSize size : allCases<RecordingIndicatorSize>()) {
        SCOPED_TRACE(rawValue(size).toStdString());
        segment(size)->click();
        drainEvents();
        int compared = 0;
        EXPECT_EQ(
            AccessibleTree::checkablesWhoseActionIsNotAClick(page.get(), world, &compared).join('\n').toStdString(),
            "");
        // The three sizes, and the cards of the size chosen.
        EXPECT_EQ(compared, 3 + int(page->cards().size()));
    }

    // A size chosen by a screen reader shows as a click's does.
    node(segment(RecordingIndicatorSize::small))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    drainEvents();
    EXPECT_EQ(AppSettings::load().recordingIndicatorSize(), RecordingIndicatorSize::small);
    EXPECT_TRUE(node(segment(RecordingIndicatorSize::small))->state().checked);
    saveShot(page.get(), QStringLiteral("appearance-small-by-screen-reader"));
}

} // namespace
