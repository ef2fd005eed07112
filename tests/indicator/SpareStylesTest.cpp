/*
 * Checks the spare indicator styles: the waveform, the orb, glass, rings and mirror-wave large
 * styles, and the two showcases that lay styles side by side. Each tinted style is built through
 * the `tintedStyles()` table, so one loop can check its tint, its transcribing latch and its
 * screenshots. The fixture's shared `state`, `monitor`, `platform` clock and `AnimationClock`
 * drive every view, so each loop iteration first resets the state before it builds its view.
 * Screenshots go through `ScreenshotInk`, which puts each grab on a backdrop, saves it and counts
 * tinted and ink pixels.
 */
#include "IndicatorFixture.h"
#include "ScreenshotInk.h"
#include "indicator/CompactIndicatorView.h"
#include "indicator/LargeIndicatorView.h"
#include "indicator/LargeModalGlass.h"
#include "indicator/LargeModalMirrorWave.h"
#include "indicator/LargeModalOrb.h"
#include "indicator/LargeModalRings.h"
#include "indicator/LargeModalShowcase.h"
#include "indicator/LargeModalWaveform.h"
#include "indicator/UnifiedIndicatorShowcase.h"
#include "ui/Theme.h"

#include <QLabel>

#include <functional>

// The waveform style, the four spare large styles and the two showcases: none
// of them is shown by the application, but each must behave and draw like a
// finished style.

namespace {

// Adds to `IndicatorFixture` only a helper that puts a view on screen at its preferred size.
class SpareStylesTest : public IndicatorFixture
{
protected:
    // Sizes the view to its size hint before showing it, so it lays out and paints at its own
    // preferred size. The caller keeps ownership; the raw pointer is returned only for chaining.
    template<typename View>
    View *shown(std::unique_ptr<View> &view)
    {
        view->resize(view->sizeHint());
        view->show();
        return view.get();
    }
};

using ViewMaker = std::function<std::unique_ptr<TintedIndicatorView>(RecordingStateManager &, AudioLevelMonitor &)>;

// One row of the style table: a label for `SCOPED_TRACE` and file names, a factory, and whether
// the screenshot test should expect text pixels in each look.
struct NamedMaker
{
    const char *name;
    ViewMaker make;
    bool drawsText;         // while recording
    bool drawsTextWhenBusy; // while transcribing (secondary text is too light to count)
};

// Built once, on first call, and shared by every test below. The rings factory ignores the monitor
// because `LargeModalRings` is built from the state alone.
const QList<NamedMaker> &tintedStyles()
{
    static const QList<NamedMaker> makers {
        { "waveform",
            [](RecordingStateManager &s, AudioLevelMonitor &m) -> std::unique_ptr<TintedIndicatorView> {
                return std::make_unique<LargeModalWaveform>(s, QStringLiteral("TextEdit"), m);
            },
            true, true },
        { "orb",
            [](RecordingStateManager &s, AudioLevelMonitor &m) -> std::unique_ptr<TintedIndicatorView> {
                return std::make_unique<LargeModalOrb>(s, m);
            },
            false, false },
        { "glass",
            [](RecordingStateManager &s, AudioLevelMonitor &m) -> std::unique_ptr<TintedIndicatorView> {
                return std::make_unique<LargeModalGlass>(s, m);
            },
            true, false },
        { "rings",
            [](RecordingStateManager &s, AudioLevelMonitor &) -> std::unique_ptr<TintedIndicatorView> {
                return std::make_unique<LargeModalRings>(s);
            },
            true, true },
        { "mirrorwave",
            [](RecordingStateManager &s, AudioLevelMonitor &m) -> std::unique_ptr<TintedIndicatorView> {
                return std::make_unique<LargeModalMirrorWave>(s, m);
            },
            false, false },
    };
    return makers;
}

} // namespace

// The expected values fit a stored level of 0.8 × the monitor level and a bar height of 3 + 25 ×
// the stored level. So 0.5 is stored as 0.4, giving 3 + 10 = 13, and 1.0 is stored as 0.8, giving
// 3 + 20 = 23. The history stays at 34 entries with the newest at the back: history[33] is the
// last level, history[32] the one before it, and history[31] still holds the starting zero.
TEST_F(SpareStylesTest, WaveformKeepsThirtyFourLevelsScaledNewestLast)
{
    state.startRecording();
    LargeModalWaveform view(state, QStringLiteral("Notes"), monitor);
    view.show();
    ASSERT_EQ(view.levelHistory().size(), 34u);
    for (int i = 0; i < 34; ++i)
        EXPECT_DOUBLE_EQ(view.barHeight(i), 3.0) << "bar " << i << " without any level";

    monitor.setLevel(0.5);
    monitor.setLevel(1.0);
    const auto &history = view.levelHistory();
    ASSERT_EQ(history.size(), 34u);
    EXPECT_DOUBLE_EQ(history[32], 0.4);
    EXPECT_DOUBLE_EQ(history[33], 0.8);
    EXPECT_DOUBLE_EQ(history[31], 0.0);
    EXPECT_DOUBLE_EQ(view.barHeight(32), 13.0);
    EXPECT_DOUBLE_EQ(view.barHeight(33), 23.0);
}

// Glass keeps 16 levels with bars of 3 + 21 × level, and mirror-wave keeps 12 with bars of 2 + 18
// × level. At level 1.0 that gives 24 and 20. The orb's three scales start at 1.0 and reach 1.3,
// 1.2 and 1.15 at full level.
TEST_F(SpareStylesTest, LevelHistoriesKeepTheirLengthAndBarRules)
{
    state.startRecording();
    LargeModalGlass glass(state, monitor);
    LargeModalMirrorWave mirror(state, monitor);
    LargeModalOrb orb(state, monitor);
    EXPECT_DOUBLE_EQ(glass.barHeight(15), 3.0);
    EXPECT_DOUBLE_EQ(mirror.barHeight(11), 2.0);
    EXPECT_DOUBLE_EQ(orb.outerScale(), 1.0);

    // Pushes 41 levels, far more than either history holds, to show that the lengths stay fixed.
    // The last pass of the loop is i = 39, which is odd and so pushes 0.25. Glass bar 14 therefore
    // sits at 3 + 21 × 0.25 = 8.25.
    for (int i = 0; i < 40; ++i)
        monitor.setLevel(i % 2 ? 0.25 : 0.75);
    monitor.setLevel(1.0);
    ASSERT_EQ(glass.levelHistory().size(), 16u);
    ASSERT_EQ(mirror.levelHistory().size(), 12u);
    EXPECT_DOUBLE_EQ(glass.levelHistory().back(), 1.0);
    EXPECT_DOUBLE_EQ(mirror.levelHistory().back(), 1.0);
    EXPECT_DOUBLE_EQ(glass.barHeight(15), 24.0);
    EXPECT_DOUBLE_EQ(mirror.barHeight(11), 20.0);
    EXPECT_DOUBLE_EQ(glass.barHeight(14), 3.0 + 21.0 * 0.25);
    EXPECT_DOUBLE_EQ(orb.outerScale(), 1.3);
    EXPECT_DOUBLE_EQ(orb.middleScale(), 1.2);
    EXPECT_DOUBLE_EQ(orb.innerScale(), 1.15);
}

// Each style goes through the same tint sequence: red while recording, orange once escape is
// pressed, and blue once transcription starts. It stays blue after transcription stops, because
// the view latches the transcribing look.
TEST_F(SpareStylesTest, TintTurnsBlueForGoodOnceTranscriptionIsSeen)
{
    for (const NamedMaker &maker : tintedStyles()) {
        SCOPED_TRACE(maker.name);
        // The state is shared across iterations, so the previous style's transcription and armed
        // escape are cleared before recording starts again.
        state.stopTranscribing();
        state.resetEscapeState();
        state.startRecording();
        auto view = maker.make(state, monitor);
        shown(view);
        EXPECT_EQ(view->stateTint(), Theme::Colors::red());
        state.handleEscapePress();
        EXPECT_EQ(view->stateTint(), Theme::Colors::orange());
        // Transcription wins over the armed cancel here.
        state.stopRecording();
        state.startTranscribing();
        EXPECT_TRUE(view->stickyTranscribing());
        EXPECT_EQ(view->stateTint(), Theme::Colors::blue());
        state.stopTranscribing();
        EXPECT_TRUE(view->stickyTranscribing());
        EXPECT_EQ(view->stateTint(), Theme::Colors::blue());
    }
}

// Transcription is already running when each view is built, yet the latch and the glow only start
// once the view is shown.
TEST_F(SpareStylesTest, AViewBuiltWhileTranscribingStartsInTheTranscribingLook)
{
    state.startTranscribing();
    for (const NamedMaker &maker : tintedStyles()) {
        SCOPED_TRACE(maker.name);
        auto view = maker.make(state, monitor);
        EXPECT_FALSE(view->stickyTranscribing()) << "the latch waits for the view to come on screen";
        shown(view);
        EXPECT_TRUE(view->stickyTranscribing());
        EXPECT_EQ(view->stateTint(), Theme::Colors::blue());
        EXPECT_TRUE(view->glowPulse()) << "the glow and the rings start all the same";
    }
}

// With the clock frozen at 1.5 s, the expected phases of 180°, 216° and 270° mean 120, 144 and 180
// degrees per second. At 2.5 s, ring 1 is at 2.5 × 120 = 300°. The 59.95 s of recording shows as
// "0:59", so the timer text drops the fraction instead of rounding up.
TEST_F(SpareStylesTest, RingsTurnAtTheirOwnSpeedsAndIgnoreTheLevel)
{
    state.startRecording();
    platform.clock().advanceBySeconds(59.95);
    LargeModalRings rings(state);
    rings.resize(rings.sizeHint());
    EXPECT_DOUBLE_EQ(rings.ring1Phase(), 0.0) << "nothing turns before the view is on screen";
    rings.show();
    EXPECT_EQ(rings.displayedTimerText(), QStringLiteral("0:59"));
    EXPECT_EQ(rings.captionText(), QStringLiteral("Recording"));
    AnimationClock::freezeAt(1.5);
    EXPECT_NEAR(rings.ring1Phase(), 180.0, 1e-9);
    EXPECT_NEAR(rings.ring2Phase(), 216.0, 1e-9);
    EXPECT_NEAR(rings.ring3Phase(), 270.0, 1e-9);

    // The grab before and the grab after the level changes must match pixel for pixel, and the
    // animation clock stays frozen at 1.5 s in between.
    const QImage before = rings.grab().toImage();
    for (double level : { 0.2, 0.9, 0.5 })
        monitor.setLevel(level);
    EXPECT_EQ(rings.grab().toImage(), before) << "the rings do not follow the level";

    state.stopRecording();
    state.startTranscribing();
    EXPECT_EQ(rings.captionText(), QStringLiteral("Please wait"));
    AnimationClock::freezeAt(2.5);
    EXPECT_NEAR(rings.ring1Phase(), 300.0, 1e-9) << "the rings keep turning while transcribing";
}

// The large showcase holds a waveform for a sample app plus three `LargeIndicatorView` children.
// The compact showcase holds six cells in a fixed type order, each labelled with a letter from A
// to F.
TEST_F(SpareStylesTest, ShowcasesHoldTheStylesInOrder)
{
    LargeModalShowcase large(state, monitor);
    ASSERT_NE(large.waveform(), nullptr);
    EXPECT_EQ(large.waveform()->targetAppName(), LargeModalShowcase::sampleAppName);
    EXPECT_EQ(large.findChildren<LargeIndicatorView *>().size(), 3) << "the three selectable styles beside it";

    UnifiedIndicatorShowcase compact(state, monitor);
    ASSERT_EQ(compact.cells().size(), 6);
    EXPECT_NE(qobject_cast<UnifiedIndicatorPill *>(compact.cells()[0]), nullptr);
    EXPECT_NE(qobject_cast<UnifiedIndicatorWaveformDot *>(compact.cells()[1]), nullptr);
    EXPECT_NE(qobject_cast<UnifiedIndicatorWaveformBar *>(compact.cells()[2]), nullptr);
    EXPECT_NE(qobject_cast<UnifiedIndicatorMicBadge *>(compact.cells()[3]), nullptr);
    EXPECT_NE(qobject_cast<UnifiedIndicatorRingTimer *>(compact.cells()[4]), nullptr);
    EXPECT_NE(qobject_cast<UnifiedIndicatorRadar *>(compact.cells()[5]), nullptr);
    QStringList letters;
    for (QLabel *label : compact.findChildren<QLabel *>(QStringLiteral("showcaseLetter")))
        letters.append(label->text());
    EXPECT_EQ(letters, (QStringList { "A", "B", "C", "D", "E", "F" }));
    compact.resize(compact.sizeHint());
    compact.show();
    // Each cell's right edge must lie strictly left of the next cell's left edge, so the cells run
    // left to right without overlapping.
    for (int i = 1; i < 6; ++i)
        EXPECT_LT(compact.cells()[i - 1]->geometry().right(), compact.cells()[i]->geometry().left()) << "cell " << i;
}

TEST_F(SpareStylesTest, Screenshots)
{
    for (const NamedMaker &maker : tintedStyles()) {
        for (const char *look : { "recording", "cancel-armed", "transcribing" }) {
            SCOPED_TRACE(std::string(maker.name) + " " + look);
            state.stopTranscribing();
            state.resetEscapeState();
            state.startRecording();
            platform.clock().advanceBySeconds(65.95);
            const bool busy = QString::fromLatin1(look) == QStringLiteral("transcribing");
            if (busy) {
                state.stopRecording();
                state.startTranscribing();
            }
            AnimationClock::freezeAt(0.0);
            auto view = maker.make(state, monitor);
            shown(view);
            for (double level :
                { 0.3, 0.7, 0.5, 0.9, 0.6, 0.4, 0.8, 0.55, 0.35, 0.75, 0.45, 0.65, 0.25, 0.85, 0.5, 0.6 })
                monitor.setLevel(level);
            // Escape is pressed only after the levels are in, so the bars are already filled when
            // the tint turns orange.
            if (QString::fromLatin1(look) == QStringLiteral("cancel-armed"))
                state.handleEscapePress();
            // Half way through the glow, after the bars and the colours have settled.
            AnimationClock::freezeAt(0.6);
            const QImage image = ScreenshotInk::onBackdrop(view->grab());
            ASSERT_TRUE(ScreenshotInk::save(image, QStringLiteral("spare-%1-%2").arg(maker.name, look)));
            EXPECT_GT(ScreenshotInk::tintedPixels(image), 40) << "the tint shows";
            // Text is required only where the style's table flag says it draws text in this look.
            // While transcribing, a style's secondary text is too light to be counted.
            if (busy ? maker.drawsTextWhenBusy : maker.drawsText) {
                EXPECT_GT(ScreenshotInk::inkPixels(image), 40) << "text is drawn";
            }
        }
    }

    // The showcases are shot once, while recording, after eight levels. Each must show more than
    // 200 ink pixels and more than 200 tinted pixels, and each file is named after the widget's
    // `objectName()`.
    state.stopTranscribing();
    state.resetEscapeState();
    state.startRecording();
    AnimationClock::freezeAt(0.0);
    LargeModalShowcase large(state, monitor);
    large.resize(large.sizeHint());
    large.show();
    UnifiedIndicatorShowcase compact(state, monitor);
    compact.resize(compact.sizeHint());
    compact.show();
    for (double level : { 0.3, 0.7, 0.5, 0.9, 0.6, 0.4, 0.8, 0.55 })
        monitor.setLevel(level);
    AnimationClock::freezeAt(0.6);
    for (QWidget *showcase : { static_cast<QWidget *>(&large), static_cast<QWidget *>(&compact) }) {
        const QImage image = ScreenshotInk::onBackdrop(showcase->grab());
        ASSERT_TRUE(ScreenshotInk::save(image, QStringLiteral("showcase-") + showcase->objectName()));
        EXPECT_GT(ScreenshotInk::inkPixels(image), 200);
        EXPECT_GT(ScreenshotInk::tintedPixels(image), 200);
    }
}
