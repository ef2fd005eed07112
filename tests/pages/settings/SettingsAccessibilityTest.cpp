/*
 * Checks the Settings page through Qt's accessibility interfaces: every control must have a name
 * and take the keyboard, the tick sliders must report their role, range, step and value, and move
 * the same way by keys, by set values and by increase and decrease actions. Every checkbox must
 * change the same things whether it is clicked or toggled by an assistive action. Each test stores
 * settings before building the page when a row depends on them, and reads results back through
 * AppSettings::load() rather than from the widgets. The drag helper lets a screen reader's value
 * be compared with where a mouse drag to it lands.
 */
#include "SettingsPageFixture.h"
#include "pages/settings/SettingsTickSlider.h"
#include "support/AccessibleTree.h"

#include <QAccessibleValueInterface>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using SettingsAccessibilityTest = SettingsPageFixture;

// Saves what `widget` shows now, for review of the focus rings.
void saveShot(QWidget *widget, const QString &name)
{
    // mkpath creates nested folders and succeeds when they already exist, so every shot can be
    // saved without a setup step.
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    // Pending paint and layout events run first so the grab shows the state after the last input,
    // not before it.
    drainEvents();
    // The name gets an a11y- prefix, so "slider-focus" becomes a11y-slider-focus.png in the
    // screenshot folder.
    widget->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-") + name + QStringLiteral(".png"));
}

TEST_F(SettingsAccessibilityTest, EveryControlHasANameAndTakesTheKeyboard)
{
    showPage();
    // Only an empty string passes; any text returned is printed by the failure, naming what is
    // wrong.
    EXPECT_EQ(AccessibleTree::problems(page.get()), "");
}

TEST_F(SettingsAccessibilityTest, TheSlidersReadAsSlidersWithTheirValueAndMoveByKeysAndByScreenReader)
{
    // The volume row shows only with the sound effects on.
    AppSettings settings = AppSettings::load();
    settings.setSoundEffectsEnabled(true);
    // Saved before the page is built so the page reads sound effects as on.
    settings.save();
    showPage();
    page->activateWindow();
    // The window is made active so the slider can hold keyboard focus and the key clicks below act
    // on it.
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
    // Compared with a tolerance because 0.1f widened to double is 0.100000001490116, which an
    // exact double comparison would reject.
    EXPECT_NEAR(value->minimumStepSize().toDouble(), 0.1, 1e-6);
    // The start is whatever the fixture's defaults stored, not a fixed number.
    EXPECT_FLOAT_EQ(value->currentValue().toFloat(), AppSettings::load().soundEffectsVolume());
    EXPECT_EQ(
        node->text(QAccessible::Value), SettingsTickSlider::percentText(AppSettings::load().soundEffectsVolume()));

    // Each key moves the value a screen reader hears along with the stored one.
    slider->setFocus(Qt::TabFocusReason);
    // Focus arrives through events, so it is polled; without it the shot and key checks would test
    // an unfocused slider.
    ASSERT_TRUE(waitUntil([&]() { return slider->hasFocus(); }));
    // The parent is grabbed so the shot shows the slider within its row.
    saveShot(slider->parentWidget(), QStringLiteral("slider-focus"));
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_FLOAT_EQ(value->currentValue().toFloat(), 1.0f);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("100%"));
    // From 1.0 one tick down is 0.9; reading it from the stored settings shows each key press is
    // saved at once.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.9f);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("90%"));

    // A screen reader sets it, or steps it, as the user would.
    value->setCurrentValue(0.3f);
    // 0.3 lies on a mark, so it is stored unchanged and spoken as 30%.
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.3f);
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("30%"));
    QAccessibleActionInterface *actions = node->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    // One increase from 0.3 gives 0.4; the two decreases then give 0.3 and 0.2, one step of 0.1
    // each.
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.4f);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_FLOAT_EQ(AppSettings::load().soundEffectsVolume(), 0.2f);
}

// Drags `slider`'s thumb from its middle to `x` (beyond the strip when x is) and lets go.
void drag(QWidget *slider, double x)
{
    // The press lands at the middle, so the thumb is grabbed whatever the stored value is.
    const double y = slider->height() / 2.0;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, int(y)));
    // The move carries LeftButton in its held buttons so the slider treats it as a drag, and its x
    // is not clamped, so a drag past either end is possible.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    QTest::mouseRelease(
        slider, Qt::LeftButton, Qt::NoModifier, QPoint(qBound(0, qRound(x), slider->width() - 1), int(y)));
    // Queued changes and saves finish before the caller reads the stored value.
    drainEvents();
}

TEST_F(SettingsAccessibilityTest, EveryCheckBoxAppliesItsSettingHoweverItIsToggled)
{
    showPage();
    auto *troubleshooting = find<QWidget>(QStringLiteral("troubleshootingContent"));
    // What the page's boxes change: the stored settings, the dictionary's sync,
    // the login item and the troubleshooting block.
    const auto world = [&]() {
        // QJsonObject keeps its keys sorted, so two snapshots of the same state give identical
        // text.
        QJsonObject state = stored();
        state.insert(QStringLiteral("(sync)"), dictionary.iCloudSyncEnabled());
        state.insert(QStringLiteral("(login item)"), loginItem->status() == LoginItem::Status::enabled);
        state.insert(QStringLiteral("(troubleshooting shown)"), troubleshooting->isVisible());
        QStringList lines;
        for (auto it = state.begin(); it != state.end(); ++it)
            lines.append(it.key() + QLatin1Char('=')
                + QString::fromUtf8(
                    QJsonDocument(QJsonObject { { QStringLiteral("v"), it.value() } }).toJson(QJsonDocument::Compact)));
        return lines.join(QLatin1Char('\n'));
    };
    int compared = 0;
    EXPECT_EQ(
        AccessibleTree::checkablesWhoseActionIsNotAClick(page.get(), world, &compared).join('\n').toStdString(), "");
    // Troubleshooting, sound effects, auto-insert, notifications, auto-delete,
    // sync, open on launch, launch at login, preserve clipboard, keep audio.
    EXPECT_EQ(compared, 10);

    // The page's own updates of its boxes apply nothing.
    QAccessibleInterface *soundEffects = AccessibleTree::of(checkBox(QStringLiteral("soundEffectsToggle")));
    // The toggle goes through the screen reader path, not a click.
    soundEffects->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    drainEvents();
    const bool on = AppSettings::load().soundEffectsEnabled();
    // Whatever value the toggle stored, the box must show the same.
    EXPECT_EQ(soundEffects->state().checked, on);
    saveShot(page.get(), QStringLiteral("settings-sound-effects-toggled-by-screen-reader"));
    // Another copy changes two settings behind the page's back and saves, as another part of the
    // program would.
    AppSettings elsewhere = AppSettings::load();
    elsewhere.setSoundEffectsEnabled(!on);
    elsewhere.setKeepAudioFiles(!elsewhere.keepAudioFiles());
    elsewhere.save();
    // Counted from the "Settings saved" log lines, so a save caused by the page would raise it.
    const int savesBefore = saves();
    page->hide();
    page->show();
    drainEvents();
    // Shown again, the box shows the stored change, yet the save count stays put, so updating its
    // own boxes made the page save nothing.
    EXPECT_EQ(soundEffects->state().checked, !on);
    EXPECT_EQ(saves(), savesBefore);
}

TEST_F(SettingsAccessibilityTest, AScreenReadersValueLandsWhereADragToItWould)
{
    AppSettings settings = AppSettings::load();
    settings.setSoundEffectsEnabled(true);
    settings.setAudioDuckingMode(AudioDuckingMode::lower);
    settings.save();
    showPage();
    struct Slider
    {
        const char *name;
        // A member function pointer to each slider's stored reading lets one loop check both
        // sliders.
        float (AppSettings::*stored)() const;
    };
    const Slider sliders[] = {
        { "volumeSlider", &AppSettings::soundEffectsVolume },
        { "reduceToSlider", &AppSettings::duckingVolumeLevel },
    };
    // Between marks, beyond either end, on a mark.
    const float requests[] = { 0.33f, 5.0f, -2.0f, 0.55f, 0.96f, 0.1f, 0.7f };
    for (const Slider &each : sliders) {
        auto *slider = find<SettingsTickSlider>(QString::fromLatin1(each.name));
        ASSERT_NE(slider, nullptr);
        QAccessibleValueInterface *value = AccessibleTree::of(slider)->valueInterface();
        ASSERT_NE(value, nullptr);
        for (const float request : requests) {
            SCOPED_TRACE(std::string(each.name) + " " + std::to_string(request));
            // Maps the request onto the slider's range; for volume, 0.1 to 1.0, 0.55 gives 0.5,
            // 5.0 gives about 5.44 and -2.0 about -2.33, far past either end.
            const float fraction = (request - slider->lower()) / (slider->upper() - slider->lower());
            // The strip is taken as inset 5 pixels per side: width 200 and fraction 0.5 give x = 5
            // + 0.5 * 190 = 100.
            drag(slider, 5 + double(fraction) * (slider->width() - 10));
            // What the drag stored is the reference the screen reader's value must match.
            const float dragged = (AppSettings::load().*each.stored)();
            // Moving away first means setCurrentValue must change the stored value, not find it
            // already there.
            drag(slider, slider->width() / 2.0); // somewhere else first
            value->setCurrentValue(request);
            drainEvents();
            EXPECT_FLOAT_EQ((AppSettings::load().*each.stored)(), dragged);
            EXPECT_FLOAT_EQ(value->currentValue().toFloat(), dragged);
            // Out-of-range requests must clamp as a drag does, never land outside the range.
            EXPECT_GE(dragged, slider->lower());
            EXPECT_LE(dragged, slider->upper());
        }
        // What is not a number asks for nothing.
        const float before = (AppSettings::load().*each.stored)();
        value->setCurrentValue(std::numeric_limits<float>::quiet_NaN());
        value->setCurrentValue(QStringLiteral("loud"));
        // Queued work runs before the check, so a late save would show.
        drainEvents();
        EXPECT_FLOAT_EQ((AppSettings::load().*each.stored)(), before);
    }
}

} // namespace
