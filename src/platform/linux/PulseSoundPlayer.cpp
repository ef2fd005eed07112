/*
 * Plays each sound as a separate float32 playback stream on the default sink, driven by libpulse
 * callbacks. play creates the stream and a heap-allocated Playback holding a copy of the samples;
 * onWritable feeds samples as the server asks and requests a drain once all are written; onState
 * deletes the Playback when the stream fails or terminates. m_current tracks only the last started
 * sound, and starting another or destroying the player cuts it.
 */
#include "platform/linux/PulseSoundPlayer.h"

#include "platform/linux/PulseAudioContext.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <utility>

struct PulseSoundPlayer::Playback
{
    // The player's slot for the sound playing now, while this is it.
    Playback **currentSlot = nullptr;
    pa_stream *stream = nullptr;
    std::vector<float> samples;
    size_t written = 0; // samples handed to the server so far
    quint32 channels = 1;
    // Set when the player drops this sound: no more samples are written, and a stream still being
    // created is disconnected once ready.
    bool cut = false;
    bool draining = false;
};

namespace {

using Playback = PulseSoundPlayer::Playback;

void onWritable(pa_stream *stream, size_t bytes, void *userData)
{
    auto *playback = static_cast<Playback *>(userData);
    if (playback->cut)
        return;
    const size_t frameBytes = sizeof(float) * playback->channels;
    const size_t remaining = (playback->samples.size() - playback->written) * sizeof(float);
    // Only whole frames are written: with 2 channels a frame is 8 bytes, so a request for 100
    // bytes writes 96 and the rest waits for the next callback.
    size_t count = std::min(bytes, remaining);
    count -= count % frameBytes;
    if (count > 0) {
        // libpulse copies the data: the clip may go before the server plays it.
        pa_stream_write(stream, playback->samples.data() + playback->written, count, nullptr, 0, PA_SEEK_RELATIVE);
        playback->written += count / sizeof(float);
    }
    if (playback->written < playback->samples.size() || playback->draining)
        return;
    playback->draining = true;
    // Played out: the stream ends itself, and its end releases the playback.
    pa_operation *drain = pa_stream_drain(
        stream, [](pa_stream *stream, int, void *) { pa_stream_disconnect(stream); }, nullptr);
    if (drain)
        pa_operation_unref(drain);
}

void onState(pa_stream *stream, void *userData)
{
    auto *playback = static_cast<Playback *>(userData);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // Cut off while the server was still creating it.
        if (playback->cut)
            pa_stream_disconnect(stream);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        if (playback->currentSlot)
            *playback->currentSlot = nullptr;
        // Clearing the slot keeps m_current from pointing at the Playback freed below, and
        // removing the callbacks first means none arrives later with it as user data.
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        delete playback;
        break;
    default:
        break;
    }
}

} // namespace

PulseSoundPlayer::PulseSoundPlayer(std::shared_ptr<PulseAudioContext> context)
    : m_context(std::move(context))
{
}

PulseSoundPlayer::~PulseSoundPlayer()
{
    PulseAudioContext::Lock lock(*m_context);
    cutCurrentLocked();
}

void PulseSoundPlayer::play(const SoundClip &clip, float volume, const QString &name)
{
    pa_sample_spec format {};
    format.format = PA_SAMPLE_FLOAT32LE;
    format.rate = clip.sampleRate;
    // Clamping to one past PA_CHANNELS_MAX keeps an oversized count invalid: 300 channels cast
    // straight to uint8_t would wrap to 44, which would pass the check.
    format.channels = static_cast<uint8_t>(std::min<quint32>(clip.channels, PA_CHANNELS_MAX + 1));
    // The validity check runs first, so zero channels fail there before the modulo could divide by
    // zero; the samples must also fill whole frames.
    if (!pa_sample_spec_valid(&format) || clip.samples.empty() || clip.samples.size() % clip.channels != 0)
        throw SoundPlaybackError("the sound has no playable samples");
    if (!m_context->ensureConnected())
        throw SoundPlaybackError("the sound server is not reachable");

    PulseAudioContext::Lock lock(*m_context);
    pa_context *context = m_context->contextLocked();
    if (!context)
        throw SoundPlaybackError("the sound server is not reachable");
    pa_channel_map map;
    pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist *properties = pa_proplist_new();
    const QByteArray utf8Name = name.toUtf8();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(properties, PA_PROP_EVENT_ID, utf8Name.constData());
    pa_stream *stream = pa_stream_new_with_proplist(context, utf8Name.constData(), &format, &map, properties);
    pa_proplist_free(properties);
    if (!stream)
        throw SoundPlaybackError("the playback stream could not be created");

    auto *playback = new Playback();
    playback->stream = stream;
    playback->samples = clip.samples;
    playback->channels = format.channels;
    pa_stream_set_state_callback(stream, &onState, playback);
    pa_stream_set_write_callback(stream, &onWritable, playback);
    pa_cvolume streamVolume;
    // NaN becomes silence and other volumes are clamped to 0..1 before scaling, so 0.5 gives half
    // of PA_VOLUME_NORM.
    pa_cvolume_set(&streamVolume, format.channels,
        static_cast<pa_volume_t>(
            std::lround(std::clamp(std::isnan(volume) ? 0.0f : volume, 0.0f, 1.0f) * PA_VOLUME_NORM)));
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, &streamVolume, nullptr) < 0) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        delete playback;
        throw SoundPlaybackError("the playback stream could not be connected");
    }
    // The previous sound is cut only after the new stream has connected, so a sound that fails to
    // start leaves the current one playing.
    cutCurrentLocked();
    playback->currentSlot = &m_current;
    m_current = playback;
}

void PulseSoundPlayer::cutCurrentLocked()
{
    // A playback that ended by itself has cleared the slot already.
    Playback *current = std::exchange(m_current, nullptr);
    if (!current)
        return;
    current->currentSlot = nullptr;
    current->cut = true;
    // A stream not yet ready is left to onState, which disconnects it when it reaches READY
    // because cut is set.
    if (pa_stream_get_state(current->stream) == PA_STREAM_READY)
        pa_stream_disconnect(current->stream);
}
