/*
 * Checks the still previews that stand in for live indicators on the Appearance page. Every
 * replica, whether made by a preview card's makeReplica or built directly, must draw the same
 * picture whatever the recording state, clock or settings. The replicas must also match the live
 * styles' layout sizes, bar counts, bar heights and colours. allReplicas pairs each large and
 * small style with a factory and a flag for whether text is expected. pixelAt samples a grab at an
 * offset from the replica's frame. TestPlatform provides the clock and settings that the first
 * test changes.
 */
#include "ScreenshotInk.h"
#include "core/AppSettings.h"
#include "core/RecordingStateManager.h"
#include "indicator/LargeModalMinimal.h"
#include "indicator/LargeModalSpectrum.h"
#include "pages/appearance/FrozenCompactReplicas.h"
#include "pages/appearance/FrozenLargeReplicas.h"
#include "pages/appearance/LargeIndicatorPreviewCard.h"
#include "pages/appearance/SmallIndicatorPreviewCard.h"
#include "support/TestEnvironment.h"
#include "ui/Theme.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <memory>

// The still pictures of the Appearance page: fixed drawings with the live
// styles' sizes, bar counts and colours.

namespace {

// One entry per style. name also names the saved screenshot, make returns a new replica that the
// test wraps in a unique_ptr, and drawsText decides which ink check applies.
struct Replica
{
    QString name;
    std::function<FrozenReplica *()> make;
    bool drawsText;
};

// Large entries are named by raw value. Compact entries add the lowercased display name. Compact
// styles b and f are the two expected to draw no text.
QList<Replica> allReplicas()
{
    QList<Replica> result;
    for (const LargeIndicatorStyle style : allCases<LargeIndicatorStyle>())
        result.append({ QStringLiteral("large-") + rawValue(style),
            [style]() { return LargeIndicatorPreviewCard::makeReplica(style); }, true });
    for (const SmallIndicatorStyle style : allCases<SmallIndicatorStyle>())
        result.append({ QStringLiteral("compact-") + rawValue(style) + QLatin1Char('-') + displayName(style).toLower(),
            [style]() { return SmallIndicatorPreviewCard::makeReplica(style); },
            style != SmallIndicatorStyle::b && style != SmallIndicatorStyle::f });
    return result;
}

class ReplicaTest : public ::testing::Test
{
protected:
    TestPlatform platform;
};

// The offset is measured from the frame's top-left, not the widget's, because the widget leaves a
// margin around the frame. toPoint rounds to the nearest pixel.
QColor pixelAt(FrozenReplica &replica, QPointF frameOffset)
{
    const QImage image = replica.grab().toImage();
    const QPointF at = replica.frameRect().topLeft() + frameOffset;
    return QColor::fromRgb(image.pixel(at.toPoint()));
}

} // namespace

TEST_F(ReplicaTest, EachReplicaIsAStillWhateverTheStateAndSettings)
{
    RecordingStateManager &state = RecordingStateManager::shared();
    for (const Replica &entry : allReplicas()) {
        SCOPED_TRACE(entry.name.toStdString());
        std::unique_ptr<FrozenReplica> replica(entry.make());
        replica->show();
        const QImage first = replica->grab().toImage();
        // A recording runs on, the time advances and the settings change: the picture does not.
        state.startRecording();
        // 12.3 seconds is enough to move any timer a live indicator would show.
        platform.clock().advanceBySeconds(12.3);
        AppSettings settings = AppSettings::load();
        settings.setSmallIndicatorStyle(SmallIndicatorStyle::c);
        settings.setRecordingIndicatorSize(RecordingIndicatorSize::none);
        settings.save();
        drainEvents();
        // A replica made after the changes must draw the same picture as the first one.
        std::unique_ptr<FrozenReplica> again(entry.make());
        again->show();
        EXPECT_EQ(replica->grab().toImage(), first);
        EXPECT_EQ(again->grab().toImage(), first) << "a second showing draws the same picture";
        // Stopping the recording each round means the next replica starts with no recording
        // running.
        state.stopRecording();

        // Drawn onto a backdrop before saving, so the counts below measure the replica against a
        // known surface.
        const QImage shot = ScreenshotInk::onBackdrop(replica->grab());
        ASSERT_TRUE(ScreenshotInk::save(shot, QStringLiteral("replica-") + entry.name));
        EXPECT_GT(ScreenshotInk::tintedPixels(shot), 20) << "the red shows";
        if (entry.drawsText) {
            EXPECT_GT(ScreenshotInk::inkPixels(shot), 40) << "the sample text is drawn";
        } else {
            EXPECT_EQ(ScreenshotInk::inkPixels(shot), 0) << "no text";
        }
    }
}

TEST_F(ReplicaTest, LargeReplicasHaveTheLiveCardsSizesAndBarCounts)
{
    FrozenOriginalModal original;
    FrozenSpectrumModal spectrum;
    FrozenMinimalModal minimal;
    // Original's size is the literal 245 by 68. Spectrum and Minimal take their sizes from the
    // live classes' constants.
    EXPECT_EQ(original.layoutSize(), QSizeF(245, 68));
    EXPECT_EQ(spectrum.layoutSize(), QSizeF(LargeModalSpectrum::mainWidth, LargeModalSpectrum::mainHeight));
    EXPECT_EQ(minimal.layoutSize(), QSizeF(LargeModalMinimal::mainWidth, LargeModalMinimal::mainHeight));
    EXPECT_EQ(FrozenSpectrumModal::barHeights().size(), std::size_t(LargeModalSpectrum::barCount));
    EXPECT_EQ(FrozenMinimalModal::barHeights().size(), std::size_t(LargeModalMinimal::barCount));
    // The shadow and the outer half of the outline fit in the widget around the frame.
    EXPECT_GE(original.height(), 68 + 2 * 11);
}

TEST_F(ReplicaTest, BarHeights)
{
    const std::vector<double> &spectrum = FrozenSpectrumModal::barHeights();
    EXPECT_DOUBLE_EQ(spectrum.front(), 9.25);
    EXPECT_DOUBLE_EQ(spectrum.back(), 9.25);
    // Spectrum bars rise from 9.25 at each end by 6.25/16.5 per step. Bar 16 is 9.25 + 16 ×
    // 6.25/16.5 = 15.5 − 3.125/16.5, about 15.31.
    EXPECT_NEAR(spectrum[16], 15.5 - 3.125 / 16.5, 1e-12);
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        EXPECT_DOUBLE_EQ(spectrum[i], spectrum[spectrum.size() - 1 - i]) << "mirror-symmetric at " << i;
        if (i > 0 && i <= 16) {
            EXPECT_NEAR(spectrum[i] - spectrum[i - 1], 6.25 / 16.5, 1e-12) << "rising towards the middle at " << i;
        }
    }
    // The same address on a second call shows the vector is kept, not rebuilt on each call.
    EXPECT_EQ(&FrozenSpectrumModal::barHeights(), &spectrum) << "built once";

    const std::vector<double> &minimal = FrozenMinimalModal::barHeights();
    // Minimal has 28 bars, the shortest 8 high. Exactly bars 7 and 18 reach 30.
    ASSERT_EQ(minimal.size(), 28u);
    EXPECT_DOUBLE_EQ(*std::min_element(minimal.begin(), minimal.end()), 8.0);
    std::vector<std::size_t> tallest;
    for (std::size_t i = 0; i < minimal.size(); ++i)
        if (minimal[i] == 30.0)
            tallest.push_back(i);
    EXPECT_EQ(tallest, (std::vector<std::size_t> { 7, 18 }));

    EXPECT_EQ(FrozenDotIndicator::barHeights(), (std::vector<double> { 10, 18, 26, 18, 10 }));
    EXPECT_EQ(FrozenBarIndicator::barHeights(), (std::vector<double> { 6, 14, 20, 16, 12, 18, 14, 8 }));
}

TEST_F(ReplicaTest, CompactReplicaSizesFollowTheirParts)
{
    // Heights of a medium system font line at 13 and 14 points. Each compact height is the larger
    // of a part's fixed height and one text line, plus padding. For example, the pill is max(8,
    // line14) + 18.
    const double line13 = QFontMetricsF(Theme::Typography::systemFont(13, QFont::Medium)).height();
    const double line14 = QFontMetricsF(Theme::Typography::systemFont(14, QFont::Medium)).height();
    EXPECT_EQ(FrozenDotIndicator().layoutSize(), QSizeF(56, 56));
    EXPECT_EQ(FrozenRingIndicator().layoutSize(), QSizeF(56, 56));
    EXPECT_EQ(FrozenRadarIndicator().layoutSize(), QSizeF(36, 36));
    EXPECT_DOUBLE_EQ(FrozenPillIndicator().layoutSize().height(), std::max(8.0, line14) + 18);
    EXPECT_DOUBLE_EQ(FrozenBarIndicator().layoutSize().height(), std::max(22.0, line13) + 18);
    EXPECT_DOUBLE_EQ(FrozenBadgeIndicator().layoutSize().height(), std::max(13.0, line13) + 14);
    // Bar width adds 14 + 38 + 8, the width of the sample time "0:05", and a closing 14.
    const double time13 = QFontMetricsF(Theme::Typography::systemFont(13, QFont::Medium)).horizontalAdvance("0:05");
    EXPECT_DOUBLE_EQ(FrozenBarIndicator().layoutSize().width(), 14 + 38 + 8 + time13 + 14);
}

TEST_F(ReplicaTest, ColoursAreTheLiveStylesColours)
{
    const QColor red = Theme::Colors::red();
    // A match allows up to 3 of difference in each colour channel.
    auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
            && std::abs(a.blue() - b.blue()) <= 3;
    };
    // The middle of the middle bar of the Dot, and of a tall bar of the minimal card: full red.
    FrozenDotIndicator dot;
    EXPECT_TRUE(near(pixelAt(dot, QPointF(28, 28)), red)) << pixelAt(dot, QPointF(28, 28)).name().toStdString();
    FrozenMinimalModal minimal;
    // Bar 7 (30 high) starts 16 + (208 − row) / 2 + 7 × 5 from the left edge; its middle is 1.5 further.
    const double timer = QFontMetricsF(Theme::Typography::systemFont(16)).horizontalAdvance("0:05");
    const double left = 16 + (208 - (138 + 16 + timer)) / 2.0 + 35 + 1.5;
    EXPECT_TRUE(near(pixelAt(minimal, QPointF(left, 28)), red));
    // The card's surface is the control background.
    FrozenOriginalModal original;
    // The point (122, 8) lies near the top centre of the 245-wide Original frame, on its surface.
    EXPECT_TRUE(near(pixelAt(original, QPointF(122, 8)), Theme::Colors::controlBackground()));
    // The Radar's dot is red; its surroundings are not filled.
    FrozenRadarIndicator radar;
    EXPECT_TRUE(near(pixelAt(radar, QPointF(18, 18)), red));
}
