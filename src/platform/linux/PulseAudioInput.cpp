/*
 * Opens a float32 record stream on a sound server source through the shared PulseAudioContext,
 * waits up to three seconds for it to become ready, and returns a PulseCapture that owns the
 * stream. The stream's callbacks run on the loop thread and share a StreamState with the capture.
 * Samples reach onSamples there, in blocks of the requested duration, while failure and move
 * notices are posted to the main thread and dropped once the capture is gone. Destroying the
 * capture detaches the callbacks and ends the stream, or leaves a stream still being created to
 * endAbandonedStream.
 */
#include "platform/linux/PulseAudioInput.h"

#include "platform/linux/PulseAudioContext.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace {

// Bounds the wait for the stream's first READY or failure after connecting.
constexpr auto startTimeout = std::chrono::seconds(3);

// What the stream's callbacks share with the capture object. Main-thread
// notifications check `alive`, so none runs after the capture was destroyed.
struct StreamState
{
    // Copied in open; invoked from the loop thread (onSamples) or posted to the main thread
    // (onFailed, onMoved).
    AudioCaptureHandlers handlers;
    PulseAudioContext *context = nullptr;
    // Shared with each posted notification, so the flag outlives this struct and late
    // notifications can still read it.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::promise<bool> started;
    // Ensures the started promise is set at most once; failures after that go to onFailed instead.
    bool startSettled = false;
    // Replaced in open by the frame count of the requested block duration.
    qsizetype blockFrames = 160;
    quint32 channels = 1;
};

// Owns the last stream reference once the capture is gone. READY leads to a disconnect, which
// comes back here as TERMINATED, where the reference is released.
void endAbandonedStream(pa_stream *stream, void *)
{
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        pa_stream_disconnect(stream); // comes back here as terminated
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        pa_stream_unref(stream);
        break;
    default:
        break;
    }
}

class PulseCapture final : public AudioCapture
{
public:
    PulseCapture(std::shared_ptr<PulseAudioContext> context, std::unique_ptr<StreamState> state)
        : m_context(std::move(context))
        , m_state(std::move(state))
    {
    }

    ~PulseCapture() override
    {
        // Cleared first, so notifications already queued on the main thread do nothing.
        m_state->alive->store(false);
        PulseAudioContext::Lock lock(*m_context);
        if (!m_stream)
            return;
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
            // The server has not created the stream yet (a start that timed
            // out), and libpulse cannot disconnect it before then: it would
            // go on recording with nobody to stop it. It is ended as soon as
            // it exists; that handler owns this reference from now on.
            pa_stream_set_state_callback(m_stream, &endAbandonedStream, nullptr);
            return;
        }
        // Detached so no state callback can reach the StreamState, which is freed along with this
        // object.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    quint32 sourceIndex() const override { return m_sourceIndex; }
    QString sourceName() const override { return m_sourceName; }
    quint32 sampleRate() const override { return m_sampleRate; }
    quint32 channels() const override { return m_state->channels; }

    pa_stream *m_stream = nullptr;
    quint32 m_sourceIndex = PA_INVALID_INDEX;
    QString m_sourceName;
    quint32 m_sampleRate = 0;
    std::shared_ptr<PulseAudioContext> m_context;
    std::unique_ptr<StreamState> m_state;
};

// The handler is copied into the queued call, and only the alive flag is consulted there, never
// the StreamState.
void notifyMain(StreamState *state, const std::function<void()> &handler)
{
    if (!handler)
        return;
    state->context->postToMain([alive = state->alive, handler] {
        if (alive->load())
            handler();
    });
}

void onStreamState(pa_stream *stream, void *userData)
{
    auto *state = static_cast<StreamState *>(userData);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // Setting a std::promise twice throws, so later READY or failure states skip it.
        if (!state->startSettled) {
            state->startSettled = true;
            state->started.set_value(true);
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        if (!state->startSettled) {
            state->startSettled = true;
            state->started.set_value(false);
        } else {
            // A failure after a successful start is reported to the owner instead of to open.
            notifyMain(state, state->handlers.onFailed);
        }
        break;
    default:
        break;
    }
}

// Drains everything readable, one fragment per peek, splitting each into blocks. Stereo has 8-byte
// frames, so 7680 bytes make 960 frames and, with 480-frame blocks, two onSamples calls; a final
// partial block is passed as is.
void onStreamRead(pa_stream *stream, size_t, void *userData)
{
    auto *state = static_cast<StreamState *>(userData);
    const size_t frameBytes = sizeof(float) * state->channels;
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // A peek failure, or zero bytes when nothing is buffered, ends the drain without a drop.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data) carries nothing to hand on.
        if (data && state->handlers.onSamples) {
            const auto *samples = static_cast<const float *>(data);
            qsizetype frames = static_cast<qsizetype>(bytes / frameBytes);
            while (frames > 0) {
                const qsizetype block = std::min(frames, state->blockFrames);
                state->handlers.onSamples(samples, block, state->channels);
                samples += block * state->channels;
                frames -= block;
            }
        }
        // Called for holes as well, since every successful peek must be dropped before the next
        // one.
        pa_stream_drop(stream);
    }
}

void onStreamMoved(pa_stream *, void *userData)
{
    auto *state = static_cast<StreamState *>(userData);
    notifyMain(state, state->handlers.onMoved);
}

} // namespace

PulseAudioInput::PulseAudioInput(std::shared_ptr<PulseAudioContext> context)
    : m_context(std::move(context))
{
}

std::unique_ptr<AudioCapture> PulseAudioInput::open(const AudioCaptureRequest &request, AudioCaptureHandlers handlers)
{
    // May block up to ensureConnected's default timeout.
    if (!m_context->ensureConnected())
        throw AudioInputError("the sound server is not reachable");

    const PulseAudioContext::Snapshot snapshot = m_context->snapshot();
    // A requested name wins; otherwise the default is used. With neither, sourceName is empty,
    // nothing matches and "no such source" is thrown.
    const std::optional<QString> sourceName = request.sourceName ? request.sourceName : snapshot.defaultSource;
    const auto source = std::find_if(snapshot.sources.begin(), snapshot.sources.end(),
        [&](const AudioDevice &device) { return sourceName && device.name == *sourceName; });
    if (source == snapshot.sources.end())
        throw AudioInputError("no such source");

    pa_sample_spec format {};
    format.format = PA_SAMPLE_FLOAT32LE;
    // A zero rate or channel count in the request means the source's own value.
    // pa_sample_spec_valid then rejects anything still zero or out of range.
    format.rate = request.sampleRate ? request.sampleRate : source->sampleRate;
    format.channels = static_cast<uint8_t>(request.channels ? request.channels : source->channels);
    if (!pa_sample_spec_valid(&format))
        throw AudioInputError("unusable sample format");

    auto state = std::make_unique<StreamState>();
    state->handlers = std::move(handlers);
    state->context = m_context.get();
    state->channels = format.channels;
    // At 48000 Hz with 20 ms blocks this gives 960 frames. The floor of 1 keeps the block loop in
    // onStreamRead moving when the duration is 0.
    state->blockFrames
        = std::max<qsizetype>(1, static_cast<qsizetype>(format.rate) * request.blockDuration.count() / 1000);
    auto started = state->started.get_future();
    // Built before the stream exists, so every throw below destroys it, and its destructor
    // releases whatever stream was made.
    auto capture = std::make_unique<PulseCapture>(m_context, std::move(state));
    capture->m_sampleRate = format.rate;
    {
        PulseAudioContext::Lock lock(*m_context);
        pa_context *context = m_context->contextLocked();
        if (!context)
            throw AudioInputError("the sound server is not reachable");
        pa_channel_map map;
        pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
        capture->m_stream = pa_stream_new_with_proplist(context, "Zembra capture", &format, &map, properties);
        pa_proplist_free(properties);
        if (!capture->m_stream)
            throw AudioInputError("the record stream could not be created");
        StreamState *raw = capture->m_state.get();
        pa_stream_set_state_callback(capture->m_stream, &onStreamState, raw);
        pa_stream_set_read_callback(capture->m_stream, &onStreamRead, raw);
        pa_stream_set_moved_callback(capture->m_stream, &onStreamMoved, raw);

        pa_buffer_attr attributes {};
        // The maximum is left to the server. fragsize asks for delivery in one block: 20 ms of
        // mono float at 48000 Hz is 3840 bytes.
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(
            pa_usec_to_bytes(static_cast<pa_usec_t>(request.blockDuration.count()) * PA_USEC_PER_MSEC, &format));
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        // A named source stays pinned; a stream on the default may be moved by the server, which
        // onMoved reports.
        if (request.sourceName)
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
        // A null device name lets the server choose its default source.
        const QByteArray device = request.sourceName ? request.sourceName->toUtf8() : QByteArray();
        if (pa_stream_connect_record(
                capture->m_stream, request.sourceName ? device.constData() : nullptr, &attributes, flags)
            < 0)
            throw AudioInputError("the record stream could not be connected");
    }
    // On timeout or failure the throw destroys the capture, whose destructor handles a stream
    // still being created.
    if (started.wait_for(startTimeout) != std::future_status::ready || !started.get())
        throw AudioInputError("the record stream did not start");
    {
        PulseAudioContext::Lock lock(*m_context);
        // Read after READY because, when no source was named, the server picks the source, and it
        // may differ from the one looked up above.
        capture->m_sourceIndex = pa_stream_get_device_index(capture->m_stream);
        if (const char *name = pa_stream_get_device_name(capture->m_stream))
            capture->m_sourceName = QString::fromUtf8(name);
    }
    return capture;
}
