/*
 * Plays short recording cues from the program's bundled Qt resources. Each cue method passes a
 * fixed resource name to playSound. playSound reads the settings afresh, registers the resource
 * bundle once, opens and decodes the AIFF data, and hands the samples to the platform sound player
 * at the configured volume. Every failure is written to the system log and the method returns, so
 * callers never see an error.
 */
#include "audio/SoundEffectsService.h"

#include "audio/AiffDecoder.h"
#include "platform/Platform.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemLog.h"
#include "core/AppSettings.h"

#include <QFile>

// Outside any namespace: the macro declares the resource initialiser by its global name.
static void initSoundResources()
{
    // C++ runs a function-local static's initializer only on the first call, so the bundle is
    // registered once no matter how many cues play.
    static const bool done = [] {
        Q_INIT_RESOURCE(zembra);
        return true;
    }();
    Q_UNUSED(done);
}

SoundEffectsService &SoundEffectsService::shared()
{
    static SoundEffectsService instance;
    return instance;
}

void SoundEffectsService::playStartSound()
{
    playSound(QStringLiteral("recording_start"), QStringLiteral("aif"));
}

void SoundEffectsService::playStopSound()
{
    playSound(QStringLiteral("recording_stop"), QStringLiteral("aif"));
}

void SoundEffectsService::playCancelSound()
{
    playSound(QStringLiteral("recording_cancel"), QStringLiteral("aif"));
}

void SoundEffectsService::playErrorSound()
{
    playSound(QStringLiteral("recording_error"), QStringLiteral("aif"));
}

void SoundEffectsService::playSound(const QString &name, const QString &type)
{
    const AppSettings settings = AppSettings::load();
    if (!settings.soundEffectsEnabled()) {
        SystemLog::write(QStringLiteral("🔊 [SoundEffects] Sound effects disabled, skipping: ") + name);
        return;
    }
    // The bundle must be registered before the ":/sounds/" path is opened, or QFile cannot find
    // it. Doing it after the settings check means nothing is registered while effects are off.
    initSoundResources();
    // For example, "recording_stop" and "aif" give ":/sounds/recording_stop.aif".
    QFile file(QStringLiteral(":/sounds/") + name + QLatin1Char('.') + type);
    if (!file.open(QIODevice::ReadOnly)) {
        SystemLog::write(
            QStringLiteral("🔴 [SoundEffects] Could not find sound file: ") + name + QLatin1Char('.') + type);
        return;
    }
    const float volume = settings.soundEffectsVolume();
    // Decoding or playing may throw; the catch turns that into a log line and an early return.
    try {
        Platform::service<SoundPlayer>().play(decodeAiff(file.readAll()), volume, name);
    } catch (const std::exception &error) {
        SystemLog::write(QStringLiteral("🔴 [SoundEffects] Error playing sound: ") + QString::fromUtf8(error.what()));
        return;
    }
    // The cast truncates, so a volume of 0.755 is logged as 75%.
    SystemLog::write(QStringLiteral("🔊 [SoundEffects] Playing: ") + name + QStringLiteral(" at volume ")
        + QString::number(static_cast<int>(volume * 100.0f)) + QStringLiteral("%"));
}
