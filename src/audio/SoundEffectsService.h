#pragma once

#include <QString>

// The four recording cues, played from the program's own resources at the
// volume of the settings, and not at all while sound effects are off. A new
// cue cuts the one before it short. Failures are logged, never raised.
//
// Main thread only.
class SoundEffectsService final
{
public:
    static SoundEffectsService &shared();

    void playStartSound();
    void playStopSound();
    void playCancelSound();
    void playErrorSound();
    // Plays the resource `name`.`type`; the settings are read at every call.
    void playSound(const QString &name, const QString &type);
};
