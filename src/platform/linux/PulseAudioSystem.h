/*
 * Declares the Linux AudioSystem. Every query and setter goes through a PulseAudioContext held by
 * shared pointer, so one connection can serve other classes as well, and the context's signals are
 * re-emitted as this class's own.
 */
#pragma once

#include "platform/AudioSystem.h"

#include <memory>

class PulseAudioContext;

// AudioSystem over the shared sound-server connection.
class PulseAudioSystem final : public AudioSystem
{
    Q_OBJECT
public:
    explicit PulseAudioSystem(std::shared_ptr<PulseAudioContext> context);

    bool isConnected() override;
    QList<AudioDevice> sources() override;
    QList<AudioDevice> sinks() override;
    std::optional<QString> defaultSourceName() override;
    std::optional<QString> defaultSinkName() override;
    QList<AudioInputClient> inputClients() override;
    bool setDefaultSource(const QString &name) override;
    bool setSinkVolume(const QString &name, const QList<float> &channelVolumes) override;
    bool setSinkMute(const QString &name, bool muted) override;

private:
    std::shared_ptr<PulseAudioContext> m_context;
};
