/*
 * Runs PulseAudio fixtures for audio tests: a private daemon kept in its own temporary folder, an
 * extra recording client, and a watcher of playback streams. PrivateSoundServer writes a config
 * that loads a unix-socket protocol module plus the caller's script, launches pulseaudio with an
 * environment pointing into that folder, and polls with pactl until it answers. RecordingClient
 * and PlaybackWatcher each own a threaded main loop and one context, make their context and stream
 * calls under the loop's lock, and tear down under that lock before stopping the loop. Watcher
 * events fill a mutex-guarded list that streams() copies out.
 */
#include "SoundServerTestKit.h"

#include "AudioToolRunner.h"
#include "support/ChildProcess.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// Connects `context` to the session's server and waits, under the loop's lock, until it is ready.
bool connectAndWait(pa_context *context, pa_threaded_mainloop *loop)
{
    // The callback runs on the loop thread and only wakes the wait below, so the caller must hold
    // the loop's lock; pa_threaded_mainloop_wait releases it while blocked.
    pa_context_set_state_callback(
        context,
        [](pa_context *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
        loop);
    // A null server lets libpulse choose the default one; a negative return means connecting never
    // began, so the loop is skipped and false comes back.
    bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0;
    while (ok) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        // Failed or terminated states end the wait with false; connecting states wait for the next
        // signal.
        if (!PA_CONTEXT_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(loop);
    }
    return ok;
}

} // namespace

QString oneMicrophoneScript()
{
    // The remap source turns the null sink's monitor into "mic", so whatever plays into "out" is
    // what the default source records.
    return QStringLiteral("load-module module-null-sink sink_name=out\n"
                          "load-module module-remap-source master=out.monitor source_name=mic\n"
                          "set-default-source mic\n");
}

PrivateSoundServer::PrivateSoundServer(QString script)
    : m_script(std::move(script))
{
}

PrivateSoundServer::~PrivateSoundServer()
{
    // With no daemon, stop does nothing.
    stop();
}

bool PrivateSoundServer::start()
{
    // The config, the socket and the environment's home, config and state paths all sit under this
    // one temporary folder.
    const QString root = m_folder.path();
    QFile config(root + QStringLiteral("/server.pa"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The protocol module comes first, with its socket at root/native to match address();
    // anonymous auth lets clients in without a cookie.
    config.write(QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n%2\n")
                     .arg(root, m_script)
                     .toUtf8());
    config.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment());
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --daemonize=no keeps the daemon a child QProcess can watch, -1 idle time keeps it up with no
    // clients, and -n drops the default script so only server.pa is loaded.
    m_daemon->start("pulseaudio",
        { "--daemonize=no", "--exit-idle-time=-1", "-n",
            m_supervised ? QStringLiteral("--use-pid-file=yes") : QStringLiteral("--use-pid-file=no"),
            "--disable-shm=yes", "--log-target=stderr", "--log-level=error", "-F", root + "/server.pa" });
    if (!m_daemon->waitForStarted())
        return false;
    // Ready once it answers on its socket.
    for (int i = 0; i < 250; ++i) {
        // Up to 250 tries with 20 ms pauses between them, about 5 s of pauses alone, before giving
        // up.
        if (runTool("pactl", { "--server", address(), "info" }, 2000).ok()) {
            if (m_supervised) {
                // Connected only once the daemon answers, so a daemon that dies while starting is
                // not restarted; queued, so the slot runs later from the event loop, and tied to
                // m_supervisor so it ends with this object.
                QObject::connect(
                    m_daemon.get(), &QProcess::finished, &m_supervisor,
                    [this] {
                        // The ended process is still delivering this signal: it goes later.
                        m_daemon.release()->deleteLater();
                        // The restart rewrites server.pa in the same folder and waits for
                        // readiness again; its result is not checked here.
                        start();
                    },
                    Qt::QueuedConnection);
            }
            return true;
        }
        // A daemon that already exited, as with a bad script line, ends the wait at once.
        if (m_daemon->state() != QProcess::Running)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

QProcessEnvironment PrivateSoundServer::environment() const
{
    const QString root = m_folder.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    environment.insert("XDG_RUNTIME_DIR", root);
    environment.insert("XDG_CONFIG_HOME", root + "/config");
    environment.insert("XDG_STATE_HOME", root + "/state");
    environment.insert("PULSE_STATE_PATH", root + "/state");
    // The session's daemon already holds the bus name; this one does without the bus.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
    return environment;
}

void PrivateSoundServer::superviseLikeAService()
{
    // Read by start() for the pid-file flag and for the restart connection, so it takes effect
    // only if called before start().
    m_supervised = true;
}

qint64 PrivateSoundServer::processId() const
{
    // 0 when there is no daemon or it is not running, as after stop() or kill().
    return m_daemon && m_daemon->state() == QProcess::Running ? m_daemon->processId() : 0;
}

void PrivateSoundServer::stop()
{
    if (!m_daemon)
        return;
    // Dropped first, so this deliberate end does not fire the supervised restart.
    QObject::disconnect(m_daemon.get(), nullptr, nullptr, nullptr);
    // A daemon a failed test left frozen would only take SIGTERM once it runs again.
    signalRunningChild(*m_daemon, SIGCONT);
    // SIGTERM gets 5 s; a daemon still running after that gets SIGKILL.
    m_daemon->terminate();
    if (!m_daemon->waitForFinished(5000)) {
        m_daemon->kill();
        m_daemon->waitForFinished();
    }
    m_daemon.reset();
}

bool PrivateSoundServer::freeze()
{
    return m_daemon && signalRunningChild(*m_daemon, SIGSTOP);
}

bool PrivateSoundServer::resume()
{
    return m_daemon && signalRunningChild(*m_daemon, SIGCONT);
}

void PrivateSoundServer::kill()
{
    if (!m_daemon)
        return;
    // As in stop(), the restart connection goes first, so this end is not followed by a restart.
    QObject::disconnect(m_daemon.get(), nullptr, nullptr, nullptr);
    m_daemon->kill();
    m_daemon->waitForFinished();
    m_daemon.reset();
}

RecordingClient::RecordingClient(
    const QString &applicationId, qint64 processId, QList<std::pair<QByteArray, QByteArray>> properties)
    : m_applicationId(applicationId)
    , m_processId(processId)
    , m_properties(std::move(properties))
{
}

RecordingClient::~RecordingClient()
{
    // A null loop means start() never ran and there is nothing to free.
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // The loop is stopped after unlocking; stream, then context, were released under the lock.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool RecordingClient::start()
{
    m_loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(m_loop);
    // The lock is held to the end of start(); each wait inside releases it so callbacks can run.
    pa_threaded_mainloop_lock(m_loop);
    pa_proplist *properties = pa_proplist_new();
    if (!m_applicationId.isEmpty())
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, m_applicationId.toUtf8().constData());
    // These come after the application id, so an id in the list replaces it, while the process id
    // set next overrides any the list holds.
    for (const auto &[key, value] : std::as_const(m_properties))
        pa_proplist_sets(properties, key.constData(), value.constData());
    // Set before connecting, so libpulse does not fill in this process.
    pa_proplist_sets(properties, PA_PROP_APPLICATION_PROCESS_ID, QByteArray::number(m_processId).constData());
    // The context's name is its application name, put over the property's.
    QByteArray name = "call client";
    // The loop does not break, so the last application name in the list wins; without one the name
    // stays "call client".
    for (const auto &[key, value] : std::as_const(m_properties)) {
        if (key == PA_PROP_APPLICATION_NAME)
            name = value;
    }
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), name.constData(), properties);
    pa_proplist_free(properties);
    bool ok = connectAndWait(m_context, m_loop);
    if (ok) {
        // 16-bit little-endian, 16 kHz, one channel.
        const pa_sample_spec format { PA_SAMPLE_S16LE, 16000, 1 };
        m_stream = pa_stream_new(m_context, "call", &format, nullptr);
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
            m_loop);
        // What it records is thrown away; the stream only has to exist.
        pa_stream_set_read_callback(
            m_stream,
            [](pa_stream *stream, size_t, void *) {
                const void *data = nullptr;
                size_t bytes = 0;
                // Each readable fragment is peeked and then dropped, until nothing is readable or
                // a peek yields no bytes.
                while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0)
                    pa_stream_drop(stream);
            },
            nullptr);
        // A null device records from the server's default source.
        ok = pa_stream_connect_record(m_stream, nullptr, nullptr, PA_STREAM_NOFLAGS) >= 0;
        while (ok) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                ok = false;
            else
                pa_threaded_mainloop_wait(m_loop);
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
}

bool RecordingClient::setPaused(bool paused)
{
    pa_threaded_mainloop_lock(m_loop);
    // Needs a successful start(): m_loop and m_stream are used as they are. True means the cork
    // request was queued; the server's reply is not awaited.
    pa_operation *operation = pa_stream_cork(m_stream, paused ? 1 : 0, nullptr, nullptr);
    if (operation)
        pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_loop);
    return operation != nullptr;
}

PlaybackWatcher::~PlaybackWatcher()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_context) {
        // The subscribe callback is cleared first, so no event reaches onEvent while the context
        // goes.
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool PlaybackWatcher::start()
{
    m_loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(m_loop);
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "playback watcher");
    bool ok = connectAndWait(m_context, m_loop);
    if (ok) {
        // Installed before subscribing so the first events are not missed; `this` is handed over,
        // so the watcher must outlive its loop, which is why copying is deleted.
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *self) {
                onEvent(context, static_cast<int>(type), index, self);
            },
            this);
        // Lives on this frame; the loop below waits for done before the frame can end whenever an
        // operation was issued.
        struct Wait
        {
            pa_threaded_mainloop *loop;
            bool done = false;
            bool success = false;
        } wait { m_loop };
        pa_operation *operation = pa_context_subscribe(
            m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT,
            [](pa_context *, int success, void *data) {
                auto *wait = static_cast<Wait *>(data);
                wait->done = true;
                wait->success = success != 0;
                pa_threaded_mainloop_signal(wait->loop, 0);
            },
            &wait);
        ok = operation != nullptr;
        while (ok && !wait.done)
            pa_threaded_mainloop_wait(m_loop);
        if (operation)
            pa_operation_unref(operation);
        // True only when the server confirmed the subscription.
        ok = ok && wait.success;
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
}

void PlaybackWatcher::onEvent(pa_context *context, int eventType, quint32 index, void *userData)
{
    auto *self = static_cast<PlaybackWatcher *>(userData);
    // The mask leaves only the event kind; change events fall through to the return below.
    const int type = eventType & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        std::lock_guard lock(self->m_mutex);
        // Every entry with this index is marked, earlier ones included if the index was seen
        // before.
        for (Stream &stream : self->m_streams) {
            if (stream.index == index)
                stream.removed = true;
        }
        return;
    }
    if (type != PA_SUBSCRIPTION_EVENT_NEW)
        return;
    {
        // Noted at once: a stream gone before its details arrive still counts.
        std::lock_guard lock(self->m_mutex);
        self->m_streams.append(Stream { index, {}, {}, 0, false });
    }
    // Runs on the loop thread, which already holds the loop's lock; the reply fills the entry
    // later.
    pa_operation *operation = pa_context_get_sink_input_info(
        context, index,
        [](pa_context *, const pa_sink_input_info *info, int eol, void *userData) {
            // An end marker or a failed lookup, as for a stream already gone, leaves the entry's
            // fields empty.
            if (eol != 0 || !info)
                return;
            auto *self = static_cast<PlaybackWatcher *>(userData);
            const char *eventId = pa_proplist_gets(info->proplist, PA_PROP_EVENT_ID);
            const char *application = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
            std::lock_guard lock(self->m_mutex);
            for (Stream &stream : self->m_streams) {
                if (stream.index != info->index)
                    continue;
                stream.eventId = eventId ? QString::fromUtf8(eventId) : QString();
                stream.applicationName = application ? QString::fromUtf8(application) : QString();
                // The loudest channel over PA_VOLUME_NORM: a channel at 32768 gives 32768 / 65536
                // = 0.5.
                stream.volume = static_cast<float>(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
            }
        },
        self);
    if (operation)
        pa_operation_unref(operation);
}

QList<PlaybackWatcher::Stream> PlaybackWatcher::streams() const
{
    std::lock_guard lock(m_mutex);
    // A copy taken under the mutex, so callers read it while the loop thread appends.
    return m_streams;
}
