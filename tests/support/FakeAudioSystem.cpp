#include "support/FakeAudioSystem.h"

AudioDevice FakeAudioSystem::microphone(const QString &name, quint32 index, quint32 channels, quint32 rate)
{
    return AudioDevice { index, name, name + QStringLiteral(" microphone"), false, channels, rate };
}

AudioDevice FakeAudioSystem::monitor(const QString &name, quint32 index)
{
    return AudioDevice { index, name, QStringLiteral("Monitor of ") + name, true, 2, 48000 };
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
    return {};
}

std::optional<QString> FakeAudioSystem::defaultSourceName()
{
    std::lock_guard lock(m_mutex);
    return m_defaultSource;
}

std::optional<QString> FakeAudioSystem::defaultSinkName()
{
    return std::nullopt;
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
        m_defaultSourceRequests.append(name);
        if (m_refuseDefaultChanges)
            return false;
        m_defaultSource = name;
    }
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
    Q_EMIT devicesChanged();
}

void FakeAudioSystem::removeSource(const QString &name)
{
    {
        std::lock_guard lock(m_mutex);
        m_sources.removeIf([&](const AudioDevice &device) { return device.name == name; });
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
    Q_EMIT connectedChanged(connected);
}

void FakeAudioSystem::setRefuseDefaultChanges(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseDefaultChanges = refuse;
}

QStringList FakeAudioSystem::defaultSourceRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultSourceRequests;
}
