/*
 * Checks the recording indicator views against the fixture's shared recording state and level
 * monitor. It covers the elapsed-time text, which row and accent colour each style shows as
 * recording, armed cancel and transcribing follow one another, the hover-driven finish and cancel
 * buttons, the level histories behind the bar styles, and the error card's layout. Views follow
 * state changes made after they are built, so a typical test builds a view, drives the state, then
 * reads the view's accessors. AnimationClock::freezeAt pins the time used for fades. The PaintKit,
 * IndicatorPieces, Curves and AnimatedBarHeights helpers are also checked on their own with fixed
 * inputs.
 */
#include "IndicatorFixture.h"
#include "indicator/AnimatedBarHeights.h"
#include "indicator/CompactIndicatorView.h"
#include "indicator/IndicatorPieces.h"
#include "indicator/LargeModalMinimal.h"
#include "indicator/LargeModalSpectrum.h"
#include "indicator/MicErrorModal.h"
#include "indicator/UnifiedRecordingModal.h"
#include "ui/Theme.h"
#include "core/AppSettings.h"

#include <QFontMetricsF>
#include <QTest>

namespace {

using Row = LargeIndicatorView::Row;

// Adds one helper that starts a recording and moves the fake clock past a given length.
class IndicatorViewsTest : public IndicatorFixture
{
protected:
    void recordFor(double seconds)
    {
        // The clock test below calls this with growing lengths and expects each exact text, not a
        // running sum, so each startRecording must restart the count.
        state.startRecording();
        // The extra millisecond keeps the elapsed time from falling a hair short of `seconds`, so
        // a whole value such as 60 still truncates to 1:00 rather than 0:59.
        platform.clock().advanceBySeconds(seconds + 0.001);
    }
};

// The style lists every loop below walks through, built once for the whole file.
const QList<LargeIndicatorStyle> largeStyles = allCases<LargeIndicatorStyle>();
const QList<SmallIndicatorStyle> compactStyles = allCases<SmallIndicatorStyle>();

} // namespace

// Minutes never wrap into hours (3600 s gives 60:00, 3725 s gives 62:05), and seconds are
// truncated, not rounded: 59.99 gives 0:59 and 125.7 s is 2 min 5.7 s, so 2:05.
TEST(ElapsedTimeText, WholeMinutesAndTruncatedSeconds)
{
    const std::pair<double, const char *> cases[] = {
        { 0, "0:00" },
        { 59.99, "0:59" },
        { 59.9, "0:59" },
        { 60, "1:00" },
        { 61.5, "1:01" },
        { 65.9, "1:05" },
        { 125.7, "2:05" },
        { 600, "10:00" },
        { 3600, "60:00" },
        { 3725, "62:05" },
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(PaintKit::elapsedTimeText(seconds), QString::fromLatin1(text)) << seconds;
}

// Every large and compact view is built once and then follows the shared clock; only the
// waveform-dot and radar compact views have no timer and must show an empty string.
TEST_F(IndicatorViewsTest, EveryStyleWithATimerShowsTheRecordingClock)
{
    const std::pair<double, const char *> cases[]
        = { { 0, "0:00" }, { 59.9, "0:59" }, { 65.9, "1:05" }, { 3725, "62:05" } };
    // Held through the IndicatorView base so large and compact views share one loop; dynamic_cast
    // below picks out the two timerless types.
    std::vector<std::unique_ptr<IndicatorView>> views;
    for (auto style : largeStyles)
        views.push_back(makeLarge(style));
    for (auto style : compactStyles)
        views.push_back(makeCompact(style));
    for (const auto &[seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        // At zero the recording is only started, with no advance, so the first case reads exactly
        // 0:00.
        if (seconds == 0)
            state.startRecording();
        else
            recordFor(seconds);
        for (std::size_t i = 0; i < views.size(); ++i) {
            const bool hasTimer = !dynamic_cast<UnifiedIndicatorWaveformDot *>(views[i].get())
                && !dynamic_cast<UnifiedIndicatorRadar *>(views[i].get());
            // The index in the message tells which view failed, since all styles share one vector.
            EXPECT_EQ(views[i]->displayedTimerText(), hasTimer ? QString::fromLatin1(text) : QString()) << i;
        }
    }
}

TEST_F(IndicatorViewsTest, OriginalShowsTheCancelHintInOrangeEvenWhileTranscribing)
{
    // The state is set before the view is built, so the view must take up transcription and the
    // armed cancel at construction, not only from later changes.
    state.startTranscribing();
    state.handleEscapePress();
    auto view = makeLarge(LargeIndicatorStyle::original);
    appear(view);
    EXPECT_TRUE(view->stickyTranscribing());
    EXPECT_EQ(view->visibleRow(), Row::cancelHint);
    EXPECT_EQ(view->accentColour(), Theme::Colors::orange());
    EXPECT_EQ(view->cancelHintText(), QStringLiteral("Press ESC again\nto cancel"));

    // The hint's icon is drawn orange in the card.
    const QImage image = view->grab().toImage();
    // Counts pixels exactly equal to the theme orange in the grabbed image; more than 50 shows the
    // hint's icon was really painted, not just the accent value reported.
    int orangePixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == Theme::Colors::orange())
                ++orangePixels;
    EXPECT_GT(orangePixels, 50);

    state.resetEscapeState();
    // Clearing the escape while still transcribing must go back to the blue transcribing row.
    EXPECT_EQ(view->visibleRow(), Row::transcribing) << "the transcribing row returns, not the recording row";
    EXPECT_EQ(view->accentColour(), Theme::Colors::blue());
}

TEST_F(IndicatorViewsTest, TheCancelHintNamesTheBindingOfTheMomentAndKeyWithoutOne)
{
    // Let the one-time migrations run first, so an emptied list stays empty.
    AppSettings::defaults().save();
    AppSettings settings = AppSettings::load();
    // With no cancel binding at all, the hint falls back to the word "key".
    settings.cancelRecordingHotkeys.clear();
    settings.save();
    state.handleEscapePress();
    auto before = makeLarge(LargeIndicatorStyle::original);
    EXPECT_EQ(before->cancelHintText(), QStringLiteral("Press key again\nto cancel"));

    // The expected text is built with hotkeyDisplayString, so the test does not fix how a key and
    // its modifiers are spelled.
    settings.cancelRecordingHotkeys = { HotkeyBinding::withNewId(53, HotkeyBinding::shiftMask) };
    settings.save();
    auto after = makeLarge(LargeIndicatorStyle::spectrum);
    const QString expected = QStringLiteral("Press ") + hotkeyDisplayString(53, HotkeyBinding::shiftMask)
        + QStringLiteral(" again\nto cancel");
    EXPECT_EQ(after->cancelHintText(), expected) << "a new show reads the changed binding";
    // The first view was built before the save, so its hint text is read once at build time and
    // not on each call.
    EXPECT_EQ(before->cancelHintText(), QStringLiteral("Press key again\nto cancel")) << "a shown view keeps its text";
}

TEST_F(IndicatorViewsTest, LargeStylesLatchTheTranscribingLook)
{
    // For each large style: recording in red, armed cancel in orange, then the transcribing look,
    // which must stay after transcription stops.
    for (auto style : largeStyles) {
        SCOPED_TRACE(rawValue(style).toStdString());
        // Both flags are reset per style so each new view starts in the plain recording look.
        state.stopTranscribing();
        state.startRecording();
        auto view = makeLarge(style);
        appear(view);
        EXPECT_EQ(view->visibleRow(), Row::recording);
        EXPECT_EQ(view->accentColour(), Theme::Colors::red());

        state.handleEscapePress();
        EXPECT_EQ(view->visibleRow(), Row::cancelHint);
        EXPECT_EQ(view->accentColour(), Theme::Colors::orange());
        state.resetEscapeState();

        state.stopRecording();
        state.startTranscribing();
        // Transcription is started and stopped at once; the view must have latched the look when
        // the change arrived.
        state.stopTranscribing();
        EXPECT_TRUE(view->stickyTranscribing()) << "true then false keeps the transcribing look";
        EXPECT_EQ(view->visibleRow(), Row::transcribing);

        state.handleEscapePress();
        // Armed during transcription: the ring turns orange in every large style;
        // only the original swaps its row for the hint.
        EXPECT_EQ(view->accentColour(), Theme::Colors::orange());
        EXPECT_EQ(view->visibleRow(), style == LargeIndicatorStyle::original ? Row::cancelHint : Row::transcribing);
        state.resetEscapeState();
    }
}

TEST_F(IndicatorViewsTest, SideButtonsFollowThePointerAndRunTheirCallbackOnce)
{
    for (auto style : largeStyles) {
        SCOPED_TRACE(rawValue(style).toStdString());
        // The counters live in the fixture and the loop reuses one fixture, so they are reset for
        // each style.
        finishCalls = cancelCalls = 0;
        state.stopTranscribing();
        auto view = makeLarge(style);
        appear(view);
        EXPECT_FALSE(view->sideButtonsVisible());

        // Hovering anywhere over the view brings the side buttons in.
        const QPoint centre = view->rect().center();
        QTest::mouseMove(view.get(), centre);
        EXPECT_TRUE(view->isHovered());
        ASSERT_TRUE(view->sideButtonsVisible());

        // The probe point is pulled 20 px in from the button's right edge, the side the card
        // overlaps, and 2 px from the others, so it lands on the visible part of the button.
        const QPoint finish = view->finishButtonRect().adjusted(2, 2, -20, -2).center().toPoint();
        QTest::mouseMove(view.get(), finish);
        EXPECT_TRUE(view->isFinishHovered());
        EXPECT_FALSE(view->isCancelHovered());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, finish);
        EXPECT_EQ(finishCalls, 1);
        EXPECT_EQ(cancelCalls, 0);

        // The card lies in front of the button's inner edge: a click there is on the card.
        const QRect card = view->cardRect().toAlignedRect();
        // 2 px inside the card's left edge, which the assertion confirms is still inside the
        // finish button's rect; the card wins there, so neither hover nor click reaches the
        // button.
        const QPoint underCard(card.left() + 2, card.center().y());
        ASSERT_TRUE(view->finishButtonRect().contains(underCard));
        QTest::mouseMove(view.get(), underCard);
        EXPECT_FALSE(view->isFinishHovered());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, underCard);
        EXPECT_EQ(finishCalls, 1);

        // The mirror of the finish probe: 20 px in from the left edge, where the card overlaps the
        // cancel button.
        const QPoint cancel = view->cancelButtonRect().adjusted(20, 2, -2, -2).center().toPoint();
        QTest::mouseMove(view.get(), cancel);
        EXPECT_FALSE(view->isFinishHovered());
        EXPECT_TRUE(view->isCancelHovered());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, cancel);
        EXPECT_EQ(finishCalls, 1);
        EXPECT_EQ(cancelCalls, 1);

        // Once transcription is seen the buttons go and clicks there do nothing.
        state.startTranscribing();
        EXPECT_TRUE(view->isHovered());
        EXPECT_FALSE(view->sideButtonsVisible());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, finish);
        EXPECT_EQ(finishCalls, 1);
    }
    EXPECT_EQ(IndicatorPieces::finishButtonTooltip(), QStringLiteral("Finish recording"));
    EXPECT_EQ(IndicatorPieces::cancelButtonTooltip(), QStringLiteral("Cancel recording"));
}

TEST_F(IndicatorViewsTest, SideButtonsLeaveWithTheTranscribingSwitch)
{
    for (auto style : largeStyles) {
        SCOPED_TRACE(rawValue(style).toStdString());
        state.stopTranscribing();
        // The clock is frozen before the view is built and hovered, so the fade-in starts at 0 and
        // has finished by 1.0.
        AnimationClock::freezeAt(0.0);
        auto view = makeLarge(style);
        appear(view);
        QTest::mouseMove(view.get(), view->rect().center());
        AnimationClock::freezeAt(1.0);
        EXPECT_NEAR(view->sideButtonsOpacity(), 1.0, 1e-3);

        // Transcription starts under the pointer: the row fades out over 0.4 s, not at once.
        state.startTranscribing();
        EXPECT_NEAR(view->sideButtonsOpacity(), 1.0, 1e-3);
        AnimationClock::freezeAt(1.2);
        EXPECT_NEAR(view->sideButtonsOpacity(), 0.5, 1e-3) << "half way through the ease-in-out";
        AnimationClock::freezeAt(1.4);
        EXPECT_EQ(view->sideButtonsOpacity(), 0.0);

        // Hovering again during transcription shows nothing.
        QTest::mouseMove(view.get(), QPoint(0, 0));
        QTest::mouseMove(view.get(), view->rect().center());
        AnimationClock::freezeAt(2.0);
        EXPECT_EQ(view->sideButtonsOpacity(), 0.0);
    }
}

TEST(CancelHint, WrapsALongKeyNameIntoTwoLinesThatFit)
{
    const QFont font = Theme::Typography::systemFont(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    // The text's own newline splits it, and at 200 px both lines fit unchanged.
    EXPECT_EQ(IndicatorPieces::cancelHintLines(QStringLiteral("Press ESC again\nto cancel"), font, 200),
        (QStringList { QStringLiteral("Press ESC again"), QStringLiteral("to cancel") }));

    // All four modifier masks give the longest key name to wrap.
    const QString longHint = IndicatorPieces::recordingCancelHintText(hotkeyDisplayString(53,
        HotkeyBinding::controlMask | HotkeyBinding::optionMask | HotkeyBinding::shiftMask
            | HotkeyBinding::commandMask));
    // 136: the text's room in the spectrum card; 60: far too little for the words.
    for (double width : { 136.0, 60.0 }) {
        SCOPED_TRACE(width);
        // At either width the text must come out as exactly two lines, each no wider than the
        // width; the second keeps its end or is cut with U+2026.
        const QStringList lines = IndicatorPieces::cancelHintLines(longHint, font, width);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Press")));
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("cancel")) || lines[1].endsWith(QChar(0x2026)))
            << "the rest is shown or visibly cut: " << lines[1].toStdString();
    }
}

// The amount is added to each channel on the 0 to 1 scale, clamped at 1, with alpha kept: 30/255 +
// 0.05 ≈ 0.168; red 250/255 + 0.05 exceeds 1, giving 255; green 0 + 0.05 gives 12.75, which
// becomes 13.
TEST(PaintKitColours, BrightnessAddsToEachPartAndKeepsAlpha)
{
    const QColor dark = PaintKit::brightened(QColor(30, 30, 30, 200), 0.05);
    EXPECT_NEAR(dark.redF(), 30 / 255.0 + 0.05, 1e-3);
    EXPECT_NEAR(dark.blueF(), 30 / 255.0 + 0.05, 1e-3);
    EXPECT_EQ(dark.alpha(), 200);
    const QColor red = PaintKit::brightened(QColor(250, 0, 0), 0.05);
    EXPECT_EQ(red.red(), 255) << "clamped at full";
    EXPECT_EQ(red.green(), 13);
}

// Each curve is a cubic Bézier timing curve; ease-in and ease-out mirror each other, so easeIn(t)
// + easeOut(1 − t) = 1 (0.093465 + 0.906535), and ease-in-out maps 0.5 to 0.5.
TEST(Curves, NamedTimingCurvesFollowTheirControlPoints)
{
    // Ease-in (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1), ease-in-out (0.42, 0, 0.58, 1).
    const struct
    {
        double t, easeIn, easeOut, easeInOut;
    } cases[] = {
        { 0.0, 0.0, 0.0, 0.0 },
        { 0.1, 0.017027, 0.160572, 0.019722 },
        { 0.25, 0.093465, 0.378138, 0.129162 },
        { 0.5, 0.315357, 0.684643, 0.5 },
        { 0.75, 0.621862, 0.906535, 0.870838 },
        { 1.0, 1.0, 1.0, 1.0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(Curves::easeIn(c.t), c.easeIn, 1e-5);
        EXPECT_NEAR(Curves::easeOut(c.t), c.easeOut, 1e-5);
        EXPECT_NEAR(Curves::easeInOut(c.t), c.easeInOut, 1e-5);
    }
    // Inputs outside 0 to 1 are clamped to the curve's ends.
    EXPECT_EQ(Curves::easeOut(-1.0), 0.0);
    EXPECT_EQ(Curves::easeOut(2.0), 1.0);
}

TEST_F(IndicatorViewsTest, AViewBuiltDuringTranscriptionStartsInTheTranscribingLook)
{
    // Set before any view exists: both large and compact views must start transcribing, and
    // compact ones also run the glow.
    state.startTranscribing();
    for (auto style : largeStyles) {
        auto view = makeLarge(style);
        appear(view);
        EXPECT_EQ(view->visibleRow(), Row::transcribing);
        EXPECT_EQ(view->accentColour(), Theme::Colors::blue());
    }
    for (auto style : compactStyles) {
        auto view = makeCompact(style);
        appear(view);
        EXPECT_TRUE(view->stickyTranscribing());
        EXPECT_TRUE(view->glowPulse()) << "the glow runs as well";
        EXPECT_EQ(view->compactStateColour(), Theme::Colors::blue());
    }
}

// Compact colours rank transcribing blue above armed orange above red; the escape is still armed
// when transcription starts here.
TEST_F(IndicatorViewsTest, CompactColoursPutTranscribingBeforeTheArmedCancel)
{
    for (auto style : compactStyles) {
        SCOPED_TRACE(rawValue(style).toStdString());
        // Both flags are reset so each new view starts red.
        state.stopTranscribing();
        state.resetEscapeState();
        auto view = makeCompact(style);
        appear(view);
        EXPECT_EQ(view->compactStateColour(), Theme::Colors::red());
        EXPECT_EQ(view->recordingMarkColour(), Theme::Colors::red());
        state.handleEscapePress();
        EXPECT_EQ(view->compactStateColour(), Theme::Colors::orange());
        EXPECT_EQ(view->recordingMarkColour(), Theme::Colors::orange());
        state.startTranscribing();
        EXPECT_EQ(view->compactStateColour(), Theme::Colors::blue()) << "blue also while the cancel is armed";
        state.stopTranscribing();
        EXPECT_EQ(view->compactStateColour(), Theme::Colors::blue()) << "the look stays once seen";
    }
}

// Red and orange borders are drawn at full strength; blue is drawn at half opacity.
TEST_F(IndicatorViewsTest, BadgeBorderIsFullRedOrOrangeAndHalfBlueWhileTranscribing)
{
    auto view = makeCompact(SmallIndicatorStyle::d);
    auto *badge = static_cast<UnifiedIndicatorMicBadge *>(appear(view));
    EXPECT_EQ(badge->borderColour(), Theme::Colors::red());
    state.handleEscapePress();
    EXPECT_EQ(badge->borderColour(), Theme::Colors::orange());
    state.startTranscribing();
    EXPECT_EQ(badge->borderColour(), PaintKit::withOpacity(Theme::Colors::blue(), 0.5));
}

// The dot keeps the last five levels and the bar the last eight, padded with zeros until filled; a
// sixth level drops 0.1 from the dot, while the bar still has two zeros in front.
TEST_F(IndicatorViewsTest, DotAndBarScrollTheLevelHistory)
{
    auto dotView = makeCompact(SmallIndicatorStyle::b);
    auto barView = makeCompact(SmallIndicatorStyle::c);
    auto *dot = static_cast<UnifiedIndicatorWaveformDot *>(appear(dotView));
    auto *bar = static_cast<UnifiedIndicatorWaveformBar *>(appear(barView));
    // Before any level arrives, every bar sits at its rest height of 2.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dot->barHeight(i), 2.0) << "a level that never changes leaves the bars at rest";
    for (double level : { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6 })
        monitor.setLevel(level);
    EXPECT_EQ(dot->levelHistory(), (std::vector<double> { 0.2, 0.3, 0.4, 0.5, 0.6 }));
    EXPECT_EQ(bar->levelHistory(), (std::vector<double> { 0, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6 }));
    // Heights are 2 + 22·level for the dot and 2 + 20·level for the bar: 0.6 gives 15.2 and 14.
    EXPECT_DOUBLE_EQ(dot->barHeight(4), 2 + 22 * 0.6);
    EXPECT_DOUBLE_EQ(bar->barHeight(7), 2 + 20 * 0.6);
    monitor.setLevel(0.6);
    EXPECT_EQ(dot->levelHistory(), (std::vector<double> { 0.2, 0.3, 0.4, 0.5, 0.6 })) << "the same value is no change";
}

// The spinner replaces the content during transcription but must not resize the capsule or the
// card.
TEST_F(IndicatorViewsTest, PillAndBarKeepTheirSizeWhenTheSpinnerReplacesTheContent)
{
    auto pillView = makeCompact(SmallIndicatorStyle::a);
    auto barView = makeCompact(SmallIndicatorStyle::c);
    auto *pill = static_cast<UnifiedIndicatorPill *>(appear(pillView));
    auto *bar = static_cast<UnifiedIndicatorWaveformBar *>(appear(barView));
    const QRectF pillBefore = pill->capsuleRect();
    const QRectF barBefore = bar->cardRect();
    state.startTranscribing();
    EXPECT_EQ(pill->capsuleRect(), pillBefore);
    EXPECT_EQ(bar->cardRect(), barBefore);
}

// Bars rest at 3; a level of 0.5 spreads to per-bar levels between 0.3 and 0.7, and each height is
// 3 + 25·level·weight, with weight 0.5 at the outer bars 0 and 33 and about 0.985 at the centre
// bars 16 and 17.
TEST_F(IndicatorViewsTest, SpectrumSpreadsTheLevelWithCentreWeighting)
{
    auto view = makeLarge(LargeIndicatorStyle::spectrum);
    auto *spectrum = static_cast<LargeModalSpectrum *>(appear(view));
    for (int i = 0; i < LargeModalSpectrum::barCount; ++i)
        EXPECT_EQ(spectrum->barHeight(i), 3.0);
    monitor.setLevel(0.5);
    for (int i = 0; i < LargeModalSpectrum::barCount; ++i) {
        const double value = spectrum->barLevels()[static_cast<std::size_t>(i)];
        EXPECT_GE(value, 0.3 - 1e-9);
        EXPECT_LE(value, 0.7 + 1e-9);
    }
    // The centre weight is 0.985 to three places.
    EXPECT_NEAR(spectrum->barHeight(16), 3 + 25 * spectrum->barLevels()[16] * 0.985, 25 * 0.7 * 0.0005);
    EXPECT_NEAR(spectrum->barHeight(17), 3 + 25 * spectrum->barLevels()[17] * 0.985, 25 * 0.7 * 0.0005);
    EXPECT_NEAR(spectrum->barHeight(0), 3 + 25 * spectrum->barLevels()[0] * 0.5, 1e-9);
    EXPECT_NEAR(spectrum->barHeight(33), 3 + 25 * spectrum->barLevels()[33] * 0.5, 1e-9);
}

// The app name is passed but must not be kept.
TEST_F(IndicatorViewsTest, MinimalScrollsScaledLevelsAndNeverShowsTheName)
{
    auto view = makeLarge(LargeIndicatorStyle::minimal, QStringLiteral("Terminal"));
    auto *minimal = static_cast<LargeModalMinimal *>(appear(view));
    EXPECT_FALSE(minimal->targetAppName().has_value());
    // Ten levels fill only the last ten of 28 slots, so bars 0 to 17 stay at rest.
    for (int i = 0; i < 10; ++i)
        monitor.setLevel(0.1 * (i + 1));
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(minimal->barHeight(i), 3.0) << i;
    monitor.setLevel(0.5);
    // History stores each level times 0.8: after an eleventh level the tenth, 1.0, sits at index
    // 26 as 0.8.
    EXPECT_DOUBLE_EQ(minimal->barHeight(27), 13.0);
    EXPECT_DOUBLE_EQ(minimal->levelHistory()[26], 1.0 * 0.8);
}

TEST_F(IndicatorViewsTest, ErrorCardShowsTheMessageOnOneLine)
{
    // The message is set before the card is built, so the card reads it at construction.
    state.showError(QStringLiteral("No audio input, check mic settings!"));
    MicErrorModal card(state);
    card.resize(360, 120);
    card.show();
    EXPECT_EQ(card.cardRect().size(), QSizeF(320, 68));
    EXPECT_EQ(card.cardRect().top(), 26.0) << "centred: 20 of margin plus 6 of panel above the card";
    EXPECT_EQ(card.displayedMessage(), QStringLiteral("No audio input, check mic settings!"));
    // The icon and the texts are one group centred in the card, not pinned to its left edge.
    EXPECT_NEAR(card.contentRect().center().x(), card.cardRect().center().x(), 0.5);
    // The content group sits further in than the 18 px padding plus 10 px, so a short message is
    // centred, not pinned left.
    EXPECT_GT(card.contentRect().left(), card.cardRect().left() + 18 + 10);

    // A 200-character message is elided with U+2026, and the content then spans the card minus 18
    // px each side.
    state.showError(QString(200, QLatin1Char('W')));
    EXPECT_TRUE(card.displayedMessage().endsWith(QChar(0x2026))) << "a long message ends in an ellipsis";
    EXPECT_LT(card.displayedMessage().size(), 200);
    EXPECT_EQ(card.contentRect(), card.cardRect().adjusted(18, 0, -18, 0)) << "a long message fills the card";
    state.showError(QString());
    EXPECT_EQ(card.displayedMessage(), QString());
}

TEST(AnimatedBarHeights, BarsEaseOutToTheirNewHeightAndRetargetFromWhereTheyAre)
{
    // Two bars rest at 3 and take 0.08 s to reach a new target.
    AnimatedBarHeights bars(2, 3.0, 0.08);
    bars.setTargets({ 13.0, 3.0 }, 10.0);
    EXPECT_EQ(bars.current(0, 10.0), 3.0);
    const double halfway = bars.current(0, 10.04);
    // 8 is the midpoint between 3 and 13; easing out passes it by half time, and at 10.08 the bar
    // is exactly at its target.
    EXPECT_GT(halfway, 8.0) << "ease-out: more than half the way at half the time";
    EXPECT_LT(halfway, 13.0);
    EXPECT_EQ(bars.current(0, 10.08), 13.0);
    EXPECT_EQ(bars.current(1, 10.04), 3.0) << "an unchanged bar stays";

    // Retargeting mid-flight starts from the height drawn at that instant, so there is no jump.
    bars.setTargets({ 5.0, 3.0 }, 10.04);
    EXPECT_DOUBLE_EQ(bars.current(0, 10.04), halfway) << "a new target starts from the drawn height";
    EXPECT_EQ(bars.current(0, 10.2), 5.0);
}
