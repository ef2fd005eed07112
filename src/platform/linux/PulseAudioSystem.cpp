#include "platform/linux/PulseAudioSystem.h"

#include "platform/linux/PulseAudioContext.h"

#include <pulse/pulseaudio.h>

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
    const bool done = m_context->runOperation([&utf8](pa_context *context, auto callback, void *userData) {
        return pa_context_set_default_source(context, utf8.constData(), callback, userData);
    });
    if (done)
        m_context->noteDefaultSource(name);
    return done;
}
