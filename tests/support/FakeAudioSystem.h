#pragma once

#include "platform/AudioSystem.h"

#include <QStringList>

#include <mutex>

// Scripted sound-server state. Tests change it through the control surface,
// which emits the change signals as the real server's events would.
class FakeAudioSystem final : public AudioSystem
{
    Q_OBJECT
public:
    static AudioDevice microphone(const QString &name, quint32 index, quint32 channels = 1, quint32 rate = 48000);
    static AudioDevice monitor(const QString &name, quint32 index);

    bool isConnected() override;
    QList<AudioDevice> sources() override;
    QList<AudioDevice> sinks() override;
    std::optional<QString> defaultSourceName() override;
    std::optional<QString> defaultSinkName() override;
    QList<AudioInputClient> inputClients() override;
    bool setDefaultSource(const QString &name) override;

    // Control surface.
    void setSources(QList<AudioDevice> sources, std::optional<QString> defaultSource);
    void removeSource(const QString &name);
    void setInputClients(QList<AudioInputClient> clients);
    void setConnected(bool connected);
    void setRefuseDefaultChanges(bool refuse);
    QStringList defaultSourceRequests() const;

private:
    mutable std::mutex m_mutex;
    bool m_connected = true;
    bool m_refuseDefaultChanges = false;
    QList<AudioDevice> m_sources;
    std::optional<QString> m_defaultSource;
    QList<AudioInputClient> m_clients;
    QStringList m_defaultSourceRequests;
};
