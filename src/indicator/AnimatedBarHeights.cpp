/*
 * Per bar it stores a start height, a target and a start time; setTargets() restarts only changed
 * bars, each from the height it currently shows.
 */
#include "indicator/AnimatedBarHeights.h"

#include "ui/PaintKit.h"

// Start times far in the past make every bar read as finished, at rest height.
AnimatedBarHeights::AnimatedBarHeights(std::size_t count, double restHeight, double durationSeconds)
    : m_from(count, restHeight)
    , m_to(count, restHeight)
    , m_startedAt(count, -1e9)
    , m_duration(durationSeconds)
{
}

void AnimatedBarHeights::setTargets(const std::vector<double> &heights, double now)
{
    for (std::size_t i = 0; i < m_to.size() && i < heights.size(); ++i) {
        if (heights[i] == m_to[i])
            continue;
        m_from[i] = current(i, now);
        m_to[i] = heights[i];
        m_startedAt[i] = now;
    }
}

double AnimatedBarHeights::current(std::size_t index, double now) const
{
    const double t = Curves::transition(now - m_startedAt[index], m_duration, Curves::easeOut);
    return PaintKit::lerp(m_from[index], m_to[index], t);
}
