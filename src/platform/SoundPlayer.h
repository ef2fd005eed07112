#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

// A decoded sound: interleaved float samples in -1.0 to 1.0.
struct SoundClip
{
    quint32 sampleRate = 0;
    quint32 channels = 0;
    std::vector<float> samples;

    double durationSeconds() const
    {
        return sampleRate && channels ? static_cast<double>(samples.size()) / channels / sampleRate : 0.0;
    }
};

class SoundPlaybackError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Plays short sounds on the default output, one at a time.
//
// Main thread only.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // Starts `clip` at `volume` (1.0 plays it as it is) and returns at once;
    // the sound started before stops where it is. `name` tells the sound
    // apart for whoever looks at what plays. Throws SoundPlaybackError when
    // the sound cannot start; the sound before then plays on.
    virtual void play(const SoundClip &clip, float volume, const QString &name) = 0;
};
