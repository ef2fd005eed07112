#include "SettingsPageFixture.h"
#include "pages/settings/SettingsTickSlider.h"
#include "support/AccessibleTree.h"

#include <QAccessibleValueInterface>
#include <QApplication>
#include <QDir>
#include <QTest>

namespace {

using SettingsAccessibilityTest = SettingsPageFixture;

// Saves what `widget` shows now, for review of the focus rings.
void saveShot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    drainEvents();
    widget->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-") + name + QStringLiteral(".png"));
}

TEST_F(SettingsAccessibilityTest, EveryControlHasANameAndTakesTheKeyboard)
{
    showPage();
    EXPECT_EQ(AccessibleTree::problems(page.get()), "");
}

TEST_F(SettingsAccessibilityTest, TheSlidersReadAsSlidersWithTheirValueAndMoveByKeysAndByScreenReader)
{
    // The volume row shows only with the sound effects on.
    AppSettings settings = AppSettings::load();
    settings.setSoundEffectsEnabled(true);
    settings.save();
    showPage();
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    auto *slider = find<SettingsTickSlider>(QStringLiteral("volumeSlider"));
    ASSERT_NE(slider, nullptr);
    QAccessibleInterface *node = AccessibleTree::of(slider);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Slider);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Volume"));
    EXPECT_TRUE(node->state().focusable);
    QAccessibleValueInterface *value = node->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_FLOAT_EQ(value->minimumValue().toFloat(), 0.1f);
    EXPECT_FLOAT_EQ(value->maximumValue().toFloat(), 1.0f);
    EXPECT_NEAR(value->minimumStepSize().toDouble(), 0.1, 1e-6);
    EXPECT_FLOAT_EQ(value->currentValue().toFloat(), AppSettings::load().soundEffectsVolume());
    EXPECT_EQ(
        node->text(QAccessible::Value), SettingsTickSlider::percentText(AppSettings::load().soundEffectsVolume()));

    // Each key moves the value a screen reader hears along with the stored one.
    slider->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return slider->hasFocus(); }));
    saveShot(slider->parentWidget(), QStringLiteral("slider-focus"));
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_FLOAT_EQ(value->currentValue().toFloat(), 1.0f);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("100%"));
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.9f);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("90%"));

    // A screen reader sets it, or steps it, as the user would.
    value->setCurrentValue(0.3f);
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.3f);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("30%"));
    QAccessibleActionInterface *actions = node->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.4f);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.2f);
}

} // namespace
