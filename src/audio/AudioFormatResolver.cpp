#include "audio/AudioFormatResolver.h"

#include <cmath>

namespace AudioFormatResolver {

std::optional<Resolved> resolve(double deviceSampleRate)
{
    if (!std::isfinite(deviceSampleRate) || deviceSampleRate <= 0)
        return std::nullopt;
    Resolved resolved;
    resolved.sampleRate = deviceSampleRate;
    return resolved;
}

bool indicatesVoiceProcessing(const AudioDevice &source, bool callRecordsFromIt)
{
    return source.echoCancelling && callRecordsFromIt;
}

bool isTooShort(qint64 frameCount, double sampleRate, double minimumDuration)
{
    // Written so that a rate that is not a number counts as unusable too.
    if (!(sampleRate > 0))
        return true;
    return static_cast<double>(frameCount) / sampleRate < minimumDuration;
}

} // namespace AudioFormatResolver
