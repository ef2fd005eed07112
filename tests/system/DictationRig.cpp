/*
 * Drives the built program end to end from a test process, as a user would meet it on the desktop.
 * Free helpers and small classes start external tools (xdotool, pactl, sox, paplay, pacat, xclip)
 * to press keys, feed the virtual microphone and own the clipboard, while TextTarget parses the
 * stamped lines a helper window prints. ZembraRig builds private XDG folders and an environment,
 * writes the stored settings, launches the program and gathers its stderr as the system log,
 * judging readiness and progress by counting known log lines. Most waits poll through waitUntil
 * with a timeout, and the log readers pump the event loop so the stderr handler can append output
 * that has already arrived.
 */
#include "DictationRig.h"

#include "audio/AudioToolRunner.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <ctime>

using namespace std::chrono_literals;

// Seconds are scaled to nanoseconds and added to the nanosecond part; 12 s and 500 ns give
// 12000000500.
qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool pressKeys(const QString &keys)
{
    // A single key string becomes a one-element list, so both overloads run through the same
    // xdotool call.
    return pressKeys(QStringList { keys });
}

bool pressKeys(const QStringList &presses)
{
    // The presses follow "key" as separate arguments, so one xdotool run makes them all in order;
    // the result is runTool's ok().
    return runTool(QStringLiteral("xdotool"), QStringList { QStringLiteral("key") } + presses, 10000).ok();
}

namespace {

// The environment of a program started from the test: the session's, without
// the offscreen platform the test process itself runs on.
QProcessEnvironment desktopEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this removal, a Qt program started from the test would inherit the offscreen
    // platform and open no window that xdotool could find or focus.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

QString readText(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives a null string, which callers treat as empty text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the session's sound server lists as `kind` ("sinks", "source-outputs"...).
QJsonArray soundServerList(const QString &kind)
{
    // Output that does not parse as JSON yields a null document, whose array is empty, so callers
    // then find no device and no stream.
    return QJsonDocument::fromJson(
        runTool(QStringLiteral("pactl"), { QStringLiteral("--format=json"), QStringLiteral("list"), kind }, 5000)
            .standardOutput)
        .array();
}

// Whether process `pid` has a stream of `kind` ("sink-inputs", "source-outputs")
// on the sink or source `device` that the server runs (not corked). Counting
// the streams of one process leaves out the remap module's own source-output.
bool runsStream(const QString &kind, const QString &device, qint64 pid)
{
    // Playback looks the device up among sinks and matches streams by their "sink" field;
    // recording uses sources and "source".
    const bool playback = kind == QStringLiteral("sink-inputs");
    std::optional<qint64> index;
    // The device is found by name; if several entries carry the same name, the last one's index is
    // kept.
    for (const QJsonValue &entry : soundServerList(playback ? QStringLiteral("sinks") : QStringLiteral("sources"))) {
        if (entry[QStringLiteral("name")].toString() == device)
            index = entry[QStringLiteral("index")].toInteger();
    }
    // An unknown device, or a pid of zero or below (a process that has not started or has ended),
    // counts as no stream.
    if (!index || pid <= 0)
        return false;
    const QString key = playback ? QStringLiteral("sink") : QStringLiteral("source");
    for (const QJsonValue &stream : soundServerList(kind)) {
        // The process id property is compared as text, so pid 4242 matches only the string "4242";
        // a corked stream is skipped even on the right device.
        if (stream[key].toInteger() == *index && !stream[QStringLiteral("corked")].toBool()
            && stream[QStringLiteral("properties")][QStringLiteral("application.process.id")].toString()
                == QString::number(pid))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------

TextTarget::TextTarget(const QString &title, const QString &windowClass)
    : m_title(title)
    , m_class(windowClass)
{
}

TextTarget::~TextTarget()
{
    // The helper window is killed with the object, so no target outlives its test.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool TextTarget::start()
{
    // The helper's stderr goes straight to the test's stderr, while its stdout is kept for
    // events() to parse.
    m_process.setProcessEnvironment(desktopEnvironment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(
        QStringLiteral(ZEMBRA_TEXT_TARGET), { QStringLiteral("--title"), m_title, QStringLiteral("--class"), m_class });
    if (!m_process.waitForStarted(5000))
        return false;
    // Since 0 and a null value accept any READY line; its value is the window id that activate()
    // passes to xdotool.
    const auto ready = waitFor("READY", {}, 0, 15s);
    if (!ready)
        return false;
    m_windowId = ready->value;
    // start() succeeds only once the window has the keyboard focus too.
    return activate();
}

bool TextTarget::activate()
{
    // With --sync, xdotool waits for the window manager to act; if it fails, no polling for focus
    // happens.
    if (!runTool(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId },
            15000)
             .ok())
        return false;
    // The window manager has made it active; the keyboard focus follows.
    return waitUntil(
        [&] {
            // The focused id is compared as text with the id READY gave, so both must be printed
            // in the same form.
            const QString focused = QString::fromUtf8(
                runTool(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") }).standardOutput)
                                        .trimmed();
            return focused == m_windowId;
        },
        10s);
}

QList<TargetEvent> TextTarget::events()
{
    // Output can arrive in pieces; a line without its newline stays in m_buffer until a later call
    // completes it.
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end = m_buffer.indexOf('\n');
    while (end >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        // A line reads "<time> <kind> <value>"; "1500 TEXT hello world" gives at 1500, kind TEXT
        // and value "hello world", keeping later spaces in the value.
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = line.indexOf(' ', first + 1);
        // A line with no space, or one that starts with a space, gives first <= 0 and is dropped.
        if (first > 0) {
            TargetEvent event;
            event.at = line.left(first).toLongLong();
            // With no second space, as in "1500 READY", the rest is the kind and the value stays a
            // null string.
            event.kind = second > 0 ? line.mid(first + 1, second - first - 1) : line.mid(first + 1);
            event.value = second > 0 ? QString::fromUtf8(line.mid(second + 1)) : QString();
            m_events.append(event);
        }
        end = m_buffer.indexOf('\n');
    }
    // Every event parsed so far is returned, not only new ones, so callers scan from the first
    // each time.
    return m_events;
}

QStringList TextTarget::values(const QByteArray &kind)
{
    QStringList found;
    // Each call pulls any new output first, through events().
    for (const TargetEvent &event : events()) {
        if (event.kind == kind)
            found.append(event.value);
    }
    return found;
}

QString TextTarget::text()
{
    const QStringList texts = values("TEXT");
    // The latest TEXT event stands for the field's content now; before any, the result is null.
    return texts.isEmpty() ? QString() : texts.last();
}

std::optional<TargetEvent> TextTarget::waitFor(
    const QByteArray &kind, const QString &value, qint64 since, std::chrono::milliseconds timeout)
{
    std::optional<TargetEvent> found;
    waitUntil(
        [&] {
            for (const TargetEvent &event : events()) {
                // A null value matches any value, while an empty non-null value matches only an
                // empty one; the earliest matching event in order wins.
                if (event.kind == kind && event.at >= since && (value.isNull() || event.value == value)) {
                    found = event;
                    return true;
                }
            }
            return false;
        },
        timeout);
    // On timeout this stays empty; waitUntil's own result is not needed, since found tells.
    return found;
}

// ---------------------------------------------------------------------------

QString speechFile(const QString &folder, const QString &text, double minimumSeconds)
{
    // The cache name joins the text's hash in hex with the minimum length to one decimal, so a
    // minimum of 3 gives "-3.0".
    const QString name
        = QStringLiteral("speech-%1-%2").arg(QString::number(qHash(text), 16), QString::number(minimumSeconds, 'f', 1));
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    // A file already made for this text and length is reused as it stands.
    if (QFileInfo::exists(path))
        return path;
    const QString voice = makeSpeech(folder, name + QStringLiteral("-voice"), text, 16000, 1);
    // An empty path from makeSpeech means no voice was made, so no file is returned.
    if (voice.isEmpty())
        return {};
    bool ok = false;
    // "sox --i -D" prints the voice's duration in seconds; output that is not a number ends with
    // an empty result.
    const double voiceSeconds = QString::fromUtf8(runTool(QStringLiteral("sox"), { "--i", "-D", voice }).standardOutput)
                                    .trimmed()
                                    .toDouble(&ok);
    if (!ok)
        return {};
    // The tail is at least half a second: a 1.8 s voice with a 3.0 s minimum gets 1.2 s, and a
    // minimum of 0 gets 0.5 s.
    const double tailSeconds = std::max(0.5, minimumSeconds - voiceSeconds);
    // "pad 0 X" adds nothing before the voice and X seconds of silence after it.
    if (!runTool(QStringLiteral("sox"), { voice, path, "pad", "0", QString::number(tailSeconds, 'f', 3) }).ok())
        return {};
    return path;
}

MicrophonePlayer::~MicrophonePlayer()
{
    stop();
}

bool MicrophonePlayer::start(const QString &path)
{
    // paplay writes into the sink "micfeed", which stands for the virtual microphone.
    m_process.start(QStringLiteral("paplay"), { "--latency-msec=30", "-d", "micfeed", path });
    return m_process.waitForStarted(5000);
}

bool MicrophonePlayer::waitUntilPlayed(std::chrono::milliseconds timeout)
{
    // Success needs the process to end within the timeout and exit normally with code 0, so a file
    // cut short by stop() counts as a failure.
    return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeout)
        && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void MicrophonePlayer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

RoomMicrophone::~RoomMicrophone()
{
    stopRoomNoise();
}

bool RoomMicrophone::startRoomNoise()
{
    // A pair that already runs is left alone, so the noise goes on unbroken across dictations.
    if (m_noise.state() == QProcess::Running && m_feed.state() == QProcess::Running)
        return true;
    // If only one of the pair runs, both are stopped and started afresh.
    stopRoomNoise();
    // An hour: longer than any test or benchmark run dictates.
    m_noise.setStandardOutputProcess(&m_feed);
    // sox writes raw 16 kHz mono 16-bit signed samples, the rate, channel count and width pacat is
    // told to expect.
    m_noise.start(QStringLiteral("sox"),
        { "-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", "-", "synth", "3600", "whitenoise",
            "vol", "0.0005" });
    // The floor needs no short latency, and a short buffer runs dry on a busy
    // machine, leaving gaps of digital silence.
    m_feed.start(QStringLiteral("pacat"),
        { "--raw", "--rate=16000", "--channels=1", "--format=s16le", "--latency-msec=200", "-d", "micfeed" });
    // If either process fails to start, the noise counts as not started.
    if (!m_noise.waitForStarted(5000) || !m_feed.waitForStarted(5000))
        return false;
    // Its stream runs on the microphone's sink: sox fills its buffer at once,
    // so it plays from then on.
    return waitUntil(
               [&] {
                   // pacat ending stops the wait early, and the state check after it then returns
                   // false.
                   return m_feed.state() != QProcess::Running
                       || runsStream(QStringLiteral("sink-inputs"), QStringLiteral("micfeed"), m_feed.processId());
               },
               10s)
        && m_feed.state() == QProcess::Running;
}

void RoomMicrophone::stopRoomNoise()
{
    // Each of the pair is killed and awaited in turn, whether one or both still run.
    for (QProcess *process : { &m_noise, &m_feed }) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool RoomMicrophone::say(const QString &path)
{
    // The speech is a second, separate stream on the same sink, so the sound server mixes it with
    // the noise instead of replacing it.
    return m_voice.start(path);
}

bool RoomMicrophone::waitUntilSaid(std::chrono::milliseconds timeout)
{
    return m_voice.waitUntilPlayed(timeout);
}

void RoomMicrophone::stopSaying()
{
    m_voice.stop();
}

Clipboard::~Clipboard()
{
    // The clipboard owner is killed if it still runs, which gives up the clipboard with this
    // object.
    if (m_owner.state() != QProcess::NotRunning) {
        m_owner.kill();
        m_owner.waitForFinished(5000);
    }
}

bool Clipboard::set(const QString &text)
{
    // In the foreground (-quiet), so it ends with this object, or by itself
    // once another application takes the clipboard.
    m_owner.start(QStringLiteral("xclip"), { "-quiet", "-i", "-selection", "clipboard" });
    if (!m_owner.waitForStarted(5000))
        return false;
    // Closing stdin tells xclip that the text is complete, so it starts serving it.
    m_owner.write(text.toUtf8());
    m_owner.closeWriteChannel();
    // A separate xclip read polls until it returns the same text, for up to 10 s.
    return waitUntil([&] { return Clipboard::text() == text; }, 10s);
}

QString Clipboard::text()
{
    // Only the plain-text target is read; an empty clipboard or a failed run gives an empty
    // string.
    return QString::fromUtf8(
        runTool(QStringLiteral("xclip"), { "-o", "-selection", "clipboard", "-t", "text/plain" }, 10000)
            .standardOutput);
}

// ---------------------------------------------------------------------------

const QString ZembraRig::dictationKeys = QStringLiteral("alt+backslash");
// These keys must match the binding set in the constructor, which holds the control and option
// modifiers.
const QString ZembraRig::pasteLastKeys = QStringLiteral("ctrl+alt+v");

ZembraRig::ZembraRig()
{
    // The settings are only filled here; writeDefaults() stores them at start(), so a test may
    // still change them in between.
    settings.hasCompletedOnboarding = true;
    settings.setOpenOnLaunch(false);
    settings.setAudioDuckingMode(AudioDuckingMode::off);
    settings.pasteLastHotkeys = { HotkeyBinding::withNewId(9, HotkeyBinding::controlMask | HotkeyBinding::optionMask) };

    const QProcessEnvironment session = desktopEnvironment();
    // The checks run in order and the first problem found is kept; with a problem, m_environment
    // stays empty and start() refuses to run.
    if (!session.contains(QStringLiteral("DISPLAY")) || !session.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        m_problem = QStringLiteral("no desktop session: run under scripts/with-test-services");
    else if (!m_home.isValid())
        m_problem = QStringLiteral("no temporary folder");
    else if (!notifications.isRegistered())
        m_problem
            = QStringLiteral("the notification stand-in could not take its name: ") + notifications.registrationError();
    if (!m_problem.isEmpty())
        return;

    m_environment = session;
    // The program's own sound-server client finds the session's daemon by its
    // socket, which lives in the session's runtime folder, not in ours.
    m_environment.insert(QStringLiteral("PULSE_SERVER"),
        QStringLiteral("unix:") + session.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/pulse/native"));
    // Each XDG folder becomes a lowercased subfolder of the temporary home, so XDG_CONFIG_HOME
    // becomes "<home>/xdg_config_home".
    for (const char *name :
        { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString path = m_home.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        m_environment.insert(QString::fromLatin1(name), path);
    }
    // The runtime folder is limited to its owner's read, write and search rights, as the XDG base
    // directory rules require.
    QFile::setPermissions(
        folder("XDG_RUNTIME_DIR"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The session's keyring outlives each program: an OpenAI key a test left
    // there would send the dictations of every later one to OpenAI.
    runTool(QStringLiteral("secret-tool"), { "clear", "service", "dev.elbrusk.zembra", "account", "openai_api_key" },
        10000);
}

ZembraRig::~ZembraRig()
{
    // If stop() fails or times out, the program is killed so that it cannot outlive the rig.
    if (isRunning() && !stop()) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool ZembraRig::isUsable() const
{
    return m_problem.isEmpty();
}

QString ZembraRig::folder(const char *name) const
{
    // Before a usable environment is built, every folder is an empty string.
    return m_environment.value(QString::fromLatin1(name));
}

void ZembraRig::writeDefaults()
{
    // What the program stored on an earlier start stays, as it would for a user.
    const QString path = folder("XDG_CONFIG_HOME") + QStringLiteral("/dev.elbrusk.zembra/defaults.json");
    // A missing or unreadable file gives an empty object, so the file then holds only the keys
    // written here.
    QJsonObject defaults = QJsonDocument::fromJson(readText(path).toUtf8()).object();
    // The settings are stored as a string that holds compact JSON, not as a nested object.
    defaults.insert(QStringLiteral("app_settings"),
        QString::fromUtf8(QJsonDocument(settings.encode()).toJson(QJsonDocument::Compact)));
    defaults.insert(QStringLiteral("relayFrontDoorBaseURL"), relay.baseURL(RelayStandIn::Route::frontDoor));
    defaults.insert(QStringLiteral("relayDirectBaseURL"), relay.baseURL(RelayStandIn::Route::direct));
    // The stored bindings are already in their current form.
    defaults.insert(QStringLiteral("hotkey_f17_migration_done"), true);
    defaults.insert(QStringLiteral("cancel_hotkey_esc_backfill_done"), true);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(defaults).toJson());
}

bool ZembraRig::start()
{
    if (!isUsable())
        return false;
    writeDefaults();
    // Each start makes a fresh QProcess, while m_stderr and m_timedLines keep the output of
    // earlier runs, so count-based waits compare against the counts taken before.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The system log is the program's stderr.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(), [this] {
        const QByteArray chunk = m_process->readAllStandardError();
        // Every line of a chunk gets the same arrival time, and a line split across two chunks is
        // stored as two timed lines.
        const qint64 arrived = monotonicNanoseconds();
        m_stderr += QString::fromUtf8(chunk);
        for (const QByteArray &line : chunk.split('\n')) {
            if (!line.isEmpty())
                m_timedLines.append({ arrived, QString::fromUtf8(line) });
        }
        if (echoSystemLog)
            std::fwrite(chunk.constData(), 1, static_cast<size_t>(chunk.size()), stderr);
    });
    // With a launcher, the program's path is put after its arguments, so
    // {"ip","netns","exec",name} runs "ip netns exec name <program>".
    if (launcher.isEmpty())
        m_process->start(QStringLiteral(ZEMBRA_BINARY), {});
    else
        m_process->start(launcher.first(), launcher.mid(1) + QStringList { QStringLiteral(ZEMBRA_BINARY) });
    if (!m_process->waitForStarted(5000))
        return false;
    // The wait ends early if the program exits, and start() succeeds only if both registration
    // lines appeared and the program still runs.
    return waitUntil(
               [&] {
                   return !isRunning()
                       || (m_stderr.contains(QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)"))
                           && m_stderr.contains(QStringLiteral("✅ Paste last hotkeys registered: 1 binding(s)")));
               },
               30s)
        && isRunning();
}

bool ZembraRig::waitForPasteKeystrokeReleased()
{
    // The paste's Control is pressed, and released 10 ms later or whenever the
    // program's main thread gets to it. A program that has ended releases nothing more.
    return waitUntil(
        [&] {
            // Each send line is matched by a sent line, so equal counts across both logs mean that
            // no paste keystroke is still in flight.
            return !isRunning()
                || logCount(QStringLiteral("[TextInsertion] Sending Cmd+V keystroke"))
                == logCount(QStringLiteral("[TextInsertion] Cmd+V keystroke sent"));
        },
        5s);
}

QString ZembraRig::beginDictation(const QString &speech)
{
    if (!isRunning())
        return QStringLiteral("the program does not run");
    if (!microphone.startRoomNoise())
        return QStringLiteral("the room's noise did not start (sox or pacat)");
    // The program's own word that it records: a second press is a stop from
    // then on, not a start still under way.
    const QString started = QStringLiteral("✅ Recording started successfully");
    // The count is taken before the key press, so lines from earlier recordings cannot end the
    // wait.
    const qsizetype startsBefore = systemLog().count(started);
    if (!pressKeys(dictationKeys))
        return QStringLiteral("xdotool failed");
    // The wait ends early if the program exits, which is reported as a recording that did not
    // start.
    if (!waitUntil([&] { return !isRunning() || systemLog().count(started) > startsBefore; }, 20s) || !isRunning())
        return QStringLiteral("the recording did not start");
    if (speech.isEmpty())
        return {};
    // Its record stream runs on the virtual microphone: from then on every
    // sample the microphone hears reaches the program.
    if (!waitUntil(
            [&] {
                // The program's own pid must own an uncorked record stream on the source "vmic".
                return !isRunning()
                    || runsStream(QStringLiteral("source-outputs"), QStringLiteral("vmic"), m_process->processId());
            },
            10s)
        || !isRunning())
        return QStringLiteral("the program records, but has no running record stream on the virtual microphone");
    if (!microphone.say(speech))
        return QStringLiteral("paplay did not start");
    return {};
}

bool ZembraRig::stop()
{
    // A program that does not run reports false and gets no terminate.
    if (!isRunning())
        return false;
    // Ending the program between the paste's press and release would leave
    // Control held in the shared X server.
    waitForPasteKeystrokeReleased();
    // The program may have ended meanwhile (its session bus gone): QProcess
    // checks that it still runs before it sends SIGTERM.
    m_process->terminate();
    // Success needs the program to end within 15 s with a normal exit; a crash on SIGTERM gives
    // false.
    return waitUntil([&] { return !isRunning(); }, 15s) && m_process->exitStatus() == QProcess::NormalExit;
}

bool ZembraRig::kill()
{
    if (!isRunning())
        return false;
    m_process->kill();
    // Only the ending is checked here, since a kill never counts as a normal exit.
    return waitUntil([&] { return !isRunning(); }, 15s);
}

bool ZembraRig::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString ZembraRig::systemLog()
{
    // processEvents delivers any pending readyRead, so m_stderr includes output that has already
    // arrived.
    if (m_process)
        QCoreApplication::processEvents();
    return m_stderr;
}

QList<ZembraRig::TimedLine> ZembraRig::systemLogLines()
{
    if (m_process)
        QCoreApplication::processEvents();
    return m_timedLines;
}

QString ZembraRig::fileLog() const
{
    QString all;
    const QDir logs(folder("XDG_STATE_HOME") + QStringLiteral("/Logs/Zembra"));
    // The log files are joined in name order.
    for (const QString &name : logs.entryList({ QStringLiteral("zembra_*.log") }, QDir::Files, QDir::Name))
        all += readText(logs.filePath(name));
    return all;
}

bool ZembraRig::waitForLog(const QString &text, std::chrono::milliseconds timeout)
{
    // Each poll reads both the stderr buffer and every log file anew.
    return waitUntil([&] { return systemLog().contains(text) || fileLog().contains(text); }, timeout);
}

bool ZembraRig::waitForActiveWindow(std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            // A process that has not started, or has ended, reports 0 and never matches.
            const qint64 pid = m_process ? m_process->processId() : 0;
            // xdotool chains both commands, printing the pid of the active window, which is
            // compared as text with the program's pid.
            return pid > 0
                && runTool(
                       QStringLiteral("xdotool"), { QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid") })
                       .standardOutput.trimmed()
                == QByteArray::number(pid);
        },
        timeout);
}

bool ZembraRig::clickMainWindow(int x, int fromBottom)
{
    // An ended program has the id 0, which would name no program at all.
    const qint64 pid = m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
    if (pid <= 0)
        return false;
    const ToolResult found = runTool(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
            QStringLiteral("--name"), QStringLiteral("^Zembra$") },
        10000);
    // Only the first window id that the search prints is used.
    const QString window = QString::fromUtf8(found.standardOutput).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!found.ok() || window.isEmpty()
        || !runTool(
            QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window }, 15000)
                .ok())
        return false;
    const ToolResult geometry = runTool(
        QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window }, 10000);
    int height = 0;
    // With HEIGHT=600 and fromBottom 40, the click lands at y 560, measured inside the window
    // through --window.
    for (const QByteArray &line : geometry.standardOutput.split('\n')) {
        if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    }
    // The height must exceed fromBottom so that the point stays within the window.
    return geometry.ok() && height > fromBottom
        && runTool(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                QString::number(height - fromBottom), QStringLiteral("click"), QStringLiteral("1") },
            10000)
               .ok();
}

qsizetype ZembraRig::logCount(const QString &text)
{
    // A line that appears in both logs is counted twice.
    return systemLog().count(text) + fileLog().count(text);
}

QString ZembraRig::dataHome() const
{
    return folder("XDG_DATA_HOME");
}

QString ZembraRig::recordingsFolder() const
{
    return dataHome() + QStringLiteral("/Zembra/Recordings");
}

QStringList ZembraRig::recordings() const
{
    // Hidden files are included and names are sorted; a missing folder gives an empty list.
    return QDir(recordingsFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString ZembraRig::historyDatabase() const
{
    return dataHome() + QStringLiteral("/dev.elbrusk.zembra/transcriptions.db");
}

QList<HistoryRow> ZembraRig::history() const
{
    QList<HistoryRow> rows;
    sqlite3 *db = nullptr;
    const QByteArray path = historyDatabase().toUtf8();
    // Read-only opening does not create a missing database; the handle can be set even on failure,
    // so it is closed.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    // If the program holds a lock on the database, each step waits up to 5 s before giving up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *statement = nullptr;
    // Rows come oldest first by timestamp; if preparing fails, no rows are returned.
    if (sqlite3_prepare_v2(db,
            "SELECT text, target_app, duration, audio_file_path, status, error_message FROM transcriptions "
            "ORDER BY timestamp",
            -1, &statement, nullptr)
        == SQLITE_OK) {
        const auto text = [&](int column) {
            // A NULL column gives a null QString.
            const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            return value ? QString::fromUtf8(value) : QString();
        };
        while (sqlite3_step(statement) == SQLITE_ROW) {
            HistoryRow row;
            row.text = text(0);
            row.targetApp = text(1);
            // A NULL duration leaves the optional empty instead of reading 0.
            if (sqlite3_column_type(statement, 2) != SQLITE_NULL)
                row.duration = sqlite3_column_double(statement, 2);
            row.audioFilePath = text(3);
            row.status = text(4);
            row.errorMessage = text(5);
            rows.append(row);
        }
    }
    // Finalizing a null statement does nothing, so this also holds after a failed prepare.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}
