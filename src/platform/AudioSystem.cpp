#include "platform/AudioSystem.h"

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
    if (!source || source->isMonitor)
        return std::nullopt;
    return source;
}
