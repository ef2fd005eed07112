/*
 * Keeps a cached input volume for the default audio source and emits a signal on every update. The
 * constructor reads the volume once, falling back to 0.5, and remembers the then-default source's
 * name and per-channel volumes. It then subscribes to the audio system's device-change signal.
 * Each notification compares that source's channel volumes with the last ones seen; on a
 * difference it queues a fresh read of the current default source. If there was no default source
 * at construction, no subscription is made and the value never changes.
 */
#include "audio/SystemVolumeService.h"

#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"

#include <QMetaObject>
#include <QPointer>

SystemVolumeService &SystemVolumeService::shared()
{
    // Never destroyed: it listens to the audio system until the process ends.
    static auto *instance = new SystemVolumeService();
    return *instance;
}

SystemVolumeService::SystemVolumeService(QObject *parent)
    : QObject(parent)
{
    assign(readInputVolume().value_or(0.5f));
    AudioSystem &audio = Platform::service<AudioSystem>();
    const auto source = audio.defaultSource();
    if (!source)
        return;
    m_watchedSource = source->name;
    m_lastSeenVolumes = source->channelVolumes;
    connect(&audio, &AudioSystem::devicesChanged, this, &SystemVolumeService::onDevicesChanged);
}

void SystemVolumeService::onDevicesChanged()
{
    // The device list changes for many reasons; only a new volume of the
    // watched source counts as that source's volume change.
    const auto source = Platform::service<AudioSystem>().sourceNamed(m_watchedSource);
    // Notifications whose channel volumes are unchanged, or whose watched source has gone, are
    // ignored. The stored volumes are updated only when they differ.
    if (!source || source->channelVolumes == m_lastSeenVolumes)
        return;
    m_lastSeenVolumes = source->channelVolumes;
    // The read is deferred to the event loop. The QPointer makes the queued call do nothing if
    // this object was deleted before it runs.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer(this)] {
            if (!self)
                return;
            // A failed read leaves the old value in place and emits nothing.
            if (const auto volume = self->readInputVolume())
                self->assign(*volume);
        },
        Qt::QueuedConnection);
}

std::optional<float> SystemVolumeService::readInputVolume()
{
    AudioSystem &audio = Platform::service<AudioSystem>();
    // An unreachable server is only logged. The method carries on and lets the missing default
    // name decide the result.
    if (!audio.isConnected())
        SystemLog::write(
            QStringLiteral("🔴 [SystemVolume] Failed to get default input device: sound server unreachable"));
    const auto name = audio.defaultSourceName();
    if (!name) {
        SystemLog::write(QStringLiteral("🔴 [SystemVolume] No default input device found"));
        return std::nullopt;
    }
    const auto source = audio.sourceNamed(*name);
    if (!source || source->channelVolumes.isEmpty()) {
        SystemLog::write(QStringLiteral("🔴 [SystemVolume] Failed to get input volume: no volume for ") + *name);
        return std::nullopt;
    }
    return source->volume();
}

void SystemVolumeService::assign(float volume)
{
    m_inputVolume = volume;
    Q_EMIT inputVolumeChanged(volume);
}
