/*
 * Builds the minimal large style from the shared card, buttons and content layers. Each level
 * signal scrolls a fixed-length history: the oldest value drops and the newest is appended.
 * `retarget` then hands the new bar heights to `m_drawn`, which eases the drawn bars toward them.
 * `paintEvent` draws the side buttons, then the card over their inner edges, then the content. The
 * content is either the bars and timer as one centred row, or a spinner.
 */
#include "indicator/LargeModalMinimal.h"

#include "indicator/AudioLevelMonitor.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"
#include "core/RecordingStateManager.h"

#include <QFontMetricsF>
#include <QPainter>

LargeModalMinimal::LargeModalMinimal(RecordingStateManager &recordingState, std::optional<QString>,
    std::function<void()> onFinish, std::function<void()> onCancel, AudioLevelMonitor &monitor, QWidget *parent)
    : LargeIndicatorView(recordingState, std::nullopt, std::move(onFinish), std::move(onCancel),
        QSize(2 * sideButtonWidth + mainWidth + 20, mainHeight + 20), parent)
    , m_levelHistory(barCount, 0.0)
{
    connect(&monitor, &AudioLevelMonitor::levelChanged, this, [this](double level) {
        // Erasing the front and appending at the back keeps exactly `barCount` entries and moves
        // every bar one place left. Scaling by 0.8 caps a bar at 3 + 25·0.8 = 23.
        m_levelHistory.erase(m_levelHistory.begin());
        m_levelHistory.push_back(level * 0.8);
        retarget();
    });
}

void LargeModalMinimal::retarget()
{
    std::vector<double> heights;
    for (int i = 0; i < barCount; ++i)
        heights.push_back(barHeight(i));
    // Every bar is given its new target from the same moment, so they all ease together.
    m_drawn.setTargets(heights, AnimationClock::seconds());
    update();
}

void LargeModalMinimal::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The buttons are painted before the card, so the card hides their inner edges as the
    // hit-testing expects.
    paintSideButtons(painter);

    const QRectF card
        = paintCard(painter, { cornerRadius, 1.0, { 1.5, 2.5 }, { 1.5, 3 }, { 0.4, 0.8 }, 0.25, 12, 4, { 0.3, 0.6 } });

    paintContentLayers(
        painter, card, 16,
        [&]() {
            // The bars and the time form one row centred in the card.
            const QFont timerFont = Theme::Typography::systemFont(16);
            const double timerWidth = QFontMetricsF(timerFont).horizontalAdvance(displayedTimerText());
            // The bars are 3 wide with 2 between them, so 28 bars take 28·5 − 2 = 138.
            const double rowWidth = barCount * 5.0 - 2.0;
            const double left = card.center().x() - (rowWidth + 16 + timerWidth) / 2.0;
            // `now` is captured once, so every bar in a frame is read at the same animation time.
            paintLevelBars(painter, left, card.center().y(), barCount, [this, now = AnimationClock::seconds()](int i) {
                return m_drawn.current(static_cast<std::size_t>(i), now);
            });
            paintTimer(painter, QRectF(left + rowWidth + 16, card.top(), timerWidth, card.height()), timerFont);
        },
        [&]() {
            PaintKit::drawSpinner(painter, card.center(), 24, PaintKit::spinnerColour(), AnimationClock::seconds());
        });
}
