#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// One capture or playback device of the sound server. `name` is the stable
// identifier a user's choice is stored under; `index` identifies this instance
// of it while the server runs (0 is a valid index).
struct AudioDevice
{
    quint32 index = 0;
    QString name;
    QString description;
    bool isMonitor = false; // a sink's monitor: what is played, not a microphone
    quint32 channels = 0;
    quint32 sampleRate = 0;
    // One volume per channel; 1.0 is the device's normal full volume (100 %),
    // and the server allows more. Their ratios are the channel balance.
    QList<float> channelVolumes;
    bool muted = false;
    // A source that an echo canceller makes (PulseAudio's module-echo-cancel,
    // PipeWire's echo-cancel filter): what voice processing is on this system.
    bool echoCancelling = false;
    // A filter's output (an echo canceller, a noise suppressor or gate, a
    // filter chain): digitally silent between words by design, where a
    // microphone always carries some noise. Every echo canceller is one.
    bool filtered = false;

    // The loudest channel: the device's volume as a volume control shows it.
    float volume() const;

    friend bool operator==(const AudioDevice &, const AudioDevice &) = default;
};

// `channelVolumes` scaled so that the loudest channel is `level`: the balance
// is kept. Silent channels give no balance to keep, so all become `level`.
QList<float> withVolumeLevel(const QList<float> &channelVolumes, float level);

// A client that records from a source right now.
struct AudioInputClient
{
    quint32 index = 0;
    quint32 sourceIndex = 0;
    bool corked = false; // paused: holds the source but captures nothing
    qint64 processId = -1;
    QString applicationId; // "application.id", empty when the client set none
    QString portalAppId;   // the Flatpak sandbox's application id, empty outside one
    QString snapId;        // the Snap package's name, empty outside one
    QString processBinary; // "application.process.binary"
    QString applicationName;

    friend bool operator==(const AudioInputClient &, const AudioInputClient &) = default;
};

// The sound server's devices, defaults and recording clients. Reads answer from
// the latest state the server reported, so they are cheap and never wait on
// the server except for the first connection. Every member may be called from
// any thread; signals are emitted on the main thread.
class AudioSystem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioSystem() override = default;

    // Whether the sound server is reachable (the first call connects).
    virtual bool isConnected() = 0;
    virtual QList<AudioDevice> sources() = 0;
    virtual QList<AudioDevice> sinks() = 0;
    virtual std::optional<QString> defaultSourceName() = 0;
    virtual std::optional<QString> defaultSinkName() = 0;
    virtual QList<AudioInputClient> inputClients() = 0;
    // Makes `name` the default source; true once the server confirmed it.
    virtual bool setDefaultSource(const QString &name) = 0;
    // Sets a sink's channel volumes (one per channel, as `AudioDevice` holds
    // them) or its mute switch; true once the server confirmed it, and the
    // copy read through sinks() shows the change from then on.
    virtual bool setSinkVolume(const QString &name, const QList<float> &channelVolumes) = 0;
    virtual bool setSinkMute(const QString &name, bool muted) = 0;

    // Sources that are microphones (no monitors), in the server's order.
    QList<AudioDevice> microphones();
    std::optional<AudioDevice> sourceNamed(const QString &name);
    // The default source when it is a microphone; none otherwise.
    std::optional<AudioDevice> defaultMicrophone();
    std::optional<AudioDevice> sinkNamed(const QString &name);
    // The default sink (where sounds play) and the default source, whatever it is.
    std::optional<AudioDevice> defaultSink();
    std::optional<AudioDevice> defaultSource();

Q_SIGNALS:
    void connectedChanged(bool connected);
    // Sources or sinks appeared, disappeared or changed.
    void devicesChanged();
    void defaultDevicesChanged();
    void inputClientsChanged();
};
