/*
 * Keeps a scripted sound-server state behind one mutex. The static helpers build sample devices,
 * the query overrides copy state out under the lock, and the control methods change it and then
 * emit the matching change signal. Every setter that emits lets go of the lock first, so a slot
 * that calls back into a query does not deadlock on the non-recursive mutex. Sink volume and mute
 * writes are logged as text in sinkWrites, whether or not a sink by that name exists.
 */
#include "support/FakeAudioSystem.h"

#include "platform/NumberText.h"

AudioDevice FakeAudioSystem::microphone(const QString &name, quint32 index, quint32 channels, quint32 rate)
{
    // A microphone's description is its name plus " microphone". Its channel count and rate come
    // from the caller.
    return AudioDevice { index, name, name + QStringLiteral(" microphone"), false, channels, rate };
}

AudioDevice FakeAudioSystem::monitor(const QString &name, quint32 index)
{
    // A monitor is always two channels at 48000, whatever device it monitors. Its description is
    // prefixed with "Monitor of ".
    return AudioDevice { index, name, QStringLiteral("Monitor of ") + name, true, 2, 48000 };
}

AudioDevice FakeAudioSystem::speaker(const QString &name, quint32 index, QList<float> channelVolumes, bool muted)
{
    // The channel count is taken from the volume list, so speaker("X", 3, {0.5f, 0.4f}) has 2
    // channels. The list must be measured here, before it is moved on the next line.
    AudioDevice device { index, name, name + QStringLiteral(" speaker"), false,
        static_cast<quint32>(channelVolumes.size()), 48000 };
    device.channelVolumes = std::move(channelVolumes);
    device.muted = muted;
    return device;
}

bool FakeAudioSystem::isConnected()
{
    std::lock_guard lock(m_mutex);
    return m_connected;
}

QList<AudioDevice> FakeAudioSystem::sources()
{
    std::lock_guard lock(m_mutex);
    return m_sources;
}

QList<AudioDevice> FakeAudioSystem::sinks()
{
    std::lock_guard lock(m_mutex);
    return m_sinks;
}

std::optional<QString> FakeAudioSystem::defaultSourceName()
{
    std::lock_guard lock(m_mutex);
    return m_defaultSource;
}

std::optional<QString> FakeAudioSystem::defaultSinkName()
{
    std::lock_guard lock(m_mutex);
    return m_defaultSink;
}

QList<AudioInputClient> FakeAudioSystem::inputClients()
{
    std::lock_guard lock(m_mutex);
    return m_clients;
}

bool FakeAudioSystem::setDefaultSource(const QString &name)
{
    {
        std::lock_guard lock(m_mutex);
        // The request is recorded before the refusal check, so defaultSourceRequests also lists
        // names that were refused.
        m_defaultSourceRequests.append(name);
        if (m_refuseDefaultChanges)
            return false;
        m_defaultSource = name;
    }
    // The signal is queued, so it arrives on a later event-loop turn and never inside this call.
    // By then the lock has already been released.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT defaultDevicesChanged(); }, Qt::QueuedConnection);
    return true;
}

void FakeAudioSystem::setSources(QList<AudioDevice> sources, std::optional<QString> defaultSource)
{
    {
        std::lock_guard lock(m_mutex);
        m_sources = std::move(sources);
        m_defaultSource = std::move(defaultSource);
    }
    // The signal is emitted outside the lock, so connected slots can query the fake without
    // blocking on the same mutex.
    Q_EMIT devicesChanged();
}

void FakeAudioSystem::removeSource(const QString &name)
{
    {
        std::lock_guard lock(m_mutex);
        m_sources.removeIf([&](const AudioDevice &device) { return device.name == name; });
        // Removing the default source leaves no default, so defaultSourceName then answers empty.
        if (m_defaultSource == name)
            m_defaultSource.reset();
    }
    Q_EMIT devicesChanged();
}

void FakeAudioSystem::setInputClients(QList<AudioInputClient> clients)
{
    {
        std::lock_guard lock(m_mutex);
        m_clients = std::move(clients);
    }
    Q_EMIT inputClientsChanged();
}

void FakeAudioSystem::setConnected(bool connected)
{
    {
        std::lock_guard lock(m_mutex);
        m_connected = connected;
    }
    // The signal carries the new value, and it is emitted even when the value did not change.
    Q_EMIT connectedChanged(connected);
}

void FakeAudioSystem::setRefuseDefaultChanges(bool refuse)
{
    std::lock_guard lock(m_mutex);
    // Nothing is emitted here. The flag only affects later setDefaultSource calls, and those calls
    // are still recorded.
    m_refuseDefaultChanges = refuse;
}

QStringList FakeAudioSystem::defaultSourceRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultSourceRequests;
}

bool FakeAudioSystem::setSinkVolume(const QString &name, const QList<float> &channelVolumes)
{
    {
        std::lock_guard lock(m_mutex);
        QStringList texts;
        for (const float volume : channelVolumes)
            texts.append(NumberText::fixed(volume, 2));
        // The write is logged before the sink is looked up, so an unknown name still appears.
        // Volumes {0.4, 0.2} log as "volume 0.40,0.20".
        m_sinkWrites.append(QStringLiteral("volume ") + texts.join(QLatin1Char(',')));
        for (AudioDevice &sink : m_sinks) {
            if (sink.name == name) {
                // Only the first sink with this name changes, and no signal is emitted, unlike
                // changeVolume.
                sink.channelVolumes = channelVolumes;
                return true;
            }
        }
    }
    // Returns false only when no sink has the name.
    return false;
}

bool FakeAudioSystem::setSinkMute(const QString &name, bool muted)
{
    std::lock_guard lock(m_mutex);
    // As with volume, the write is logged even when the lookup below finds nothing.
    m_sinkWrites.append(muted ? QStringLiteral("mute true") : QStringLiteral("mute false"));
    for (AudioDevice &sink : m_sinks) {
        if (sink.name == name) {
            sink.muted = muted;
            return true;
        }
    }
    return false;
}

void FakeAudioSystem::setSinks(QList<AudioDevice> sinks, std::optional<QString> defaultSink)
{
    {
        std::lock_guard lock(m_mutex);
        m_sinks = std::move(sinks);
        m_defaultSink = std::move(defaultSink);
    }
    Q_EMIT devicesChanged();
}

void FakeAudioSystem::changeVolume(const QString &deviceName, QList<float> channelVolumes)
{
    {
        std::lock_guard lock(m_mutex);
        // Both lists are searched and every device with the name changes, not just the first.
        // devicesChanged fires even when nothing matched.
        for (QList<AudioDevice> *devices : { &m_sources, &m_sinks }) {
            for (AudioDevice &device : *devices) {
                if (device.name == deviceName)
                    device.channelVolumes = channelVolumes;
            }
        }
    }
    Q_EMIT devicesChanged();
}

QStringList FakeAudioSystem::sinkWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_sinkWrites;
}

void FakeAudioSystem::clearSinkWrites()
{
    std::lock_guard lock(m_mutex);
    m_sinkWrites.clear();
}
