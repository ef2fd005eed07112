/*
 * Exercises the Settings page control by control through SettingsPageFixture's fakes: the stored
 * settings JSON with its save count, the audio sources and level meter, a scripted runner for the
 * audio reset, permissions, the workspace that opens links, the login item and the log. Most tests
 * call showPage(), act on child widgets found by object name, and read results back through
 * AppSettings::load(), stored() or saves(), so each test can prove that an action stored exactly
 * once or not at all. SettingsViewTest adds a click at a fraction of a slider's track and label
 * and visibility lookups that tolerate a missing widget. SettingsTickSlider is also tested on its
 * own for value mapping, percent text and thumb placement.
 */
#include "SettingsPageFixture.h"
#include "indicator/AudioLevelBarOnly.h"
#include "pages/settings/SettingsTickSlider.h"

#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace {

using Status = Permissions::MicrophoneStatus;

class SettingsViewTest : public SettingsPageFixture
{
protected:
    // The thumb centre travels from 5 px in from the left edge to 5 px in from the right edge, the
    // same mapping the valueAt test uses. For example, on a 310 px slider a fraction of 0.26
    // clicks at x = 5 + 0.26 * 300 = 83. drainEvents lets any queued store finish before the
    // caller checks it.
    void clickSlider(const QString &name, double fraction)
    {
        auto *slider = find<SettingsTickSlider>(name);
        ASSERT_NE(slider, nullptr);
        const double x = 5 + fraction * (slider->width() - 10);
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(qRound(x), slider->height() / 2));
        drainEvents();
    }
    // Returns an empty string for a missing label, so a wrong name fails the comparison instead of
    // crashing the test.
    QString text(const QString &labelName) const
    {
        const QLabel *label = find<QLabel>(labelName);
        return label ? label->text() : QString();
    }
    // isVisibleTo checks visibility relative to the page, so a hidden parent row counts as not
    // shown even when the widget's own flag is set.
    bool shown(const QString &name) const
    {
        const QWidget *widget = find<QWidget>(name);
        return widget && widget->isVisibleTo(page.get());
    }
};

TEST_F(SettingsViewTest, ShowsTheSectionsInOrderAndStoresNothingUntilTheUserChangesSomething)
{
    // Read before the page is shown, so any write made while loading or showing would count
    // against this figure.
    const int writesBefore = platform.defaults().writeCount();
    SettingsView &view = showPage();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(view.sectionTitles(),
        QStringList({ "Audio Input", "During Recording", "Sound Effects", "Transcription", "History", "Sync", "App",
            "Advanced", "Recordings", "Something not working?" }));
    // Every section header uses a 15 px DemiBold font.
    for (const QLabel *header : view.findChildren<QLabel *>(QStringLiteral("sectionHeader"))) {
        EXPECT_EQ(header->font().pixelSize(), 15);
        EXPECT_EQ(header->font().weight(), QFont::DemiBold);
    }
    // Defaults as stored: the two sliders read 50 % and 60 %.
    EXPECT_EQ(text("reduceToPercent"), QStringLiteral("50%"));
    EXPECT_EQ(text("volumePercent"), QStringLiteral("60%"));
    EXPECT_EQ(view.recordingsSize(), QStringLiteral("Zero KB"));

    // Hiding, showing again and destroying the page must still store nothing, both through saves()
    // and through the raw write count of the defaults.
    view.hide();
    view.show();
    page.reset();
    EXPECT_EQ(saves(), 0);
    EXPECT_EQ(platform.defaults().writeCount(), writesBefore);
}

TEST_F(SettingsViewTest, BeforeItIsShownThePageHoldsItsInitialFigures)
{
    // Built but never shown, so the recordings figures and microphone list still hold their
    // initial values and the picker has only "System Default".
    SettingsView &view = makePage();
    EXPECT_EQ(view.recordingsCount(), 0);
    EXPECT_EQ(view.recordingsSize(), QStringLiteral("—"));
    EXPECT_TRUE(view.availableMicrophones().isEmpty());
    EXPECT_EQ(picker("microphonePicker")->count(), 1);
    EXPECT_EQ(picker("microphonePicker")->itemText(0), QStringLiteral("System Default"));
}

TEST_F(SettingsViewTest, EveryControlStoresItsOwnFieldAndNothingElse)
{
    showPage();
    // Each case runs on the same page in order, so later cases build on earlier ones. "back to
    // lower" undoes "mute", and "auto delete on" restores the default 30 after "off" removed the
    // key. For reduce to, a click at 0.26 gives 0.1 + 0.26 * 0.6 = 0.256, which snaps to 0.3.
    struct Case
    {
        const char *what;
        std::function<void()> act;
        QString key;
        QJsonValue value; // undefined: the key is left out (none)
    };
    const QList<Case> cases {
        { "microphone", [&] { choose("microphonePicker", "alsa_input.usb-desk microphone"); }, "selectedMicrophoneID",
            "alsa_input.usb-desk" },
        { "ducking mode", [&] { choose("duckingPicker", "Mute completely"); }, "audioDuckingMode", "mute" },
        { "back to lower", [&] { choose("duckingPicker", "Lower volume"); }, "audioDuckingMode", "lower" },
        { "reduce to", [&] { clickSlider("reduceToSlider", 0.26); }, "duckingVolumeLevel", 0.3 },
        { "volume", [&] { clickSlider("volumeSlider", 1.0); }, "soundEffectsVolume", 1.0 },
        { "sound effects", [&] { checkBox("soundEffectsToggle")->click(); }, "soundEffectsEnabled", false },
        { "language", [&] { choose("languagePicker", "German"); }, "transcriptionLanguage", "de" },
        { "auto-detect", [&] { choose("languagePicker", "Auto-detect (recommended)"); }, "transcriptionLanguage", "" },
        { "auto insert", [&] { checkBox("autoInsertToggle")->click(); }, "autoInsertText", false },
        { "notifications", [&] { checkBox("showNotificationsToggle")->click(); }, "showNotifications", false },
        { "history size", [&] { typeInto("maxHistoryField", "250"); }, "maxHistoryItems", 250 },
        { "days", [&] { typeInto("deleteAfterField", "7"); }, "autoDeleteAfterDays", 7 },
        { "auto delete off", [&] { checkBox("autoDeleteToggle")->click(); }, "autoDeleteAfterDays",
            QJsonValue(QJsonValue::Undefined) },
        { "auto delete on", [&] { checkBox("autoDeleteToggle")->click(); }, "autoDeleteAfterDays", 30 },
        { "open on launch", [&] { checkBox("openOnLaunchToggle")->click(); }, "openOnLaunch", false },
        { "restoration delay", [&] { choose("restorationDelayPicker", "2.5s"); }, "clipboardRestorationDelayMs", 2500 },
        { "preserve clipboard", [&] { checkBox("preserveClipboardToggle")->click(); }, "preserveClipboard", false },
        { "keep audio", [&] { checkBox("keepAudioToggle")->click(); }, "keepAudioFiles", false },
        { "launch at login", [&] { checkBox("launchAtLoginToggle")->click(); }, "launchAtLogin", true },
        { "microphone back to default", [&] { choose("microphonePicker", "System Default"); }, "selectedMicrophoneID",
            QJsonValue(QJsonValue::Undefined) },
    };
    // Each action must change exactly its one key and add exactly one save; an undefined value
    // means that key must be missing after the action.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject before = stored();
        const int savesBefore = saves();
        c.act();
        const QJsonObject after = stored();
        EXPECT_EQ(changedKeys(before, after), QStringList { c.key });
        if (c.value.isUndefined())
            EXPECT_FALSE(after.contains(c.key));
        else
            EXPECT_EQ(after.value(c.key), c.value);
        EXPECT_EQ(saves(), savesBefore + 1);
    }
}

TEST_F(SettingsViewTest, AChangeKeepsWhatOthersStoredAfterThePageLoaded)
{
    showPage();
    // The first-run guide and the Hotkeys page store while the page stays open.
    AppSettings other = AppSettings::load();
    other.hasCompletedOnboarding = true;
    other.dictationHotkeys = { HotkeyBinding::withNewId(49, HotkeyBinding::controlMask) };
    other.setTranscriptionLanguage(QStringLiteral("fr"));
    other.save();
    const QJsonObject theirs = stored();

    // The page's write has to be merged into the latest stored JSON and not into the copy it
    // loaded, or the three outside changes would be lost.
    checkBox("autoInsertToggle")->click();
    const QJsonObject after = stored();
    EXPECT_EQ(changedKeys(theirs, after), QStringList { "autoInsertText" });
    EXPECT_TRUE(after.value("hasCompletedOnboarding").toBool());
    EXPECT_EQ(after.value("transcriptionLanguage"), QStringLiteral("fr"));
    // And the page now shows what is stored.
    EXPECT_EQ(picker("languagePicker")->currentText(), QStringLiteral("French"));

    // Shown anew after a store elsewhere, it shows that store.
    page->hide();
    // Stored while the page is hidden; showing the page again reloads it, so the sound effects
    // toggle is unchecked and its volume row hidden.
    AppSettings later = AppSettings::load();
    later.setSoundEffectsEnabled(false);
    later.save();
    page->show();
    drainEvents();
    EXPECT_FALSE(checkBox("soundEffectsToggle")->isChecked());
    EXPECT_FALSE(shown("volumeRow"));
}

TEST_F(SettingsViewTest, NumberFieldsKeepToTheirLimitsAndStoreOnlyCommittedValues)
{
    showPage();
    typeInto("maxHistoryField", "250");
    EXPECT_EQ(saves(), 1); // not 2, then 25, then 250
    EXPECT_EQ(AppSettings::load().maxHistoryItems(), 250);

    struct Case
    {
        const char *field;
        const char *typed;
        qint64 expected;
    };
    // The field refuses the keys that would leave its range: a minus sign, a
    // letter, a digit too many. What it cannot complete keeps the last value.
    const Case cases[] = {
        { "maxHistoryField", "0", 250 },
        { "maxHistoryField", "-5", 5 },
        { "maxHistoryField", "abc", 5 },
        { "maxHistoryField", "99999999", 9999 },
        { "maxHistoryField", "10000", 10000 },
        { "deleteAfterField", "0", 30 },
        { "deleteAfterField", "-1", 1 },
        { "deleteAfterField", "36500", 3650 },
        { "deleteAfterField", "", 3650 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        typeInto(c.field, c.typed);
        const AppSettings now = AppSettings::load();
        // A missing day count reads as -1, which can never match an expected value, so it fails
        // the check.
        EXPECT_EQ(
            QString(c.field) == "maxHistoryField" ? now.maxHistoryItems() : now.autoDeleteAfterDays().value_or(-1),
            c.expected);
        // The minimums hold after every single case, not only at the end.
        EXPECT_GE(now.maxHistoryItems(), SettingsView::minimumHistoryItems);
        EXPECT_GE(now.autoDeleteAfterDays().value_or(1), SettingsView::minimumDeleteAfterDays);
    }

    // A zero stored before the limits existed shows as 1, and committing that 1 stores it.
    AppSettings old = AppSettings::load();
    // Written straight into the store, below the field's range, to act as a value stored before
    // the limits existed.
    old.setMaxHistoryItems(0);
    old.save();
    page->hide();
    page->show();
    drainEvents();
    // The field shows the clamped 1 while the store still holds 0; typing 1 then commits it,
    // because the field's display alone is not treated as stored.
    EXPECT_EQ(find<QSpinBox>("maxHistoryField")->value(), 1);
    EXPECT_EQ(AppSettings::load().maxHistoryItems(), 0); // showing stores nothing
    typeInto("maxHistoryField", "1");
    EXPECT_EQ(AppSettings::load().maxHistoryItems(), 1);
}

TEST_F(SettingsViewTest, UnknownStoredChoicesShowAsSuchAndStayStored)
{
    // Every value here is outside what the pickers and slider offer: an unplugged device, an
    // unknown language code, a 1200 ms delay and a 0.9 level.
    AppSettings odd = AppSettings::load();
    odd.setSelectedMicrophoneID(QStringLiteral("alsa_input.unplugged"));
    odd.setTranscriptionLanguage(QStringLiteral("xx"));
    odd.setClipboardRestorationDelayMs(1200);
    odd.setDuckingVolumeLevel(0.9f);
    odd.save();
    const QJsonObject before = stored();
    // Cleared so that only the lines logged by this page are seen.
    log.clear();

    SettingsView &view = showPage();
    EXPECT_EQ(picker("microphonePicker")->currentText(), QStringLiteral("alsa_input.unplugged (not connected)"));
    EXPECT_EQ(picker("languagePicker")->currentText(), QStringLiteral("Unknown language (xx)"));
    EXPECT_EQ(picker("restorationDelayPicker")->currentText(), QStringLiteral("1200 ms"));
    EXPECT_EQ(text("reduceToPercent"), QStringLiteral("90%"));
    // The level bar still meters the stored choice.
    EXPECT_EQ(levels->startedDevices().back(), std::optional<QString>("alsa_input.unplugged"));

    // The list filled again (a device came) keeps the unknown choice and stores nothing.
    audio->setSources(audio->sources() << FakeAudioSystem::microphone(QStringLiteral("bluetooth.headset"), 7),
        QStringLiteral("alsa_input.pci-builtin"));
    // The rebuilt list now has three microphones, and the picker still shows the stored device
    // that is not connected.
    drainEvents();
    EXPECT_EQ(view.availableMicrophones().size(), 3);
    EXPECT_EQ(picker("microphonePicker")->currentText(), QStringLiteral("alsa_input.unplugged (not connected)"));
    // Picking the shown choice again is no change.
    choose("microphonePicker", "alsa_input.unplugged (not connected)");
    // Choosing the item already shown leaves the JSON unchanged and makes no save.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(saves(), 0);

    // The first press on the out-of-range slider brings it back into range.
    auto *slider = find<SettingsTickSlider>("reduceToSlider");
    // A value of 0.9 lies past the slider's 0.7 end, so the thumb sits beyond the end of its
    // track.
    EXPECT_GT(slider->thumbOffset(slider->width()), slider->width() - 10.0);
    // A press at the left end writes the lowest value, 0.1, which brings the slider back into
    // range.
    clickSlider("reduceToSlider", 0.0);
    EXPECT_FLOAT_EQ(AppSettings::load().duckingVolumeLevel(), 0.1f);
}

TEST_F(SettingsViewTest, TheMicrophoneListLeavesMonitorsOutAndLogsEachChoice)
{
    SettingsView &view = showPage();
    const QList<SettingsView::Microphone> expected {
        { "alsa_input.usb-desk", "alsa_input.usb-desk microphone" },
        { "alsa_input.pci-builtin", "alsa_input.pci-builtin microphone" },
    };
    // Only two input devices are listed, and the picker puts "System Default" before them.
    EXPECT_EQ(view.availableMicrophones(), expected);
    QStringList items;
    for (int i = 0; i < picker("microphonePicker")->count(); ++i)
        items << picker("microphonePicker")->itemText(i);
    EXPECT_EQ(items,
        QStringList({ "System Default", "alsa_input.usb-desk microphone", "alsa_input.pci-builtin microphone" }));
    EXPECT_TRUE(log.contains("🎤 Found 2 audio input devices (filtered aggregate devices)"));

    // The device with the server's index 0 is a valid choice.
    choose("microphonePicker", "alsa_input.usb-desk microphone");
    const QStringList lines = log.lines();
    // The three lines are checked as direct successors, so their order is part of the contract.
    const qsizetype first = lines.indexOf("🎤 [Settings] Microphone selected: alsa_input.usb-desk microphone");
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines.value(first + 1), "🎤 [Settings] Microphone UID: alsa_input.usb-desk");
    // Device index 0 is logged as validated, so a zero index is not treated as missing.
    EXPECT_EQ(lines.value(first + 2), "✅ [Settings] Mic validated - CoreAudio device ID: 0");
    EXPECT_EQ(AppSettings::load().selectedMicrophoneID(), std::optional<QString>("alsa_input.usb-desk"));
    // The level bar follows the choice.
    EXPECT_TRUE(
        waitUntil([&] { return levels->startedDevices().back() == std::optional<QString>("alsa_input.usb-desk"); }));

    // A device that went away since the list was read is still stored, with a warning.
    audio->removeSource(QStringLiteral("alsa_input.pci-builtin"));
    QComboBox *box = picker("microphonePicker");
    // Signals are blocked while the stale item is added, so adding it does not trigger a choice;
    // activated is then emitted by hand, as if the user had picked it.
    box->blockSignals(true);
    box->addItem(QStringLiteral("stale"), QStringLiteral("alsa_input.pci-builtin"));
    box->blockSignals(false);
    Q_EMIT box->activated(box->count() - 1);
    // The source was removed before the pick, so translating it fails with a warning, but the ID
    // is stored all the same.
    EXPECT_TRUE(log.contains("⚠️ [Settings] WARNING: Could not translate mic UID to CoreAudio device ID!"));
    EXPECT_EQ(AppSettings::load().selectedMicrophoneID(), std::optional<QString>("alsa_input.pci-builtin"));

    choose("microphonePicker", "System Default");
    EXPECT_TRUE(log.contains("🎤 [Settings] Microphone set to System Default"));
    // Choosing System Default removes the stored ID entirely.
    EXPECT_EQ(AppSettings::load().selectedMicrophoneID(), std::nullopt);
}

TEST_F(SettingsViewTest, OptionalRowsFollowTheirSwitchesAndKeepTheirValues)
{
    showPage();
    // The reduce-to row is shown only while ducking lowers the volume; it hides when ducking is
    // set to do nothing and comes back with its value of 50%.
    EXPECT_TRUE(shown("reduceToRow"));
    choose("duckingPicker", "Do nothing");
    EXPECT_FALSE(shown("reduceToRow"));
    choose("duckingPicker", "Lower volume");
    EXPECT_TRUE(shown("reduceToRow"));
    EXPECT_EQ(text("reduceToPercent"), QStringLiteral("50%"));

    checkBox("preserveClipboardToggle")->click();
    EXPECT_FALSE(shown("restorationDelayBlock"));
    checkBox("preserveClipboardToggle")->click();
    EXPECT_TRUE(shown("restorationDelayBlock"));
    EXPECT_EQ(picker("restorationDelayPicker")->currentText(), QStringLiteral("1.0s"));

    EXPECT_TRUE(shown("deleteAfterRow"));
    // The day count of 7 is stored; turning auto delete off removes it, and turning it back on
    // restores 30, not 7.
    typeInto("deleteAfterField", "7");
    checkBox("autoDeleteToggle")->click();
    EXPECT_FALSE(shown("deleteAfterRow"));
    checkBox("autoDeleteToggle")->click();
    EXPECT_EQ(find<QSpinBox>("deleteAfterField")->value(), 30); // the count was dropped
    EXPECT_EQ(saves(), 7); // one per change: two modes, two switches each way, one count
}

TEST_F(SettingsViewTest, SlidersFollowTheMouseAndTheKeys)
{
    showPage();
    auto *slider = find<SettingsTickSlider>("reduceToSlider");
    ASSERT_NE(slider, nullptr);
    const double w = slider->width();
    const int y = slider->height() / 2;
    auto move = [&](double x) {
        // A move event with the left button held, sent straight to the slider, acts as one step of
        // a drag.
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), slider->mapToGlobal(QPointF(x, y)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &event);
    };
    // A drag across the strip stores once per new snapped position.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(2, y));
    // Moves in 4 px steps from x = 2 to 20 px past the right edge; past the end the value stays at
    // 0.7.
    for (double x = 2; x <= w + 20; x += 4)
        move(x);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(qRound(w), y));
    EXPECT_FLOAT_EQ(AppSettings::load().duckingVolumeLevel(), 0.7f);
    EXPECT_EQ(saves(), 7); // the press writes 0.1, the drag 0.2 to 0.7
    EXPECT_EQ(text("reduceToPercent"), QStringLiteral("70%"));

    struct KeyCase
    {
        Qt::Key key;
        float expected;
    };
    // Left and Down step one tenth down, Right and Up step one tenth up, and Home and End jump to
    // 0.1 and 0.7. Steps past either end stay at the end, as the repeated Left at 0.1 and Right at
    // 0.7 show.
    const KeyCase keys[] = {
        { Qt::Key_Left, 0.6f },
        { Qt::Key_Down, 0.5f },
        { Qt::Key_Home, 0.1f },
        { Qt::Key_Left, 0.1f },
        { Qt::Key_Right, 0.2f },
        { Qt::Key_Up, 0.3f },
        { Qt::Key_End, 0.7f },
        { Qt::Key_Right, 0.7f },
    };
    slider->setFocus();
    for (const KeyCase &c : keys) {
        SCOPED_TRACE(c.key);
        QTest::keyClick(slider, c.key);
        EXPECT_FLOAT_EQ(AppSettings::load().duckingVolumeLevel(), c.expected);
    }
    EXPECT_EQ(text("reduceToPercent"), QStringLiteral("70%"));
}

TEST(SettingsTickSliderTest, ThePointerPositionMapsOntoSnappedTenths)
{
    struct Case
    {
        float lower, upper;
        int ticks;
        bool snap;
        double fraction; // of the thumb centre's travel; beyond [0, 1] is past an end
        float expected;
    };
    // The fraction maps to 0.1 + f * 0.6 on the first range: 0.26 gives 0.256, which snaps to 0.3;
    // 0.24 gives 0.244, which snaps to 0.2; values past either end clamp. On 0 to 1 with 5 ticks,
    // 0.25 snaps to 0.3 and 0.75 to 0.8, so snapping goes to tenths rather than to ticks; without
    // snapping, 0.25 stays 0.25.
    const Case cases[] = {
        { 0.1f, 0.7f, 7, true, 0.26, 0.3f },
        { 0.1f, 0.7f, 7, true, 0.24, 0.2f },
        { 0.1f, 0.7f, 7, true, -0.02, 0.1f },
        { 0.1f, 0.7f, 7, true, 1.5, 0.7f },
        { 0.1f, 0.7f, 7, true, 1.0 / 6.0, 0.2f },
        { 0.1f, 1.0f, 10, true, 1.0 / 9.0, 0.2f },
        { 0.1f, 1.0f, 10, true, 1.0, 1.0f },
        { 0.0f, 1.0f, 5, true, 0.25, 0.3f },
        { 0.0f, 1.0f, 5, true, 0.75, 0.8f },
        { 0.0f, 1.0f, 5, false, 0.25, 0.25f },
    };
    const double width = 310;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fraction);
        SettingsTickSlider slider(c.lower, c.upper, c.ticks, c.snap);
        const float written = slider.valueAt(5 + c.fraction * (width - 10), width);
        EXPECT_EQ(written, c.expected); // bit for bit: the float nearest the tenth
    }
}

TEST(SettingsTickSliderTest, PercentagesTruncateInSinglePrecision)
{
    // Truncated rather than rounded: 0.555 shows 55% and 0.299 shows 29%. Infinity and NaN both
    // show "—%".
    const std::pair<float, QString> cases[] = {
        { 0.5f, "50%" },
        { 0.7f, "70%" },
        { 1.0f, "100%" },
        { 0.555f, "55%" },
        { 0.299f, "29%" },
        { 0.9f, "90%" },
        { 0.1f, "10%" },
        { std::numeric_limits<float>::infinity(), "—%" },
        { std::numeric_limits<float>::quiet_NaN(), "—%" },
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(SettingsTickSlider::percentText(value), expected) << value;
}

TEST(SettingsTickSliderTest, TheThumbSitsByTheValueEvenOutsideTheRange)
{
    // With a width of 210 the track is 200 px: 0.1 sits at offset 0, 0.7 at 200, and 0.9 beyond
    // 200.
    SettingsTickSlider slider(0.1f, 0.7f, 7, true);
    slider.setValue(0.1f);
    EXPECT_DOUBLE_EQ(slider.thumbOffset(210), 0.0);
    slider.setValue(0.7f);
    EXPECT_NEAR(slider.thumbOffset(210), 200.0, 1e-4);
    slider.setValue(0.9f);
    EXPECT_GT(slider.thumbOffset(210), 200.0);
}

TEST_F(SettingsViewTest, TheResetReportsSuccessAndFailureAndRefusesASecondOneWhileRunning)
{
    SettingsView &view = showPage();
    auto *button = find<QPushButton>("resetAudioButton");
    // close() holds the next run so it stays in progress, and answer scripts exit status 0 with no
    // output for it.
    runner->close();
    runner->answer(0, {});

    // "Cancel" starts nothing.
    button->click();
    // Cancelling the confirmation dialog never calls the runner.
    answer("resetAudioDialog", "cancelButton");
    EXPECT_EQ(runner->calls(), 0);

    button->click();
    answer("resetAudioDialog", "resetButton");
    EXPECT_TRUE(view.isResettingAudio());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Resetting…"));
    EXPECT_FALSE(shown("resetAudioResult"));

    // A page made while it runs shows it running and cannot start another.
    {
        // A second page made in its own block reads the shared running state at construction, and
        // is destroyed when the block ends.
        SettingsView second(dictionary, recordingState);
        second.show();
        auto *secondButton = second.findChild<QPushButton *>("resetAudioButton");
        EXPECT_FALSE(secondButton->isEnabled());
        EXPECT_EQ(secondButton->text(), QStringLiteral("Resetting…"));
    }
    // Nor can anyone else.
    std::optional<QString> refused;
    // A direct call is refused through its error callback with the already-running message. Any
    // other exception leaves refused empty, so the wait below fails.
    AudioSystemReset::resetCoreAudio([&refused](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const AudioSystemReset::ResetError &failure) {
            refused = failure.localizedDescription();
        } catch (...) {
        }
    });
    EXPECT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_EQ(refused, AudioSystemReset::alreadyRunningMessage);
    EXPECT_TRUE(view.isResettingAudio());

    // Releasing the held run lets it finish: one call was made, the button is restored, and the
    // success line is shown.
    runner->open();
    EXPECT_TRUE(waitUntil([&] { return !view.isResettingAudio(); }));
    EXPECT_EQ(runner->calls(), 1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Reset Audio System"));
    EXPECT_EQ(text("resetAudioResult"), QStringLiteral("✓ Audio system reset. Try dictating again."));
    EXPECT_TRUE(shown("resetAudioResult"));

    // Status 1 with nothing printed; then a cancelled job, which is a failure here.
    const std::pair<QByteArray, QString> failures[] = {
        { "", "Couldn't reset: Reset failed (status 1)" },
        { "Job for pulseaudio.service canceled.\n", "Couldn't reset: Job for pulseaudio.service canceled." },
    };
    for (const auto &[output, line] : failures) {
        runner->answer(1, output);
        button->click();
        answer("resetAudioDialog", "resetButton");
        EXPECT_TRUE(waitUntil([&] { return !view.isResettingAudio(); }));
        EXPECT_EQ(view.resetAudioResult(), std::optional<QString>(line));
        EXPECT_EQ(text("resetAudioResult"), line);
    }
}

TEST_F(SettingsViewTest, AResetThatOutlivesThePageEndsQuietly)
{
    showPage();
    // The run is held so that it is still going when the page is destroyed.
    runner->close();
    find<QPushButton>("resetAudioButton")->click();
    answer("resetAudioDialog", "resetButton");
    EXPECT_TRUE(waitUntil([&] { return runner->calls() == 1; }));
    page.reset();
    runner->open();
    // The shared activity ends on its own once the runner is released, even though no page is
    // there to take the result.
    EXPECT_TRUE(waitUntil([] { return !AudioResetActivity::shared().isRunning(); }));
    drainEvents();
    // A page made afterwards may start a new one.
    showPage();
    EXPECT_TRUE(find<QPushButton>("resetAudioButton")->isEnabled());
}

TEST_F(SettingsViewTest, TheInformationPopoverFollowsThePointer)
{
    showPage();
    auto *icon = find<QLabel>("resetInfoIcon");
    QFrame *popover = nullptr;
    // The popover is its own top-level window, so it is found among the application's windows by
    // object name rather than under the page.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("resetInfoPopover"))
            popover = qobject_cast<QFrame *>(window);
    }
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->isVisible());
    // Entering the icon shows the popover at 300 px wide with the info text, and leaving the icon
    // hides it.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), icon->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(icon, &enter);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->width(), 300);
    const QLabel *textLabel = popover->findChild<QLabel *>();
    EXPECT_EQ(textLabel->text(), SettingsView::audioResetInfoText);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(icon, &leave);
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(SettingsViewTest, DeleteAllSparesARunningDictation)
{
    // Three recording files and one other file; only the three are counted, and together they come
    // to 4 KB.
    addRecordings({ "AUHAL-1765700000.0.wav", "Recording-1765700100.0.m4a", "Recording-1765700200.0.caf" });
    addRecordings({ "notes.txt" });
    SettingsView &view = showPage();
    EXPECT_EQ(view.recordingsCount(), 3);
    EXPECT_EQ(text("savedRecordingsValue"), QStringLiteral("3 files · 4 KB"));
    auto *button = find<QPushButton>("deleteAllRecordingsButton");
    EXPECT_TRUE(button->isEnabled());

    // Recording: the button is off and the dialog cannot open.
    recordingState.startRecording();
    // The button is disabled while recording and while transcribing, and a click makes no dialog.
    EXPECT_FALSE(button->isEnabled());
    button->click();
    drainEvents();
    EXPECT_EQ(page->findChild<QMessageBox *>("purgeDialog"), nullptr);
    recordingState.stopRecording();
    recordingState.startTranscribing();
    EXPECT_FALSE(button->isEnabled());
    recordingState.stopTranscribing();
    EXPECT_TRUE(button->isEnabled());

    // A dictation that starts while the dialog is open closes it and keeps every file.
    button->click();
    QMessageBox *box = dialog("purgeDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(),
        QStringLiteral("This permanently deletes all 3 saved recordings (4 KB) from this computer. Your transcription "
                       "text history is not affected."));
    // Starting a recording while the dialog is open closes it, and all four files stay.
    recordingState.startRecording();
    EXPECT_TRUE(waitUntil([&] { return page->findChild<QMessageBox *>("purgeDialog") == nullptr; }));
    EXPECT_EQ(recordingFiles().size(), 4);
    recordingState.stopRecording();

    button->click();
    answer("purgeDialog", "cancelButton");
    EXPECT_EQ(recordingFiles().size(), 4);

    // Between its recording and its upload a dictation shows no flag, and
    // still keeps its files; the button comes back once it has let go of them.
    button->click();
    ASSERT_NE(dialog("purgeDialog"), nullptr);
    // A fixture flag for a dictation between its recording and its upload: the delete is refused
    // and the button stays off until the flag clears, which the page notices without a click.
    dictationBetweenSteps = true;
    answer("purgeDialog", "deleteButton");
    EXPECT_EQ(recordingFiles().size(), 4);
    EXPECT_FALSE(button->isEnabled());
    dictationBetweenSteps = false;
    EXPECT_TRUE(waitUntil([&] { return button->isEnabled(); }));

    button->click();
    answer("purgeDialog", "deleteButton");
    // Only the file that is not a recording remains, and with nothing left to delete the button
    // turns off.
    EXPECT_EQ(recordingFiles(), QStringList { "notes.txt" });
    EXPECT_TRUE(log.contains("🗑️ [Settings] Purged 3 recordings"));
    EXPECT_EQ(text("savedRecordingsValue"), QStringLiteral("None"));
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(SettingsViewTest, TroubleshootingAnswersEachMicrophoneState)
{
    SettingsView &view = showPage();
    auto *toggle = find<QToolButton>("troubleshootingToggle");
    EXPECT_FALSE(shown("troubleshootingContent"));
    toggle->click();
    EXPECT_TRUE(shown("troubleshootingContent"));
    auto *microphone = find<QPushButton>("reRequestMicrophoneButton");

    struct Case
    {
        std::optional<Status> status;
        QString message;
        QStringList opened;
    };
    const Case cases[] = {
        { Status::authorized, "Microphone access is already granted. ✓", {} },
        { Status::authorized, "Microphone access is already granted. ✓", {} },
        { Status::denied, "Zembra cannot reach the sound server. Check that PulseAudio or PipeWire runs and that your microphone is listed among the input devices, then come back to Zembra.",
            { "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone" } },
        { Status::restricted, "Zembra cannot reach the sound server. Check that PulseAudio or PipeWire runs and that your microphone is listed among the input devices, then come back to Zembra.",
            { "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone" } },
        { static_cast<Status>(7), "Unknown microphone state. Check the sound server's input settings.", {} },
    };
    for (const Case &c : cases) {
        // Each case sets the status and clears the opened links first, so the check sees only what
        // this click opened.
        permissions->microphoneStatusOverride = c.status;
        workspace->openedURLs.clear();
        microphone->click();
        EXPECT_EQ(view.repairMessage(), std::optional<QString>(c.message));
        EXPECT_EQ(text("repairMessage"), c.message);
        EXPECT_EQ(workspace->openedURLs, c.opened);
    }

    // Not determined: the line changes only when the answer arrives.
    permissions->microphoneStatusOverride = Status::notDetermined;
    // Not determined: the click makes one pending request, and the line still shows the previous
    // case's text until an answer arrives.
    microphone->click();
    EXPECT_EQ(permissions->pendingMicrophoneRequests.size(), 1);
    EXPECT_EQ(text("repairMessage"), QStringLiteral("Unknown microphone state. Check the sound server's input settings."));
    permissions->answerMicrophoneRequest(false);
    EXPECT_TRUE(waitUntil([&] {
        return text("repairMessage") == "The sound server does not answer. Start PulseAudio or PipeWire, then try again.";
    }));
    microphone->click();
    permissions->answerMicrophoneRequest(true);
    EXPECT_TRUE(waitUntil([&] { return text("repairMessage") == "Microphone access granted."; }));

    // Typing support is the X server's XTEST extension: the button checks it
    // and says what is missing, and sends nobody to a panel that cannot add it.
    workspace->openedURLs.clear();
    auto *typing = find<QPushButton>("checkTypingSupportButton");
    EXPECT_EQ(typing->text(), QStringLiteral("Check Typing Support"));
    // The accessibility flag decides the typing check's answer, and neither answer opens a link.
    permissions->accessibility = false;
    typing->click();
    EXPECT_EQ(text("repairMessage"),
        "Zembra cannot type into other apps: this session has no X server with the XTEST extension, and no settings "
        "panel adds it. Log in to an X11 or XWayland session whose X server offers XTEST.");
    permissions->accessibility = true;
    typing->click();
    EXPECT_EQ(text("repairMessage"), "Zembra can type into other apps: the X server offers the XTEST extension. ✓");
    EXPECT_TRUE(workspace->openedURLs.isEmpty());

    // Collapsing hides the line without clearing it.
    toggle->click();
    EXPECT_FALSE(shown("repairMessage"));
    toggle->click();
    EXPECT_TRUE(shown("repairMessage"));

    // An answer that arrives after the page is gone changes nothing.
    microphone->click();
    // The page is destroyed before the pending request is answered; the test passes if the late
    // answer causes no failure.
    page.reset();
    permissions->answerMicrophoneRequest(true);
    drainEvents();
}

TEST_F(SettingsViewTest, WithoutASoundSettingsProgramTheButtonsSayWhatToOpenOrInstall)
{
    showPage();
    // With opensLinks off, opening a link fails, and the page shows the workspace's own advice
    // text under the button.
    workspace->opensLinks = false;
    auto *adjust = find<QPushButton>("adjustInputLink");
    EXPECT_EQ(adjust->text(), QStringLiteral("Adjust in Sound Settings"));
    EXPECT_FALSE(find<QLabel>("soundSettingsAdvice")->isVisible());
    adjust->click();
    // The link is still attempted once before the advice appears.
    EXPECT_EQ(workspace->openedURLs, QStringList { "x-apple.systempreferences:com.apple.preference.sound?input" });
    EXPECT_TRUE(shown("soundSettingsAdvice"));
    EXPECT_EQ(text("soundSettingsAdvice"), workspace->advice);

    // The microphone's repair opens the same programs, and says the same when there are none.
    find<QToolButton>("troubleshootingToggle")->click();
    permissions->microphoneStatusOverride = Status::denied;
    find<QPushButton>("reRequestMicrophoneButton")->click();
    // The repair message ends with the same advice, after a single space.
    EXPECT_EQ(text("repairMessage"),
        QStringLiteral("Zembra cannot reach the sound server. Check that PulseAudio or PipeWire runs and that your "
                       "microphone is listed among the input devices, then come back to Zembra. ")
            + workspace->advice);

    // Once a program is there, the advice goes.
    workspace->opensLinks = true;
    // Once links open, the next click hides the advice.
    adjust->click();
    EXPECT_FALSE(shown("soundSettingsAdvice"));
}

TEST_F(SettingsViewTest, TheSyncSwitchAsksHowToTreatLocalEntries)
{
    showPage();
    auto *toggle = checkBox("syncToggle");
    EXPECT_FALSE(toggle->isChecked());
    // Empty dictionary: on at once, no dialog.
    toggle->click();
    EXPECT_TRUE(dictionary.iCloudSyncEnabled());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(page->findChild<QMessageBox *>("syncModeDialog"), nullptr);
    toggle->click();
    EXPECT_FALSE(dictionary.iCloudSyncEnabled());
    EXPECT_FALSE(toggle->isChecked());

    for (const char *word : { "Zembra", "Elbrusk" }) {
        DictionaryEntry entry;
        entry.expansion = QString::fromLatin1(word);
        ASSERT_EQ(dictionary.addEntry(entry).kind(), DictionaryService::AddEntryResult::Kind::success);
    }
    // With two entries the toggle asks first and stays unchecked while asking; cancelling leaves
    // sync off, and choosing discard turns it on.
    toggle->click();
    QMessageBox *box = dialog("syncModeDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().startsWith("You have 2 entries on this device.\n\nMerge: "));
    EXPECT_FALSE(toggle->isChecked());
    answer("syncModeDialog", "cancelButton");
    EXPECT_FALSE(dictionary.iCloudSyncEnabled());
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    answer("syncModeDialog", "discardLocalButton");
    EXPECT_TRUE(dictionary.iCloudSyncEnabled());
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(SettingsViewTest, LaunchAtLoginShowsTheOutcomeAndStoresItAtOnce)
{
    showPage();
    auto *toggle = checkBox("launchAtLoginToggle");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(loginItem->status() == LoginItem::Status::enabled);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(AppSettings::load().launchAtLogin());
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(AppSettings::load().launchAtLogin());

    // A config folder that is a file: the desktop refuses, the box shows the refusal.
    QDir(loginFolder).removeRecursively();
    QFile blocker(loginFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QJsonObject before = stored();
    toggle->click();
    // After the refusal the box stays unchecked, the stored settings are unchanged, and a failure
    // line with the expected prefix is logged.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(stored(), before);
    bool logged = false;
    for (const QString &line : log.lines())
        logged = logged || line.startsWith("🔴 Failed to toggle launch at login: ");
    EXPECT_TRUE(logged);
    QFile::remove(loginFolder);
}

} // namespace
