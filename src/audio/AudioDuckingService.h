#pragma once

#include "platform/AudioSystem.h"
#include "platform/ClockTimer.h"
#include "core/SettingsEnums.h"

#include <QList>

#include <functional>
#include <optional>

// Lowers or mutes what the computer plays (the default sink) while a dictation
// records, and puts the user's volume and mute switch back afterwards. The
// change waits 0.15 s and then fades over 0.3 s in 15 eased steps, so a quick
// start and stop never touches the output at all. The channel balance the
// user set is kept through every fade, also through silence.
//
// Main thread only; timing runs on the platform clock.
class AudioDuckingService final
{
public:
    static AudioDuckingService &shared();

    AudioDuckingService() = default;
    AudioDuckingService(const AudioDuckingService &) = delete;
    AudioDuckingService &operator=(const AudioDuckingService &) = delete;

    // Saves the output's state and, 0.15 s later, mutes or lowers it to
    // `level` (taken between 0 and 1) times the saved volume. Skipped for
    // `off` and during a call.
    void startDucking(AudioDuckingMode mode, float level);
    // Stops a running duck and, 0.15 s later, puts the saved state back.
    void stopDucking();
    // Puts the user's saved state back at once, without the wait or the fade,
    // and drops whatever duck or restore was still to come: for the end of the
    // program, after which no timer would fire to finish the way back.
    void restoreNow();
    // Moves the volume to `target` in 15 eased steps, then calls `completion`.
    void fadeVolume(float target, std::function<void()> completion = {});

    std::optional<float> getOutputVolume();
    void setOutputVolume(float value);
    std::optional<bool> getOutputMute();
    void setOutputMute(bool muted);
    // Looked up at every read and write, so a change of the default sink
    // between duck and restore restores onto the new one.
    std::optional<AudioDevice> defaultOutputDevice();

    static constexpr double transitionDuration = 0.3;
    static constexpr int transitionSteps = 15;
    static constexpr double deferral = 0.15;

private:
    struct SavedState
    {
        std::optional<float> volume;
        std::optional<bool> muted;
    };

    void runDeferredDuck(AudioDuckingMode mode, float level);
    void runDeferredRestore(SavedState saved, quint64 generation);
    void restoreFinished(quint64 generation);

    std::optional<float> m_savedVolume;
    std::optional<bool> m_savedMuteState;
    // What a restore that is pending or fading back is putting back. A start
    // in that time takes these values as the user's own: the output itself
    // is still lowered then.
    std::optional<SavedState> m_restoring;
    quint64 m_restoreGeneration = 0;
    // The last balance read from a non-silent output, for fading up from silence.
    QList<float> m_balance;
    ClockTimer m_transitionTimer;
    ClockTimer m_deferredDuck;
    ClockTimer m_deferredRestore;
};
