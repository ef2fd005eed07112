#pragma once

#include "platform/SoundPlayer.h"

#include <memory>

class PulseAudioContext;
struct pa_stream;

// SoundPlayer over the shared sound-server connection: each sound is a
// playback stream of its own on the default sink, at its volume, that ends
// itself once the sound has played out.
class PulseSoundPlayer final : public SoundPlayer
{
public:
    explicit PulseSoundPlayer(std::shared_ptr<PulseAudioContext> context);
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer &) = delete;
    PulseSoundPlayer &operator=(const PulseSoundPlayer &) = delete;

    void play(const SoundClip &clip, float volume, const QString &name) override;

    struct Playback;

private:
    void cutCurrentLocked();

    std::shared_ptr<PulseAudioContext> m_context;
    // The sound started last while it plays; under the connection's lock.
    Playback *m_current = nullptr;
};
