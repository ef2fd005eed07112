/*
 * Saves the default output's volume and mute state once, then moves the output between that state
 * and a ducked one using three clock timers. startDucking() saves the state and schedules
 * runDeferredDuck(). stopDucking() moves the saved state into m_restoring and schedules
 * runDeferredRestore(), which fades back and then calls restoreFinished(); restoreNow() does the
 * same at once. Clearing the saved values is what cancels a pending duck, and m_restoreGeneration
 * lets only the latest restore clear m_restoring. Every read and write looks up the default sink
 * afresh through AudioSystem.
 */
#include "audio/AudioDuckingService.h"

#include "audio/MicrophoneAvailabilityChecker.h"
#include "platform/NumberText.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/FileLogger.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

void fileLog(const QString &message)
{
    FileLogger::shared().log(message);
}

QString twoDecimals(double value)
{
    return NumberText::fixed(value, 2);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Above this the output is audible enough to carry a channel balance.
constexpr float audibleLevel = 0.001f;

} // namespace

AudioDuckingService &AudioDuckingService::shared()
{
    // Never destroyed: its timers must not outlive the clock at exit.
    static auto *instance = new AudioDuckingService();
    return *instance;
}

void AudioDuckingService::startDucking(AudioDuckingMode mode, float requestedLevel)
{
    fileLog(QStringLiteral("🔊 [Ducking] startDucking called: mode=") + rawValue(mode) + QStringLiteral(" level=")
        + NumberText::describe(requestedLevel));
    // A fraction of the user's volume, whatever the settings file says: above
    // 1 it would turn the output up while recording. Not a number counts as
    // 0, as it does for a volume.
    const float level = std::isnan(requestedLevel) ? 0.0f : std::clamp(requestedLevel, 0.0f, 1.0f);
    if (mode == AudioDuckingMode::off) {
        fileLog(QStringLiteral("🔊 [Ducking] mode is .off → skipping"));
        return;
    }
    if (MicrophoneAvailabilityChecker::shared().isCallActive()) {
        fileLog(QStringLiteral("🔊 [Ducking] skipped → a call is active (call app on the mic)"));
        return;
    }
    // Every call application is seen through the recording clients above;
    // there is no older system without them to fall back for.

    m_transitionTimer.stop();
    if (m_restoring) {
        // The output is still on its way back: what it returns to is the
        // user's state, not the lowered volume it shows now.
        m_savedVolume = m_restoring->volume;
        m_savedMuteState = m_restoring->muted;
        m_restoring.reset();
    } else {
        m_savedVolume = getOutputVolume();
        m_savedMuteState = getOutputMute();
    }
    // A mute state that could not be read is logged as false.
    const bool muted = m_savedMuteState.value_or(false);
    fileLog(QStringLiteral("🔊 [Ducking] saved volume=")
        + (m_savedVolume ? twoDecimals(*m_savedVolume) : QStringLiteral("nil")) + QStringLiteral(" muted=")
        + flagText(muted));
    SystemLog::write(QStringLiteral("🔊 [AudioDucking] Saving state - volume: ")
        + NumberText::describe(m_savedVolume.value_or(-1.0f)) + QStringLiteral(", muted: ") + flagText(muted));

    // Only the mode and the clamped level are captured; the saved state is checked again when the
    // timer fires, so a stopDucking() during the wait cancels the duck.
    m_deferredDuck.startOnce(deferral, [this, mode, level] { runDeferredDuck(mode, level); });
}

void AudioDuckingService::runDeferredDuck(AudioDuckingMode mode, float level)
{
    // Both empty means stopDucking() or restoreNow() ran during the wait.
    if (!m_savedVolume && !m_savedMuteState) {
        fileLog(QStringLiteral("🔊 [Ducking] deferred fade cancelled → stopDucking already restored"));
        return;
    }
    switch (mode) {
    case AudioDuckingMode::mute:
        SystemLog::write(QStringLiteral("🔊 [AudioDucking] Muting system audio"));
        // The switch is muted only once the fade to 0 has ended; the restore unmutes before fading
        // back up.
        fadeVolume(0.0f, [this] { setOutputMute(true); });
        break;
    case AudioDuckingMode::lower: {
        // With a saved volume of 0.8 and a level of 0.25 the target is 0.2; when the volume could
        // not be read, the base is 1.
        const float base = m_savedVolume.value_or(1.0f);
        const float target = level * base;
        fileLog(QStringLiteral("🔊 [Ducking] LOWER: current=") + twoDecimals(base) + QStringLiteral(" → target=")
            + twoDecimals(target));
        SystemLog::write(QStringLiteral("🔊 [AudioDucking] LOWER MODE: current=") + twoDecimals(base)
            + QStringLiteral(" × ") + NumberText::fixed(level * 100.0, 0) + QStringLiteral("% = target ")
            + twoDecimals(target));
        fadeVolume(target, [this, target] {
            const auto now = getOutputVolume();
            fileLog(QStringLiteral("🔊 [Ducking] fade complete → now at target ") + twoDecimals(target)
                + QStringLiteral(" (reads ") + (now ? twoDecimals(*now) : QStringLiteral("nil")) + QStringLiteral(")"));
        });
        break;
    }
    case AudioDuckingMode::off:
        break;
    }
}

void AudioDuckingService::stopDucking()
{
    if (!m_savedVolume && !m_savedMuteState) {
        // Whatever fade runs now is a restore: stopping it would leave the
        // output lowered for good.
        SystemLog::write(QStringLiteral("🔊 [AudioDucking] No saved state to restore"));
        return;
    }
    m_transitionTimer.stop();
    const SavedState saved { m_savedVolume, m_savedMuteState };
    SystemLog::write(QStringLiteral("🔊 [AudioDucking] Will restore - volume: ")
        + NumberText::describe(saved.volume.value_or(-1.0f)) + QStringLiteral(", muted: ")
        + flagText(saved.muted.value_or(false)));
    // Cleared at once, so a duck still waiting finds nothing to do.
    m_savedVolume.reset();
    m_savedMuteState.reset();
    m_restoring = saved;
    // Each stop gets a new number, so a fade that finishes after a newer stop or a restoreNow()
    // finds a different number and leaves m_restoring alone.
    const quint64 generation = ++m_restoreGeneration;
    m_deferredRestore.startOnce(deferral, [this, saved, generation] { runDeferredRestore(saved, generation); });
}

void AudioDuckingService::restoreNow()
{
    m_deferredDuck.stop();
    m_deferredRestore.stop();
    m_transitionTimer.stop();
    // startDucking() clears m_restoring and stopDucking() clears the saved values, so at most one
    // of them is set; whichever is set holds the user's state.
    SavedState saved = m_restoring.value_or(SavedState {});
    if (m_savedVolume || m_savedMuteState)
        saved = { m_savedVolume, m_savedMuteState };
    m_savedVolume.reset();
    m_savedMuteState.reset();
    m_restoring.reset();
    // Bumped so that no completion from an earlier restore can clear a later m_restoring.
    ++m_restoreGeneration;
    if (saved.muted)
        setOutputMute(*saved.muted);
    if (saved.volume)
        setOutputVolume(*saved.volume);
}

void AudioDuckingService::runDeferredRestore(SavedState saved, quint64 generation)
{
    // Mute is put back before the fade, so an output muted by a mute-mode duck can be heard while
    // its volume rises.
    if (saved.muted)
        setOutputMute(*saved.muted);
    if (!saved.volume) {
        restoreFinished(generation);
        return;
    }
    const float volume = *saved.volume;
    fadeVolume(volume, [this, volume, generation] {
        SystemLog::write(QStringLiteral("🔊 [AudioDucking] Volume restored to ")
            + QString::number(static_cast<int>(volume * 100.0f)) + QStringLiteral("%"));
        restoreFinished(generation);
    });
}

void AudioDuckingService::restoreFinished(quint64 generation)
{
    if (generation == m_restoreGeneration)
        m_restoring.reset();
}

void AudioDuckingService::fadeVolume(float target, std::function<void()> completion)
{
    // With no readable volume there is nothing to fade from, so the target is set in one step.
    const auto start = getOutputVolume();
    if (!start) {
        setOutputVolume(target);
        if (completion)
            completion();
        return;
    }
    // Within 0.01 of the target the fade is skipped and the completion runs at once.
    if (std::abs(*start - target) < 0.01f) {
        if (completion)
            completion();
        return;
    }
    const float from = *start;
    const float delta = target - from;
    // The counter is shared so each tick of the repeating timer sees the count from the one
    // before.
    auto step = std::make_shared<int>(0);
    m_transitionTimer.startRepeating(
        transitionDuration / transitionSteps, [this, from, delta, target, step, completion = std::move(completion)] {
            const int n = ++*step;
            const float progress = static_cast<float>(n) / transitionSteps;
            // Ease-out over 0.02 s ticks. At step 5 of 15, p = 1/3 and 1 − (2/3)² ≈ 0.556 of the
            // way, so a fade from 0.8 to 0.2 reads 0.8 − 0.6 × 0.556 ≈ 0.467.
            setOutputVolume(from + delta * (1.0f - (1.0f - progress) * (1.0f - progress)));
            if (n < transitionSteps)
                return;
            // Kept alive by the timer's own call while it is stopped.
            const auto done = completion;
            m_transitionTimer.stop();
            // The target is set exactly, so rounding in from + delta cannot leave the last step
            // slightly off.
            setOutputVolume(target);
            if (done)
                done();
        });
}

std::optional<AudioDevice> AudioDuckingService::defaultOutputDevice()
{
    AudioSystem &audio = Platform::service<AudioSystem>();
    auto device = audio.defaultSink();
    if (!device) {
        SystemLog::write(QStringLiteral("🔴 [AudioDucking] Failed to get default output device: ")
            + (audio.isConnected() ? QStringLiteral("no default sink") : QStringLiteral("sound server unreachable")));
    }
    return device;
}

std::optional<float> AudioDuckingService::getOutputVolume()
{
    const auto device = defaultOutputDevice();
    if (!device)
        return std::nullopt;
    if (device->channelVolumes.isEmpty()) {
        SystemLog::write(QStringLiteral("🔴 [AudioDucking] Failed to get volume from any element"));
        return std::nullopt;
    }
    const float volume = device->volume();
    // The balance is only taken from an audible output: near silence, for example with every
    // channel at 0, the channel ratios carry nothing.
    if (volume > audibleLevel)
        m_balance = device->channelVolumes;
    SystemLog::write(
        QStringLiteral("🔊 [AudioDucking] Got volume ") + twoDecimals(volume) + QStringLiteral(" from element 0"));
    return volume;
}

void AudioDuckingService::setOutputVolume(float value)
{
    const auto device = defaultOutputDevice();
    if (!device)
        return;
    // No ceiling at 100 %: the server allows more, and a restore must give a
    // user's boost back as it was. The server caps what it cannot take.
    value = std::isnan(value) ? 0.0f : std::max(value, 0.0f);
    QList<float> shape = device->channelVolumes;
    // A nearly silent output cannot supply its own shape, so the last audible balance is used if
    // its channel count still matches.
    if (device->volume() <= audibleLevel && m_balance.size() == shape.size())
        shape = m_balance;
    if (shape.isEmpty())
        shape = QList<float>(std::max<qsizetype>(1, device->channels), 1.0f);
    if (Platform::service<AudioSystem>().setSinkVolume(device->name, withVolumeLevel(shape, value))) {
        SystemLog::write(
            QStringLiteral("🔊 [AudioDucking] Set volume to ") + twoDecimals(value) + QStringLiteral(" on element 0"));
    } else {
        SystemLog::write(QStringLiteral("🔴 [AudioDucking] Failed to set volume on any element"));
    }
}

std::optional<bool> AudioDuckingService::getOutputMute()
{
    const auto device = defaultOutputDevice();
    if (!device)
        return std::nullopt;
    return device->muted;
}

void AudioDuckingService::setOutputMute(bool muted)
{
    const auto device = defaultOutputDevice();
    if (!device)
        return;
    if (!Platform::service<AudioSystem>().setSinkMute(device->name, muted))
        SystemLog::write(QStringLiteral("🔴 [AudioDucking] Failed to set mute state: ") + device->name);
}
