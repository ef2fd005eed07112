#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>

// Level arithmetic shared by the recorders.
namespace AudioLevel {

// Root mean square over `count` samples, summed in single precision; 0 for none.
inline float rms(const float *samples, qsizetype count)
{
    if (count <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (qsizetype i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<float>(count));
}

// dB full scale with a floor of 1e-10 on the RMS: digital silence reads -200.
inline float decibels(float rms)
{
    return 20.0f * std::log10(std::max(rms, 1e-10f));
}

constexpr float idleLevel = -160.0f;

} // namespace AudioLevel
