#pragma once

#include "platform/SoundPlayer.h"

#include <QList>

// Notes every sound it is asked to play instead of playing it.
class FakeSoundPlayer final : public SoundPlayer
{
public:
    struct Played
    {
        QString name;
        float volume = 0;
        SoundClip clip;
    };

    void play(const SoundClip &clip, float volume, const QString &name) override;

    // Control surface.
    QList<Played> played() const { return m_played; }
    // The next play throws SoundPlaybackError with `message`.
    void failNextPlay(const QString &message) { m_failure = message; }

private:
    QList<Played> m_played;
    QString m_failure;
};
