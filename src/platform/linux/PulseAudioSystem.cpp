/*
 * Answers device queries and changes sink and default-source settings over a PulseAudioContext.
 * Queries bring the connection up with ensureConnected and then read the context's cached snapshot
 * rather than asking the server. Setters send one request through runOperation and, only when it
 * reports success, write the same change into that snapshot, so the next query already shows it.
 * The context's change signals are passed straight on as AudioSystem's own.
 */
#include "platform/linux/PulseAudioSystem.h"

#include "platform/linux/PulseAudioContext.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

PulseAudioSystem::PulseAudioSystem(std::shared_ptr<PulseAudioContext> context)
    : m_context(std::move(context))
{
    connect(m_context.get(), &PulseAudioContext::connectedChanged, this, &AudioSystem::connectedChanged);
    connect(m_context.get(), &PulseAudioContext::devicesChanged, this, &AudioSystem::devicesChanged);
    connect(m_context.get(), &PulseAudioContext::defaultDevicesChanged, this, &AudioSystem::defaultDevicesChanged);
    connect(m_context.get(), &PulseAudioContext::inputClientsChanged, this, &AudioSystem::inputClientsChanged);
}

bool PulseAudioSystem::isConnected()
{
    // Reports what ensureConnected returns; the query methods below call it too but ignore its
    // result and return the snapshot as it stands.
    return m_context->ensureConnected();
}

QList<AudioDevice> PulseAudioSystem::sources()
{
    m_context->ensureConnected();
    return m_context->snapshot().sources;
}

QList<AudioDevice> PulseAudioSystem::sinks()
{
    m_context->ensureConnected();
    return m_context->snapshot().sinks;
}

std::optional<QString> PulseAudioSystem::defaultSourceName()
{
    m_context->ensureConnected();
    return m_context->snapshot().defaultSource;
}

std::optional<QString> PulseAudioSystem::defaultSinkName()
{
    m_context->ensureConnected();
    return m_context->snapshot().defaultSink;
}

QList<AudioInputClient> PulseAudioSystem::inputClients()
{
    m_context->ensureConnected();
    return m_context->snapshot().inputClients;
}

bool PulseAudioSystem::setDefaultSource(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    // utf8 is captured by reference, which holds because runOperation is called and finished
    // within this scope.
    const bool done = m_context->runOperation([&utf8](pa_context *context, auto callback, void *userData) {
        return pa_context_set_default_source(context, utf8.constData(), callback, userData);
    });
    if (done)
        m_context->noteDefaultSource(name);
    return done;
}

bool PulseAudioSystem::setSinkVolume(const QString &name, const QList<float> &channelVolumes)
{
    // Empty lists and more channels than a pa_cvolume can hold are refused before any request is
    // sent.
    if (channelVolumes.isEmpty() || channelVolumes.size() > PA_CHANNELS_MAX)
        return false;
    pa_cvolume volume {};
    volume.channels = static_cast<uint8_t>(channelVolumes.size());
    for (qsizetype channel = 0; channel < channelVolumes.size(); ++channel) {
        // The upper bound lets values above 1.0 through, up to the server's maximum, so a sink can
        // go past nominal volume; 0.5 becomes lround(0.5 * PA_VOLUME_NORM).
        const double scaled
            = std::clamp(static_cast<double>(channelVolumes[channel]), 0.0, 1.0 * PA_VOLUME_MAX / PA_VOLUME_NORM);
        volume.values[channel] = static_cast<pa_volume_t>(std::lround(scaled * PA_VOLUME_NORM));
    }
    const QByteArray utf8 = name.toUtf8();
    const bool done = m_context->runOperation([&](pa_context *context, auto callback, void *userData) {
        return pa_context_set_sink_volume_by_name(context, utf8.constData(), &volume, callback, userData);
    });
    if (done) {
        QList<float> stored;
        // The cache keeps the rounded volumes actually sent, not the caller's floats, so a later
        // query returns what the server was given.
        for (int channel = 0; channel < volume.channels; ++channel)
            stored.append(static_cast<float>(volume.values[channel]) / PA_VOLUME_NORM);
        m_context->noteSink(name, [&stored](AudioDevice &sink) { sink.channelVolumes = stored; });
    }
    return done;
}

bool PulseAudioSystem::setSinkMute(const QString &name, bool muted)
{
    const QByteArray utf8 = name.toUtf8();
    const bool done = m_context->runOperation([&](pa_context *context, auto callback, void *userData) {
        return pa_context_set_sink_mute_by_name(context, utf8.constData(), muted ? 1 : 0, callback, userData);
    });
    if (done)
        m_context->noteSink(name, [muted](AudioDevice &sink) { sink.muted = muted; });
    return done;
}
