#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <utility>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// A private server's devices: a sink "out" and a microphone "mic" made from
// its monitor, which is the default source.
QString oneMicrophoneScript();

// A PulseAudio daemon of a test's own, beside the session's: a test can give
// it other devices, stop it and start it again. Its socket is `address()`.
class PrivateSoundServer
{
public:
    // `script` holds the devices (load-module lines); the protocol module is added.
    explicit PrivateSoundServer(QString script);
    ~PrivateSoundServer();

    bool start();
    void stop();
    // Like a service manager: a daemon that ends is started again. Its pid
    // file is kept, so `pulseaudio -k` in `environment()` finds it.
    void superviseLikeAService();
    // The environment the daemon runs in: a client run in it talks to this daemon.
    QProcessEnvironment environment() const;
    qint64 processId() const;
    // Stops the daemon's process where it is (SIGSTOP): it keeps its socket
    // and answers nothing, until it is killed.
    bool freeze();
    // Lets a frozen daemon go on (SIGCONT).
    bool resume();
    // Ends the daemon at once (SIGKILL), as a crash would.
    void kill();
    QString address() const { return QStringLiteral("unix:") + m_folder.path() + QStringLiteral("/native"); }

private:
    QTemporaryDir m_folder;
    QString m_script;
    std::unique_ptr<QProcess> m_daemon;
    bool m_supervised = false;
    QObject m_supervisor; // context of the restart-on-end connection
};

// Another recording client of the session's sound server, as a call
// application would be: its own connection, its own application id and
// process id, a record stream on the default source that can be paused.
class RecordingClient
{
public:
    // `properties` are further client properties ("application.name",
    // "application.process.binary", ...), set before the client connects so
    // that libpulse does not fill in this process's own.
    RecordingClient(
        const QString &applicationId, qint64 processId, QList<std::pair<QByteArray, QByteArray>> properties = {});
    ~RecordingClient();

    bool start();
    bool setPaused(bool paused);

private:
    QString m_applicationId;
    qint64 m_processId;
    QList<std::pair<QByteArray, QByteArray>> m_properties;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
};

// Notes every playback stream (sink input) of the session's sound server as
// it appears and when it goes, from a connection of its own.
class PlaybackWatcher
{
public:
    struct Stream
    {
        quint32 index = 0;
        QString eventId;         // "event.id"; empty when it went before it could be asked
        QString applicationName; // "application.name" of its client
        float volume = 0;        // the loudest channel, 1.0 = 100 %
        bool removed = false;
    };

    PlaybackWatcher() = default;
    ~PlaybackWatcher();
    PlaybackWatcher(const PlaybackWatcher &) = delete;
    PlaybackWatcher &operator=(const PlaybackWatcher &) = delete;

    // Connects and subscribes; true once it watches.
    bool start();
    QList<Stream> streams() const;

private:
    static void onEvent(pa_context *context, int eventType, quint32 index, void *userData);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    mutable std::mutex m_mutex;
    QList<Stream> m_streams;
};
