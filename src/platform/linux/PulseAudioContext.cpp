/*
 * Keeps one libpulse threaded main loop and context, and mirrors the server's sources, sinks,
 * defaults and recording clients into a Snapshot guarded by m_mutex. On READY it subscribes to
 * change events and starts four full list fetches. Each fetch gathers its items in a heap record
 * and swaps them into the snapshot in one step. The connection counts as established only when the
 * initial fetch countdown reaches zero. On failure or termination the snapshot is cleared and a
 * one-shot 500 ms timer replaces the context. The libpulse callbacks run on the loop thread under
 * the loop lock, and Qt signals are posted to the main thread. Request records are freed either by
 * their answer callback or, on cancellation, by releaseWhenCancelled, and m_outstandingRequests
 * counts those still held.
 */
#include "platform/linux/PulseAudioContext.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <future>
#include <type_traits>

namespace {

// PA_USEC_PER_MSEC is 1000, so the retry waits 500000 microseconds after a failed or lost
// connection.
constexpr pa_usec_t reconnectDelayUsec = 500 * PA_USEC_PER_MSEC;

// Yields a null QString when there is no property list or no such key, so callers can test the
// text without checking for null first.
QString proplistText(pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

// Templated because the source and sink info structs share every field read here.
template<typename Info>
AudioDevice deviceFrom(const Info *info, bool isMonitor)
{
    AudioDevice device;
    device.index = info->index;
    device.name = QString::fromUtf8(info->name);
    // A device without a description is shown by its name.
    device.description = QString::fromUtf8(info->description ? info->description : info->name);
    device.isMonitor = isMonitor;
    device.channels = info->sample_spec.channels;
    device.sampleRate = info->sample_spec.rate;
    // Volumes are scaled so PA_VOLUME_NORM reads as 1.0: a raw value of half of PA_VOLUME_NORM
    // becomes 0.5.
    for (int channel = 0; channel < info->volume.channels; ++channel)
        device.channelVolumes.append(static_cast<float>(info->volume.values[channel]) / PA_VOLUME_NORM);
    device.muted = info->mute != 0;
    return device;
}

// PulseAudio's canceller marks its source with its module as the driver;
// PipeWire's filter names its nodes and their link group after itself.
bool isEchoCancelSource(const pa_source_info *info)
{
    // Accepts both the hyphen and the underscore spelling, in any case.
    const auto mentions = [](const QString &text) {
        return text.contains(QLatin1String("echo-cancel"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("echo_cancel"), Qt::CaseInsensitive);
    };
    // A missing driver or name is read as empty text, which matches nothing.
    return mentions(QString::fromUtf8(info->driver ? info->driver : ""))
        || mentions(proplistText(info->proplist, "node.link-group"))
        || mentions(proplistText(info->proplist, "node.group"))
        || mentions(proplistText(info->proplist, "node.name"))
        || mentions(QString::fromUtf8(info->name ? info->name : ""));
}

// Sources made by a filter over a microphone, known by the names their makers
// give them: PulseAudio's canceller and virtual-source modules (the driver),
// PipeWire's filter chains (their node groups), and the noise suppressors
// users add (RNNoise plug-ins, NoiseTorch, EasyEffects), whose own name or
// their master's carries theirs. A remapped source is no filter: it passes
// its master's noise floor on.
bool isFilterSource(const pa_source_info *info)
{
    // Built once on first use. Marks are matched as substrings anywhere in the text, so "denois"
    // also catches longer names that contain it.
    static const QStringList marks {
        QStringLiteral("echo-cancel"),
        QStringLiteral("echo_cancel"),
        QStringLiteral("filter-chain"),
        QStringLiteral("filter_chain"),
        QStringLiteral("virtual-source"),
        QStringLiteral("ladspa"),
        QStringLiteral("rnnoise"),
        QStringLiteral("noisetorch"),
        QStringLiteral("nui_mic"),
        QStringLiteral("denois"),
        QStringLiteral("noise-suppress"),
        QStringLiteral("noise_suppress"),
        QStringLiteral("noise-gate"),
        QStringLiteral("noise_gate"),
        QStringLiteral("noisegate"),
        QStringLiteral("easyeffects"),
    };
    // True as soon as any mark appears in the text, ignoring case.
    const auto marked = [](const QString &text) {
        return std::any_of(
            marks.begin(), marks.end(), [&](const QString &mark) { return text.contains(mark, Qt::CaseInsensitive); });
    };
    // The master device's name is checked too, so a source stacked on a marked source also counts
    // as filtered.
    return marked(QString::fromUtf8(info->driver ? info->driver : ""))
        || marked(QString::fromUtf8(info->name ? info->name : "")) || marked(proplistText(info->proplist, "node.name"))
        || marked(proplistText(info->proplist, "node.group")) || marked(proplistText(info->proplist, "node.link-group"))
        || marked(proplistText(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE));
}

// One fetch of a list: the items arrive one callback at a time and are handed
// over together at the end, so readers never see half a list.
struct Fetch
{
    // Receives the finished list through storeFetched and is told when the request settles.
    PulseAudioContext *owner;
    // Only the member for the facility being fetched is filled; the others stay empty and are
    // ignored by storeFetched.
    PulseAudioContext::Snapshot items;
};

// A command waiting for the server's acknowledgement.
struct PendingCommand
{
    PulseAudioContext *owner;
    // Shared with runOperation's future, so the answer can still be set after that wait has timed
    // out and returned.
    std::shared_ptr<std::promise<bool>> answer;
};

// libpulse drops the answer callback of every request still unanswered when
// the connection ends (the server died, or this object is going away); the
// request's record is released here instead, or it would never be.
template<typename Record>
void releaseWhenCancelled(pa_operation *operation, Record *record)
{
    // A request's record is freed on exactly one path: its answer callback when the server
    // replies, or this state callback when it is cancelled. States other than CANCELLED are
    // ignored because the answer callback has already freed the record by then.
    pa_operation_set_state_callback(
        operation,
        [](pa_operation *operation, void *userData) {
            if (pa_operation_get_state(operation) != PA_OPERATION_CANCELLED)
                return;
            auto *record = static_cast<Record *>(userData);
            // Settled before it is answered: whoever waits on the answer finds it so.
            record->owner->noteRequestSettled();
            // Fetch records have no promise, so this branch is chosen at compile time and only
            // commands get a false answer.
            if constexpr (std::is_same_v<Record, PendingCommand>)
                record->answer->set_value(false);
            delete record;
        },
        record);
}

} // namespace

PulseAudioContext::PulseAudioContext(std::optional<QString> server, QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
{
}

// Nothing to tear down when ensureConnected never ran and the loop was never created.
PulseAudioContext::~PulseAudioContext()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    // Set under the loop lock so a callback already queued on the loop cannot schedule a new
    // reconnect timer.
    m_stopping = true;
    if (m_reconnectTimer) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_reconnectTimer);
        m_reconnectTimer = nullptr;
    }
    if (m_context) {
        // The callbacks are detached before disconnecting, so the TERMINATED state that follows
        // cannot reach onStateChanged for an object being destroyed.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // The lock must be released before stopping, because stopping waits for the loop thread, and
    // that thread needs the lock to finish its current iteration.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// The first caller from any thread creates the loop and starts connecting; later calls only wait.
// connectLocked runs under the loop lock because the loop thread is already running.
bool PulseAudioContext::ensureConnected(std::chrono::milliseconds timeout)
{
    std::call_once(m_started, [this] {
        m_loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_set_name(m_loop, "zembra-pulse");
        pa_threaded_mainloop_lock(m_loop);
        pa_threaded_mainloop_start(m_loop);
        connectLocked();
        pa_threaded_mainloop_unlock(m_loop);
    });
    // On the loop thread, the state changes being waited for would be delivered by this same
    // thread, so the wait could never end; the current state is returned instead.
    if (pa_threaded_mainloop_in_thread(m_loop))
        return isConnected();
    std::unique_lock lock(m_mutex);
    // Returns once connected or once the first attempt has failed, so after a failure later
    // callers get false at once instead of waiting out the timeout. The predicate also covers
    // spurious wakeups.
    m_connectedChanged.wait_for(lock, timeout, [this] { return m_connected || m_firstAttemptOver; });
    return m_connected;
}

bool PulseAudioContext::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_connected;
}

PulseAudioContext::Snapshot PulseAudioContext::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_snapshot;
}

// Does nothing when the loop does not exist yet; contextLocked then returns null because m_context
// is also null.
PulseAudioContext::Lock::Lock(const PulseAudioContext &owner)
    : m_loop(owner.m_loop)
{
    if (m_loop)
        pa_threaded_mainloop_lock(m_loop);
}

PulseAudioContext::Lock::~Lock()
{
    if (m_loop)
        pa_threaded_mainloop_unlock(m_loop);
}

pa_context *PulseAudioContext::contextLocked() const
{
    // A context that is still connecting, failed or terminated is reported as null, the same as
    // none at all.
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return nullptr;
    return m_context;
}

// Refused on the loop thread for the same reason as ensureConnected: the answer would have to come
// from the thread that is waiting for it.
bool PulseAudioContext::runOperation(const SuccessOperation &start, std::chrono::milliseconds timeout)
{
    if (!ensureConnected() || pa_threaded_mainloop_in_thread(m_loop))
        return false;
    // Shared with the callback, which may come after a timed-out wait.
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    {
        Lock lock(*this);
        pa_context *context = contextLocked();
        if (!context)
            return false;
        // Heap record handed to libpulse as user data; freed by the answer callback or by
        // releaseWhenCancelled, never here once the operation exists.
        auto *command = new PendingCommand { this, promise };
        pa_operation *operation = start(
            context,
            [](pa_context *, int success, void *userData) {
                auto *command = static_cast<PendingCommand *>(userData);
                command->owner->noteRequestSettled();
                command->answer->set_value(success != 0);
                delete command;
            },
            command);
        // No operation means no callback will ever run, so the record is freed right away and
        // nothing is counted.
        if (!operation) {
            delete command;
            return false;
        }
        ++m_outstandingRequests;
        releaseWhenCancelled(operation, command);
        // Drops this function's reference only; the answer or cancel callback still arrives.
        pa_operation_unref(operation);
    }
    // The wait happens after the lock scope has closed, so the loop thread can run the callback. A
    // timeout gives false even if the server succeeds later; get is reached only when the future
    // is ready.
    return future.wait_for(timeout) == std::future_status::ready && future.get();
}

void PulseAudioContext::postToMain(std::function<void()> work)
{
    // Queued with this object as the context, so work runs in this object's thread's event loop
    // rather than on the loop thread.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

int PulseAudioContext::outstandingRequests() const
{
    return m_outstandingRequests.load();
}

void PulseAudioContext::noteRequestSettled()
{
    // Atomic because it is changed on the loop thread but may be read from any thread.
    --m_outstandingRequests;
}

void PulseAudioContext::noteDefaultSource(const QString &name)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the local copy changes; the next server fetch overwrites it with the server's
        // value.
        m_snapshot.defaultSource = name;
    }
    postToMain([this] { Q_EMIT defaultDevicesChanged(); });
}

void PulseAudioContext::noteSink(const QString &name, const std::function<void(AudioDevice &)> &change)
{
    {
        std::lock_guard lock(m_mutex);
        // Every sink with that name is changed. When none matches, nothing changes, but
        // devicesChanged is still posted.
        for (AudioDevice &sink : m_snapshot.sinks) {
            if (sink.name == name)
                change(sink);
        }
    }
    postToMain([this] { Q_EMIT devicesChanged(); });
}

// Runs under the loop lock, called by ensureConnected on first use and by the reconnect timer.
void PulseAudioContext::connectLocked()
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Zembra");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "dev.elbrusk.zembra");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Zembra", properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(m_context, &PulseAudioContext::stateCallback, this);
    // Kept in a local so the pointer passed to pa_context_connect stays valid for the whole call.
    const QByteArray server = m_server ? m_server->toUtf8() : QByteArray();
    // The desktop runs the sound server; a client that started one of its own
    // would outlive the program and hide the user's real server.
    if (pa_context_connect(m_context, m_server ? server.constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // An immediate refusal is handled like a later failure: waiters are released and a retry
        // is scheduled. The failed context stays in m_context until the timer disposes of it.
        noteFirstAttemptOver();
        scheduleReconnectLocked();
    }
}

void PulseAudioContext::scheduleReconnectLocked()
{
    // No retries while the destructor runs, and at most one timer pending, so repeated failures do
    // not pile up timers.
    if (m_stopping || m_reconnectTimer)
        return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, reconnectDelayUsec);
    // One-shot: the callback frees its own event and clears m_reconnectTimer so the next failure
    // can schedule again. The old context's callbacks are detached before it is disconnected so
    // its final state cannot schedule another retry.
    m_reconnectTimer = api->time_new(
        api, &when,
        [](pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userData) {
            auto *self = static_cast<PulseAudioContext *>(userData);
            api->time_free(event);
            self->m_reconnectTimer = nullptr;
            if (self->m_context) {
                pa_context_set_state_callback(self->m_context, nullptr, nullptr);
                pa_context_set_subscribe_callback(self->m_context, nullptr, nullptr);
                pa_context_disconnect(self->m_context);
                pa_context_unref(self->m_context);
                self->m_context = nullptr;
            }
            self->connectLocked();
        },
        this);
}

void PulseAudioContext::stateCallback(pa_context *, void *userData)
{
    static_cast<PulseAudioContext *>(userData)->onStateChanged();
}

void PulseAudioContext::onStateChanged()
{
    // State callbacks come only from the current m_context, because replaced contexts have their
    // callbacks removed first.
    switch (pa_context_get_state(m_context)) {
    case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *, pa_subscription_event_type_t eventType, uint32_t index, void *userData) {
                static_cast<PulseAudioContext *>(userData)->onServerEvent(static_cast<unsigned int>(eventType), index);
            },
            this);
        // Each of these event kinds maps to one of the four fetches in onServerEvent; the
        // subscription's acknowledgement is not awaited.
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK
            | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation *operation = pa_context_subscribe(m_context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        // One for each of the four fetches started below. Each storeFetched call while this is
        // positive counts it down, and the connection is declared at zero.
        m_initialFetchesPending = 4;
        for (Facility facility : { Facility::server, Facility::sources, Facility::sinks, Facility::inputClients })
            fetchLocked(facility);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Releases callers still waiting in ensureConnected, who then get false.
        noteFirstAttemptOver();
        markLostLocked();
        scheduleReconnectLocked();
        break;
    default:
        break;
    }
}

void PulseAudioContext::noteFirstAttemptOver()
{
    {
        std::lock_guard lock(m_mutex);
        m_firstAttemptOver = true;
    }
    m_connectedChanged.notify_all();
}

void PulseAudioContext::markLostLocked()
{
    // Zeroed so answers to fetches begun before the loss cannot complete the countdown and declare
    // a dead connection connected.
    m_initialFetchesPending = 0;
    bool wasConnected = false;
    {
        std::lock_guard lock(m_mutex);
        wasConnected = m_connected;
        m_connected = false;
        m_snapshot = {};
    }
    // Logs and signals only on the transition, so repeated failures while reconnecting stay quiet.
    if (wasConnected) {
        SystemLog::write(QStringLiteral("🟡 [Pulse] Sound server connection lost — reconnecting"));
        postToMain([this] {
            Q_EMIT connectedChanged(false);
            Q_EMIT devicesChanged();
            Q_EMIT defaultDevicesChanged();
            Q_EMIT inputClientsChanged();
        });
    }
}

void PulseAudioContext::onServerEvent(unsigned int eventType, unsigned int index)
{
    // Forwarded before the refresh below, which is why receivers of serverEvent may still see the
    // old snapshot. The masks split the event into facility bits and type bits.
    postToMain([this, eventType, index] {
        Q_EMIT serverEvent(
            eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, eventType & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
    });
    // Any change to one object refetches the whole list for its facility; other facilities are
    // ignored.
    switch (eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        fetchLocked(Facility::sources);
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        fetchLocked(Facility::sinks);
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        fetchLocked(Facility::inputClients);
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        fetchLocked(Facility::server);
        break;
    default:
        break;
    }
}

// Runs under the loop lock. List callbacks fire once per item with eol 0, then once more with eol
// set, either at the end or on error; that last call stores whatever was gathered.
void PulseAudioContext::fetchLocked(Facility facility)
{
    auto *fetch = new Fetch { this, {} };
    pa_operation *operation = nullptr;
    switch (facility) {
    case Facility::sources:
        operation = pa_context_get_source_info_list(
            m_context,
            [](pa_context *, const pa_source_info *info, int eol, void *userData) {
                auto *fetch = static_cast<Fetch *>(userData);
                if (eol == 0 && info) {
                    // A source is a monitor when it reports the sink it monitors. Monitors are
                    // never marked as echo-cancelling or filtered, and echo-cancelling implies
                    // filtered.
                    AudioDevice source = deviceFrom(info, info->monitor_of_sink != PA_INVALID_INDEX);
                    source.echoCancelling = !source.isMonitor && isEchoCancelSource(info);
                    source.filtered = source.echoCancelling || (!source.isMonitor && isFilterSource(info));
                    fetch->items.sources.append(source);
                    return;
                }
                fetch->owner->storeFetched(Facility::sources, std::move(fetch->items));
                fetch->owner->noteRequestSettled();
                delete fetch;
            },
            fetch);
        break;
    case Facility::sinks:
        operation = pa_context_get_sink_info_list(
            m_context,
            [](pa_context *, const pa_sink_info *info, int eol, void *userData) {
                auto *fetch = static_cast<Fetch *>(userData);
                if (eol == 0 && info) {
                    fetch->items.sinks.append(deviceFrom(info, false));
                    return;
                }
                fetch->owner->storeFetched(Facility::sinks, std::move(fetch->items));
                fetch->owner->noteRequestSettled();
                delete fetch;
            },
            fetch);
        break;
    case Facility::server:
        operation = pa_context_get_server_info(
            m_context,
            [](pa_context *, const pa_server_info *info, void *userData) {
                auto *fetch = static_cast<Fetch *>(userData);
                // A missing default name leaves the optional empty, and storeFetched then clears
                // the stored default.
                if (info && info->default_source_name)
                    fetch->items.defaultSource = QString::fromUtf8(info->default_source_name);
                if (info && info->default_sink_name)
                    fetch->items.defaultSink = QString::fromUtf8(info->default_sink_name);
                fetch->owner->storeFetched(Facility::server, std::move(fetch->items));
                fetch->owner->noteRequestSettled();
                delete fetch;
            },
            fetch);
        break;
    case Facility::inputClients:
        operation = pa_context_get_source_output_info_list(
            m_context,
            [](pa_context *, const pa_source_output_info *info, int eol, void *userData) {
                auto *fetch = static_cast<Fetch *>(userData);
                if (eol == 0 && info) {
                    AudioInputClient client;
                    client.index = info->index;
                    client.sourceIndex = info->source;
                    client.corked = info->corked != 0;
                    bool ok = false;
                    // A missing or non-numeric process id property fails the parse and is stored
                    // as -1.
                    const qint64 pid = proplistText(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(&ok);
                    client.processId = ok ? pid : -1;
                    client.applicationId = proplistText(info->proplist, PA_PROP_APPLICATION_ID);
                    client.portalAppId = proplistText(info->proplist, "pipewire.access.portal.app_id");
                    client.snapId = proplistText(info->proplist, "pipewire.snap.id");
                    client.processBinary = proplistText(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
                    client.applicationName = proplistText(info->proplist, PA_PROP_APPLICATION_NAME);
                    fetch->items.inputClients.append(client);
                    return;
                }
                fetch->owner->storeFetched(Facility::inputClients, std::move(fetch->items));
                fetch->owner->noteRequestSettled();
                delete fetch;
            },
            fetch);
        break;
    }
    // When libpulse refuses the request, no callback will run, so the record is freed here and the
    // request is not counted.
    if (!operation) {
        delete fetch;
        return;
    }
    ++m_outstandingRequests;
    releaseWhenCancelled(operation, fetch);
    pa_operation_unref(operation);
}

// Replaces only the fields belonging to the fetched facility, under m_mutex, so readers see either
// the old list or the new one.
void PulseAudioContext::storeFetched(Facility facility, Snapshot &&fetched)
{
    bool becameConnected = false;
    {
        std::lock_guard lock(m_mutex);
        switch (facility) {
        case Facility::sources:
            m_snapshot.sources = std::move(fetched.sources);
            break;
        case Facility::sinks:
            m_snapshot.sinks = std::move(fetched.sinks);
            break;
        case Facility::server:
            m_snapshot.defaultSource = std::move(fetched.defaultSource);
            m_snapshot.defaultSink = std::move(fetched.defaultSink);
            break;
        case Facility::inputClients:
            m_snapshot.inputClients = std::move(fetched.inputClients);
            break;
        }
        // Also sets m_firstAttemptOver so later ensureConnected calls after a reconnect return
        // without waiting.
        if (m_initialFetchesPending > 0 && --m_initialFetchesPending == 0) {
            m_connected = true;
            m_firstAttemptOver = true;
            becameConnected = true;
        }
    }
    if (becameConnected) {
        // Notified after the mutex is released, so woken waiters can take it at once.
        m_connectedChanged.notify_all();
        // On becoming connected, all four signals are posted instead of the single one for this
        // facility, since every copy changed from empty.
        postToMain([this] {
            Q_EMIT connectedChanged(true);
            Q_EMIT devicesChanged();
            Q_EMIT defaultDevicesChanged();
            Q_EMIT inputClientsChanged();
        });
        return;
    }
    // Before the first connection is complete, per-facility signals are held back. isConnected
    // takes m_mutex itself, so it is called only after the block above has released it.
    if (!isConnected())
        return;
    postToMain([this, facility] {
        switch (facility) {
        case Facility::sources:
        case Facility::sinks:
            Q_EMIT devicesChanged();
            break;
        case Facility::server:
            Q_EMIT defaultDevicesChanged();
            break;
        case Facility::inputClients:
            Q_EMIT inputClientsChanged();
            break;
        }
    });
}
