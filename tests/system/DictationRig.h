#pragma once

#include "core/AppSettings.h"
#include "support/NotificationServerStandIn.h"
#include "support/RelayStandIn.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

// Drives the built program the way a user meets it, inside the desktop session
// of scripts/with-test-services: real X server and window manager, real sound
// server with the virtual microphone, real session bus. Used by the system
// tests and by the latency benchmark; needs a running event loop (QCoreApplication).

// CLOCK_MONOTONIC in nanoseconds, the clock the text target stamps its lines with.
qint64 monotonicNanoseconds();

// Presses keys with xdotool ("alt+backslash", "Escape"); true when xdotool ran.
bool pressKeys(const QString &keys);
// Several presses in one go, each right behind the one before.
bool pressKeys(const QStringList &presses);

// One line the text target wrote.
struct TargetEvent
{
    qint64 at = 0;   // CLOCK_MONOTONIC, nanoseconds
    QByteArray kind; // "READY", "TEXT", "KEY"
    QString value;
};

// The other application: a window of zembra_text_target whose text field has
// the focus. Each target is an application of its own (its WM_CLASS class).
class TextTarget final
{
public:
    TextTarget(const QString &title, const QString &windowClass);
    ~TextTarget();
    TextTarget(const TextTarget &) = delete;
    TextTarget &operator=(const TextTarget &) = delete;

    // Starts the program and waits until its window is shown and active.
    bool start();
    // Gives the window the focus, as a click on it would; waits until it has it.
    bool activate();
    QString windowClass() const { return m_class; }

    QList<TargetEvent> events();
    // The values of the events of one kind, in order.
    QStringList values(const QByteArray &kind);
    // The field's text now.
    QString text();
    // The first event of `kind` with `value` at or after `since`.
    std::optional<TargetEvent> waitFor(const QByteArray &kind, const QString &value, qint64 since = 0,
        std::chrono::milliseconds timeout = std::chrono::seconds(15));

private:
    QString m_title;
    QString m_class;
    QProcess m_process;
    QByteArray m_buffer;
    QList<TargetEvent> m_events;
    QString m_windowId;
};

// A WAV of espeak-ng speech for the virtual microphone, followed by digital
// silence up to at least `minimumSeconds` (the room's noise plays under it).
// Made once per text and length in `folder`.
QString speechFile(const QString &folder, const QString &text, double minimumSeconds = 0);

// Plays a file into the virtual microphone ("micfeed"), in the background.
class MicrophonePlayer final
{
public:
    ~MicrophonePlayer();
    bool start(const QString &path);
    // Waits until the whole file has played.
    bool waitUntilPlayed(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void stop();

private:
    QProcess m_process;
};

// The virtual microphone as a user's microphone is in a quiet room: once the
// room's noise has started it goes on until this object ends, and speech is
// mixed over it. The noise, white noise at about -66 dB full scale, is far
// below speech and the program's silence threshold and far above the digital
// silence its early check rightly takes for a dead microphone.
class RoomMicrophone final
{
public:
    ~RoomMicrophone();
    // Starts the room's noise unless it plays already; true once it reaches
    // the microphone.
    bool startRoomNoise();
    // Plays `path` over the noise, in the background.
    bool say(const QString &path);
    // Waits until the speech has played.
    bool waitUntilSaid(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Cuts the speech short; the room goes on.
    void stopSaying();

private:
    void stopRoomNoise();

    QProcess m_noise; // sox, making the noise
    QProcess m_feed;  // pacat, playing it into the microphone
    MicrophonePlayer m_voice;
};

// The CLIPBOARD selection through xclip, from outside the program.
class Clipboard final
{
public:
    ~Clipboard();
    // Owns the clipboard with `text` until someone else takes it.
    bool set(const QString &text);
    static QString text();

private:
    QProcess m_owner;
};

// One row of the program's history database.
struct HistoryRow
{
    QString text;
    QString targetApp;
    std::optional<double> duration;
    QString audioFilePath;
    QString status;
    QString errorMessage;
};

// The built program in folders of its own, with the relay stand-in as its relay
// and the notification stand-in as the desktop's notification server.
class ZembraRig final
{
public:
    static const QString dictationKeys; // the default dictation hot key
    static const QString pasteLastKeys; // the paste-last binding the rig sets

    ZembraRig();
    ~ZembraRig();
    ZembraRig(const ZembraRig &) = delete;
    ZembraRig &operator=(const ZembraRig &) = delete;

    bool isUsable() const;
    // Why the rig cannot run; empty when it can.
    QString problem() const { return m_problem; }

    // Settings written before the start: the defaults, onboarding done, no main
    // window at launch, no ducking (the "voice" is an output stream of the sound
    // server, which ducking would turn down), and a paste-last binding.
    AppSettings settings;

    // Whether the program's system log is copied to this process's stderr as
    // it comes (a failing test shows it).
    bool echoSystemLog = true;

    // A command the program is started through, its arguments before the
    // program's path ("ip", "netns", "exec", name); empty: started directly.
    // The command must become the program (exec), so that its process is the
    // program's.
    QStringList launcher;

    // Starts the program and waits until its hot keys are registered.
    bool start();
    // Ends it as the session would (SIGTERM) and waits.
    bool stop();
    // Until the program's paste keystroke is over: a key pressed before that
    // reaches the focused window with the paste's Control still held.
    bool waitForPasteKeystrokeReleased();
    // Ends it at once (SIGKILL), as a crash or a power cut would, and waits.
    bool kill();
    // The program's environment, for a test to change before start().
    QProcessEnvironment &environment() { return m_environment; }
    bool isRunning() const;

    // Lines of the system log (the program's stderr) and of its log files.
    QString systemLog();
    // The system log's lines with when each reached this process (CLOCK_MONOTONIC, ns).
    struct TimedLine
    {
        qint64 at = 0;
        QString text;
    };
    QList<TimedLine> systemLogLines();
    QString fileLog() const;
    // Waits for a line containing `text` in either log.
    bool waitForLog(const QString &text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until a window of the program is the active one. The window
    // manager focuses a window as it maps it, which for the main window opened
    // at launch may come after the hot keys: a window started after this
    // keeps the focus it takes.
    bool waitForActiveWindow(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Brings the program's main window to the front and clicks into it, `x`
    // points from its left edge and `fromBottom` points above its bottom edge.
    bool clickMainWindow(int x, int fromBottom);
    // How often `text` appears in both logs together.
    qsizetype logCount(const QString &text);

    QString dataHome() const;
    QString recordingsFolder() const;
    QStringList recordings() const;
    QString historyDatabase() const;
    QList<HistoryRow> history() const;

    // The first press of a dictation, as a user makes it: the room's noise
    // plays (started here when it does not yet), the hot key goes down, and
    // `speech` starts only once the program says it records and its record
    // stream runs on the virtual microphone, so that however late the
    // recording starts no word is missed. Empty `speech`: the room alone,
    // and the wait ends with the program's word. Returns what went wrong,
    // empty when nothing did. The second press is the caller's, once the
    // speech has played (microphone.waitUntilSaid()).
    QString beginDictation(const QString &speech = {});

    RelayStandIn relay;
    NotificationServerStandIn notifications;
    // The virtual microphone the program records from.
    RoomMicrophone microphone;

private:
    void writeDefaults();
    QString folder(const char *name) const;

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
    QString m_stderr;
    QList<TimedLine> m_timedLines;
    QString m_problem;
};
