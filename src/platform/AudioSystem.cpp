/*
 * Builds AudioSystem's lookups on the implementation's sources(), sinks() and default-name reads.
 * Each lookup scans a freshly read list by name. The default lookups resolve the default name
 * first, so a default whose device is not in the list gives none.
 */
#include "platform/AudioSystem.h"

#include <algorithm>

float AudioDevice::volume() const
{
    // An empty channel list reads as volume 0.
    return channelVolumes.isEmpty() ? 0.0f : *std::max_element(channelVolumes.begin(), channelVolumes.end());
}

QList<float> withVolumeLevel(const QList<float> &channelVolumes, float level)
{
    const float loudest
        = channelVolumes.isEmpty() ? 0.0f : *std::max_element(channelVolumes.begin(), channelVolumes.end());
    QList<float> result;
    result.reserve(channelVolumes.size());
    for (const float volume : channelVolumes)
        result.append(loudest > 0.0f ? volume / loudest * level : level);
    return result;
}

QList<AudioDevice> AudioSystem::microphones()
{
    QList<AudioDevice> result;
    for (const AudioDevice &source : sources()) {
        if (!source.isMonitor)
            result.append(source);
    }
    return result;
}

std::optional<AudioDevice> AudioSystem::sourceNamed(const QString &name)
{
    for (const AudioDevice &source : sources()) {
        // The first device with that name wins; index plays no part.
        if (source.name == name)
            return source;
    }
    return std::nullopt;
}

std::optional<AudioDevice> AudioSystem::defaultMicrophone()
{
    const auto name = defaultSourceName();
    if (!name)
        return std::nullopt;
    auto source = sourceNamed(*name);
    // A default that is a monitor gives none here, though defaultSource returns it.
    if (!source || source->isMonitor)
        return std::nullopt;
    return source;
}

std::optional<AudioDevice> AudioSystem::sinkNamed(const QString &name)
{
    for (const AudioDevice &sink : sinks()) {
        if (sink.name == name)
            return sink;
    }
    return std::nullopt;
}

std::optional<AudioDevice> AudioSystem::defaultSink()
{
    const auto name = defaultSinkName();
    return name ? sinkNamed(*name) : std::nullopt;
}

std::optional<AudioDevice> AudioSystem::defaultSource()
{
    const auto name = defaultSourceName();
    return name ? sourceNamed(*name) : std::nullopt;
}
