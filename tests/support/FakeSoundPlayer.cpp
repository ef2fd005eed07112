/*
 * Records each requested sound; an armed failure throws once, then clears, and that call records
 * nothing.
 */
#include "support/FakeSoundPlayer.h"

void FakeSoundPlayer::play(const SoundClip &clip, float volume, const QString &name)
{
    if (!m_failure.isEmpty()) {
        const QString message = std::exchange(m_failure, QString());
        throw SoundPlaybackError(message.toStdString());
    }
    m_played.append(Played { name, volume, clip });
}
