#pragma once

#include "platform/AudioSystem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;
struct pa_time_event;

// The program's one connection to the sound server: a threaded main loop and a
// context, connected on first use and reconnected by itself whenever the
// server goes away (a restart of the user's sound server included). It keeps
// a copy of the server's sources, sinks, defaults and recording clients,
// refreshed from the server's change events, and announces changes on the
// main thread.
//
// Threading: the loop thread runs every libpulse callback; the public members
// may be called from any other thread. Blocking members must never be called
// from the loop thread (they would wait on themselves).
class PulseAudioContext final : public QObject
{
    Q_OBJECT
public:
    struct Snapshot
    {
        QList<AudioDevice> sources;
        QList<AudioDevice> sinks;
        std::optional<QString> defaultSource;
        std::optional<QString> defaultSink;
        QList<AudioInputClient> inputClients;
    };

    // `server` is a libpulse server string ("unix:/path"); none uses the
    // client configuration and environment, as every libpulse client does.
    explicit PulseAudioContext(std::optional<QString> server = std::nullopt, QObject *parent = nullptr);
    ~PulseAudioContext() override;

    // Starts the connection when it has not been started, then waits up to
    // `timeout` for the server's state to be known. True when connected.
    bool ensureConnected(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    bool isConnected() const;
    Snapshot snapshot() const;

    // Holds the loop's lock for a scope: libpulse objects of this connection
    // may be used inside it. Not on the loop thread.
    class Lock
    {
    public:
        explicit Lock(const PulseAudioContext &owner);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    // The live context, or null while disconnected. Only under a Lock.
    pa_context *contextLocked() const;

    // Runs an operation that reports success through a pa_context_success_cb_t
    // (`start` gets the context, the callback and its user data) and waits for
    // the server's answer. False when disconnected, refused or timed out.
    using SuccessOperation = std::function<pa_operation *(pa_context *, void (*)(pa_context *, int, void *), void *)>;
    bool runOperation(const SuccessOperation &start, std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // Queues `work` to run on the main thread while this object lives.
    void postToMain(std::function<void()> work);

    // Changes the copy of the default source at once, ahead of the server's event.
    void noteDefaultSource(const QString &name);
    // Changes the copy of a sink at once. Called after the server confirmed a
    // change: a refresh asked for earlier has been answered by then, so no
    // older state can overwrite it.
    void noteSink(const QString &name, const std::function<void(AudioDevice &)> &change);

    // Requests sent to the server whose bookkeeping is not released yet:
    // neither answered nor abandoned with a lost connection.
    int outstandingRequests() const;
    // Loop thread only: one request was answered or abandoned.
    void noteRequestSettled();

Q_SIGNALS:
    void connectedChanged(bool connected);
    void devicesChanged();
    void defaultDevicesChanged();
    void inputClientsChanged();
    // Every change event the connection subscribes to, as libpulse reports it
    // (PA_SUBSCRIPTION_EVENT_* facility and type, the object's index), for
    // users that follow objects of their own. The copies above may not reflect
    // the change yet when it arrives.
    void serverEvent(quint32 facility, quint32 type, quint32 index);

private:
    enum class Facility { sources, sinks, server, inputClients };

    void startLocked();
    void connectLocked();
    void scheduleReconnectLocked();
    void onStateChanged();
    void onServerEvent(unsigned int eventType, unsigned int index);
    void fetchLocked(Facility facility);
    void storeFetched(Facility facility, Snapshot &&fetched);
    void markLostLocked();
    void noteFirstAttemptOver();

    static void stateCallback(pa_context *context, void *userData);

    const std::optional<QString> m_server;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_time_event *m_reconnectTimer = nullptr;
    bool m_stopping = false;
    int m_initialFetchesPending = 0;
    std::atomic<int> m_outstandingRequests = 0;

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_connectedChanged;
    bool m_connected = false;
    bool m_firstAttemptOver = false; // later callers do not wait for a server that is away
    Snapshot m_snapshot;
    std::once_flag m_started;
};
