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
    static AudioDevice speaker(const QString &name, quint32 index, QList<float> channelVolumes, bool muted = false);

    bool isConnected() override;
    QList<AudioDevice> sources() override;
    QList<AudioDevice> sinks() override;
    std::optional<QString> defaultSourceName() override;
    std::optional<QString> defaultSinkName() override;
    QList<AudioInputClient> inputClients() override;
    bool setDefaultSource(const QString &name) override;
    bool setSinkVolume(const QString &name, const QList<float> &channelVolumes) override;
    bool setSinkMute(const QString &name, bool muted) override;

    // Control surface.
    void setSources(QList<AudioDevice> sources, std::optional<QString> defaultSource);
    void removeSource(const QString &name);
    void setInputClients(QList<AudioInputClient> clients);
    void setConnected(bool connected);
    void setRefuseDefaultChanges(bool refuse);
    QStringList defaultSourceRequests() const;
    void setSinks(QList<AudioDevice> sinks, std::optional<QString> defaultSink);
    // Changes a source's or sink's volume as another program would.
    void changeVolume(const QString &deviceName, QList<float> channelVolumes);
    // Every write of a sink's volume or mute, in order: "volume 0.40,0.20", "mute true".
    QStringList sinkWrites() const;
    void clearSinkWrites();

private:
    mutable std::mutex m_mutex;
    bool m_connected = true;
    bool m_refuseDefaultChanges = false;
    QList<AudioDevice> m_sources;
    QList<AudioDevice> m_sinks;
    std::optional<QString> m_defaultSink;
    QStringList m_sinkWrites;
    std::optional<QString> m_defaultSource;
    QList<AudioInputClient> m_clients;
    QStringList m_defaultSourceRequests;
};
