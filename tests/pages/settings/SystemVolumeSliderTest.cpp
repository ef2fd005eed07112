#include "pages/settings/SystemVolumeSlider.h"

#include "support/AccessibleTree.h"
#include "support/TestEnvironment.h"

#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A slider 210 points wide, so the thumb's centre runs over 200 points, bound
// to a value the way an owner binds it.
class SystemVolumeSliderTest : public ::testing::Test
{
protected:
    SystemVolumeSliderTest()
    {
        slider.resize(210, 22);
        QObject::connect(&slider, &SystemVolumeSlider::valueWritten, &slider, [this](double value) {
            written.append(value);
            slider.setValue(value);
        });
    }

    void clickAt(int x) { QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 11)); }

    // The columns of row `y` that hold something drawn, as runs [first, last].
    QList<std::pair<int, int>> drawnRuns(int y) const
    {
        QImage image(slider.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // Without the window background: only what the slider draws.
        const_cast<SystemVolumeSlider &>(slider).render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QList<std::pair<int, int>> runs;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(Qt::white))
                continue;
            if (!runs.isEmpty() && runs.last().second == x - 1)
                runs.last().second = x;
            else
                runs.append({ x, x });
        }
        return runs;
    }

    SystemVolumeSlider slider;
    QList<double> written;
};

} // namespace

TEST_F(SystemVolumeSliderTest, APointerWritesTheNearestTwentiethAndTheEndsBeyondTheTrack)
{
    struct Case
    {
        int x; // from the leading edge; the fraction is (x − 5) / 200
        double expected;
    };
    const Case cases[] = {
        { 201, 1.0 },  // f = 0.98
        { 9, 0.0 },    // f = 0.02
        { 107, 0.5 },  // f = 0.51
        { 112, 0.55 }, // f = 0.535
        { 2, 0.0 },    // within the first 5 points
        { 207, 1.0 },  // within the last 5 points
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        written.clear();
        clickAt(c.x);
        ASSERT_EQ(written.size(), 1);
        EXPECT_DOUBLE_EQ(written.first(), c.expected);
        EXPECT_DOUBLE_EQ(slider.value(), c.expected);
    }

    // A drag past either end keeps writing that end, once per move.
    written.clear();
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(105, 11));
    for (const int x : { 300, 400, -50 }) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 11), slider.mapToGlobal(QPointF(x, 11)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &move);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(0, 11));
    EXPECT_EQ(written, (QList<double> { 0.5, 1.0, 1.0, 0.0 }));

    // A strip no wider than the thumb has no fraction: the top.
    EXPECT_DOUBLE_EQ(SystemVolumeSlider::valueAt(5, 10), 1.0);
    EXPECT_DOUBLE_EQ(SystemVolumeSlider::valueAt(2, 10), 0.0);
    EXPECT_EQ(slider.tickCount(), 21);
}

TEST_F(SystemVolumeSliderTest, ElevenMarksSpanTheStripAndTheThumbFollowsTheValue)
{
    // Row 7 crosses the marks and the thumb but not the track.
    slider.setValue(0.5);
    QList<std::pair<int, int>> runs = drawnRuns(7);
    ASSERT_EQ(runs.size(), 11) << "ten marks and the thumb over the sixth";
    EXPECT_EQ(runs.first().first, 0);
    EXPECT_EQ(runs.last().second, 209);
    const std::pair<int, int> thumb = runs.at(5);
    EXPECT_EQ(thumb.first, 100); // 0.5 × (210 − 10)
    EXPECT_EQ(thumb.second, 109);

    // A value written elsewhere moves the thumb; beyond 1 it leaves the track.
    slider.setValue(1.2);
    runs = drawnRuns(7);
    EXPECT_EQ(runs.last().first, 209) << "the last mark stands alone";
    EXPECT_EQ(SystemVolumeSlider(nullptr).thumbOffset(210), 0.0);
    EXPECT_DOUBLE_EQ(slider.thumbOffset(210), 240.0);

    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    slider.setValue(0.35);
    EXPECT_TRUE(slider.grab().save(folder + QStringLiteral("/system-volume-slider.png")));
}

TEST_F(SystemVolumeSliderTest, KeysStepByATwentiethAndReachEitherEnd)
{
    slider.setValue(0.52);
    slider.setFocus();
    struct KeyCase
    {
        Qt::Key key;
        double expected;
    };
    const KeyCase keys[] = {
        { Qt::Key_Left, 0.5 }, // off a step, to the step below
        { Qt::Key_Down, 0.45 },
        { Qt::Key_Right, 0.5 },
        { Qt::Key_Up, 0.55 },
        { Qt::Key_PageUp, 0.65 },
        { Qt::Key_PageDown, 0.55 },
        { Qt::Key_End, 1.0 },
        { Qt::Key_Right, 1.0 },
        { Qt::Key_Home, 0.0 },
        { Qt::Key_Left, 0.0 },
    };
    for (const KeyCase &c : keys) {
        SCOPED_TRACE(c.key);
        QTest::keyClick(&slider, c.key);
        EXPECT_NEAR(slider.value(), c.expected, 1e-12);
        // Always a multiple of 0.05, exactly as a click would write it.
        EXPECT_EQ(slider.value(), std::round(slider.value() * 20) / 20);
    }
    EXPECT_EQ(slider.focusPolicy(), Qt::StrongFocus);
}

TEST_F(SystemVolumeSliderTest, AScreenReaderReadsItsPercentageAndMovesItAsADragOrAKeyWould)
{
    slider.setAccessibleName(QStringLiteral("Output volume"));
    slider.setValue(0.35);
    QAccessibleInterface *node = AccessibleTree::of(&slider);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Slider);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Output volume"));
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("35%"));
    QAccessibleValueInterface *value = node->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.35);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.05);

    // A value lands where a drag to it would: on the nearest twentieth, within 0 to 1.
    struct Case
    {
        double request;
        double expected;
    };
    const Case cases[] = { { 0.33, 0.35 }, { 0.51, 0.5 }, { 5.0, 1.0 }, { -0.4, 0.0 }, { 0.8, 0.8 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        written.clear();
        value->setCurrentValue(c.request);
        ASSERT_EQ(written.size(), 1);
        EXPECT_DOUBLE_EQ(written.first(), c.expected);
        const double x = 5 + c.request * 200; // the same place for the pointer, dragged
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(105, 11));
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 11), slider.mapToGlobal(QPointF(x, 11)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &move);
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(qBound(0, qRound(x), 209), 11));
        EXPECT_DOUBLE_EQ(written.last(), c.expected);
    }
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("80%"));
    written.clear();
    value->setCurrentValue(std::nan(""));
    value->setCurrentValue(QStringLiteral("loud"));
    EXPECT_TRUE(written.isEmpty());

    // Its steps are the arrow keys'.
    slider.setValue(0.52);
    QAccessibleActionInterface *actions = node->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(slider.value(), 0.5);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(slider.value(), 0.6, 1e-12);
    EXPECT_EQ(slider.value(), std::round(slider.value() * 20) / 20);
}
