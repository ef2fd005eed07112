#pragma once

#include <cstddef>
#include <vector>

// The drawn heights of a row of level bars: each bar eases out from the height
// it shows to its new height over a short time whenever its value changes, so
// the bars glide between level readings instead of jumping.
class AnimatedBarHeights final
{
public:
    AnimatedBarHeights(std::size_t count, double restHeight, double durationSeconds);

    // New heights, at animation time `now`; a bar whose height did not change keeps its motion.
    void setTargets(const std::vector<double> &heights, double now);
    double current(std::size_t index, double now) const;
    std::size_t size() const { return m_to.size(); }

private:
    std::vector<double> m_from;
    std::vector<double> m_to;
    std::vector<double> m_startedAt;
    double m_duration;
};
