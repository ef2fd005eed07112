#include "DictationRig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The volume of the session's speaker "spk" in percent (left channel), or -1.
int speakerVolumePercent()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), { QStringLiteral("get-sink-volume"), QStringLiteral("spk") });
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return -1;
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("(\\d+)%")).match(QString::fromUtf8(pactl.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// What xdotool prints for `arguments`, or nothing when it fails.
QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The ids of the windows titled "Zembra" that `pid` has on screen.
QStringList shownMainWindows(QProcess *app)
{
    // An ended program has the id 0, which would name no program at all.
    if (app->state() != QProcess::Running || app->processId() <= 0)
        return {};
    const QString out = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
        QString::number(app->processId()), QStringLiteral("--name"), QStringLiteral("^Zembra$") });
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A window's frame as xdotool reports it: position and size.
QRect windowFrame(const QString &id)
{
    const QString out = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id });
    QHash<QString, int> values;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    return { values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
        values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")) };
}

bool setSpeakerVolumePercent(int percent)
{
    return QProcess::execute(QStringLiteral("pactl"),
               { QStringLiteral("set-sink-volume"), QStringLiteral("spk"),
                   QString::number(percent) + QLatin1Char('%') })
        == 0;
}

} // namespace

// The built program, started the way a user's session starts it, in folders of
// its own.
class AppLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        QFile::setPermissions(m_home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
            { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
            const QString folder = m_home.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            m_env.insert(QString::fromLatin1(name), folder);
        }
        if (!m_env.contains(QStringLiteral("DISPLAY")))
            m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void TearDown() override
    {
        for (QProcess *process : std::as_const(m_processes)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
            delete process;
        }
    }

    QProcess *start()
    {
        auto *process = new QProcess;
        process->setProcessEnvironment(m_env);
        // The system log is the program's standard error.
        QObject::connect(process, &QProcess::readyReadStandardError, process,
            [this, process]() { m_systemLogs[process] += QString::fromUtf8(process->readAllStandardError()); });
        process->start(QStringLiteral(ZEMBRA_BINARY), {});
        m_processes.append(process);
        return process;
    }

    QStringList systemLog(QProcess *process) const
    {
        return m_systemLogs.value(process).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString log() const
    {
        QString all;
        const QDir folder(m_env.value(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/Logs/Zembra"));
        const QStringList files = folder.entryList({ QStringLiteral("zembra_*.log") }, QDir::Files, QDir::Name);
        for (const QString &name : files)
            all += readText(folder.filePath(name));
        return all;
    }

    QString defaultsPath() const
    {
        return m_env.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/dev.elbrusk.zembra/defaults.json");
    }

    // Settings in the older flat form, which a start converts; `openOnLaunch` as given.
    void writeOlderSettings(bool openOnLaunch)
    {
        const QByteArray legacy = QByteArray(R"({"shortcutKeyCode":42,"shortcutModifiers":2048,"pasteLastKeyCode":9,
        "pasteLastModifiers":4352,"cancelRecordingKeyCode":53,"cancelRecordingModifiers":0,"audioFormat":"m4a",
        "sampleRate":44100,"autoInsertText":true,"showNotifications":false,"maxHistoryItems":50,
        "keepAudioFiles":true,"openOnLaunch":)")
            + (openOnLaunch ? "true" : "false") + R"(,"launchAtLogin":false})";
        QDir().mkpath(QFileInfo(defaultsPath()).absolutePath());
        QFile file(defaultsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QJsonDocument(QJsonObject { { QStringLiteral("app_settings"), QString::fromUtf8(legacy) } }).toJson());
    }

    QString storedFrame() const
    {
        const QJsonObject defaults = QJsonDocument::fromJson(readText(defaultsPath()).toUtf8()).object();
        return defaults.value(QStringLiteral("MainWindow")).toString();
    }

    // Starts the program again and waits for that start to hand over and leave.
    void startAgain()
    {
        QProcess *again = start();
        ASSERT_TRUE(again->waitForFinished(10000)) << "a second start must hand over and leave";
        EXPECT_EQ(again->exitCode(), 0);
    }

    QJsonObject storedSettings() const
    {
        const QJsonObject defaults = QJsonDocument::fromJson(readText(defaultsPath()).toUtf8()).object();
        return QJsonDocument::fromJson(defaults.value(QStringLiteral("app_settings")).toString().toUtf8()).object();
    }

    void stop(QProcess *process)
    {
        ASSERT_EQ(process->state(), QProcess::Running) << "the program ended before it was asked to";
        process->terminate();
        ASSERT_TRUE(process->waitForFinished(10000)) << systemLog(process).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QList<QProcess *> m_processes;
    QHash<QProcess *, QString> m_systemLogs;
};

// Each of `expected` starts a line of `lines`, each after the one before it.
::testing::AssertionResult startInOrder(const QStringList &lines, const QStringList &expected)
{
    qsizetype from = 0;
    for (const QString &start : expected) {
        qsizetype at = from;
        while (at < lines.size() && !lines[at].startsWith(start))
            ++at;
        if (at == lines.size()) {
            return ::testing::AssertionFailure() << "missing or out of order: " << start.toStdString() << "\nlog:\n"
                                                 << lines.join(QLatin1Char('\n')).toStdString();
        }
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(AppLaunchTest, StartsOnceLogsItsStartAndStopsCleanly)
{
    QProcess *first = start();
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return systemLog(first).contains(QStringLiteral("🚀 Zembra MVP Starting...")); },
        std::chrono::seconds(15)));
    ASSERT_TRUE(waitUntil([&] { return log().contains(QStringLiteral("📄 New log file created: zembra_")); }));

    QProcess *second = start();
    ASSERT_TRUE(second->waitForFinished(10000)) << "a second start must hand over and leave";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(systemLog(first).count(QStringLiteral("🚀 Zembra MVP Starting...")), 1);
    EXPECT_FALSE(systemLog(second).contains(QStringLiteral("🚀 Zembra MVP Starting...")));
    EXPECT_EQ(first->state(), QProcess::Running);

    stop(first);
    EXPECT_TRUE(log().contains(QStringLiteral("🔵 [App] Zembra quit")));
}

TEST_F(AppLaunchTest, EveryFurtherStartBringsTheMainWindowBackAndItsFrameSurvivesARestart)
{
    ASSERT_TRUE(m_env.contains(QStringLiteral("DISPLAY"))) << "needs the X server of scripts/with-test-services";
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    writeOlderSettings(false);
    const QString created = QStringLiteral("✅ Main window created and shown");

    QProcess *app = start();
    ASSERT_TRUE(waitUntil(
        [&] { return systemLog(app).contains(QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)")); },
        std::chrono::seconds(15)))
        << systemLog(app).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shownMainWindows(app).isEmpty()) << "open on launch is off";

    // Second start: the window is made and shown.
    startAgain();
    ASSERT_TRUE(waitUntil([&] { return shownMainWindows(app).size() == 1; }, std::chrono::seconds(10)));
    // Closing destroys the X window behind it (not the window itself), so its id is looked up after each show.
    QString window = shownMainWindows(app).first();
    EXPECT_EQ(windowFrame(window).size(), QSize(900, 600));

    // The window manager's close (Alt+F4) hides it; the program lives on.
    xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), window });
    xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4") });
    ASSERT_TRUE(waitUntil([&] { return shownMainWindows(app).isEmpty(); }, std::chrono::seconds(10)));
    drainEvents();
    EXPECT_EQ(app->state(), QProcess::Running);

    // Third start: the window comes back.
    startAgain();
    ASSERT_TRUE(waitUntil([&] { return shownMainWindows(app).size() == 1; }, std::chrono::seconds(10)));
    window = shownMainWindows(app).first();

    // Minimised, then started again: back on screen.
    xdotool({ QStringLiteral("windowminimize"), QStringLiteral("--sync"), window });
    ASSERT_TRUE(waitUntil([&] { return shownMainWindows(app).isEmpty(); }, std::chrono::seconds(10)));
    startAgain();
    ASSERT_TRUE(waitUntil([&] { return shownMainWindows(app) == QStringList { window }; }, std::chrono::seconds(10)));
    EXPECT_EQ(systemLog(app).count(created), 1) << "one window for the whole run, made once";

    // Moved and resized by the user; kept across a restart.
    const QString before = storedFrame();
    xdotool({ QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QStringLiteral("800"),
        QStringLiteral("560") });
    xdotool({ QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("140"),
        QStringLiteral("90") });
    // The move can land after the resize is seen: both are awaited, the place
    // within the window manager's decorations of where it was asked to go.
    ASSERT_TRUE(waitUntil([&] {
        const QRect moved = windowFrame(window);
        return moved.size() == QSize(800, 560) && (moved.topLeft() - QPoint(140, 90)).manhattanLength() <= 40;
    })) << windowFrame(window).x() << "," << windowFrame(window).y();
    const QRect frame = windowFrame(window);
    ASSERT_TRUE(waitUntil([&] { return !storedFrame().isEmpty() && storedFrame() != before; }));
    stop(app);

    QProcess *next = start();
    ASSERT_TRUE(waitUntil(
        [&] { return systemLog(next).contains(QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)")); },
        std::chrono::seconds(15)));
    startAgain();
    ASSERT_TRUE(waitUntil([&] { return shownMainWindows(next).size() == 1; }, std::chrono::seconds(10)));
    const QRect restored = windowFrame(shownMainWindows(next).first());
    EXPECT_EQ(restored.size(), frame.size());
    // Where the window manager has not yet told Qt the size of its decorations
    // when the frame is put back, the window can land off by those decorations
    // (openbox: 8 and 22 pixels); a frame not restored at all would be centred,
    // about a hundred pixels away.
    EXPECT_LE((restored.topLeft() - frame.topLeft()).manhattanLength(), 40)
        << restored.x() << "," << restored.y() << " vs " << frame.x() << "," << frame.y();
    stop(next);
}

TEST_F(AppLaunchTest, WithoutADisplayItSaysInOneLineThatItNeedsX11AndFails)
{
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess *app = start();
    ASSERT_TRUE(app->waitForFinished(15000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(app->exitCode(), 0);
    const QStringList lines = systemLog(app);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Zembra needs an X11 display (or XWayland)")))
        << lines.first().toStdString();
}

TEST_F(AppLaunchTest, OnAWaylandSessionItStillRunsOnX11)
{
    ASSERT_TRUE(m_env.contains(QStringLiteral("DISPLAY"))) << "needs the X server of scripts/with-test-services";
    // What makes Qt take Wayland on such a desktop: its plugin, installed.
    const QString plugin
        = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
    ASSERT_TRUE(QFileInfo::exists(plugin)) << "scripts/setup installs qt6-wayland";

    // A Wayland compositor of the session's own, beside the X server (as XWayland is).
    const QString socketName = QStringLiteral("wayland-zembra-test");
    const QString socket = m_env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') + socketName;
    auto *compositor = new QProcess;
    m_processes.append(compositor);
    compositor->setProcessEnvironment(m_env);
    compositor->setStandardOutputFile(QProcess::nullDevice());
    compositor->setStandardErrorFile(QProcess::nullDevice());
    compositor->start(QStringLiteral("weston"),
        { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socketName,
            QStringLiteral("--no-config"), QStringLiteral("--idle-time=0") });
    ASSERT_TRUE(compositor->waitForStarted(5000)) << "scripts/setup installs weston";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, std::chrono::seconds(15)));

    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
    m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    QProcess *app = start();
    // On open-at-launch the main window comes up: an X11 window of the program.
    ASSERT_TRUE(waitUntil([&] { return shownMainWindows(app).size() == 1; }, std::chrono::seconds(15)))
        << systemLog(app).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(compositor->state(), QProcess::Running);
    stop(app);
}

TEST_F(AppLaunchTest, LogsTheLaunchStepsInOrder)
{
    QProcess *app = start();
    const QString lastStep = QStringLiteral("✅ Main window created and shown");
    ASSERT_TRUE(waitUntil([&] { return systemLog(app).contains(lastStep); }, std::chrono::seconds(15)))
        << systemLog(app).join(QLatin1Char('\n')).toStdString();

    const QString recorder = QStringLiteral("🔵 [AppDelegate] Using HALInputRecorder.shared (AUHAL)");
    const QString gain = QStringLiteral("🔵 [AppDelegate] Input gain restored from settings: 1.0");
    EXPECT_TRUE(startInOrder(systemLog(app),
        { QStringLiteral("🚀 Zembra MVP Starting..."), recorder, recorder, gain,
            QStringLiteral("🔵 [Permissions] Accessibility on launch: "), QStringLiteral("✅ Menu bar setup complete"),
            QStringLiteral("✅ Dictation hotkeys registered: "), QStringLiteral("✅ Paste last hotkeys registered: "),
            QStringLiteral("🧹 Running auto-cleanup (delete older than 30 days)"), lastStep }));
    // The log file has the lines passed to the file logger, not the system-only ones.
    const QString file = log();
    EXPECT_EQ(file.count(recorder), 1);
    EXPECT_TRUE(file.contains(gain));
    EXPECT_FALSE(file.contains(QStringLiteral("🚀 Zembra MVP Starting...")));
    EXPECT_FALSE(file.contains(QStringLiteral("Accessibility on launch")));
    stop(app);
}

// The older form is converted on the first load; the load after it, still in
// the same start, finds the current form and runs the one-time migrations.
TEST_F(AppLaunchTest, ConvertsAnOlderSettingsFileThenMigratesItOnce)
{
    const QByteArray legacy = R"({"shortcutKeyCode":64,"shortcutModifiers":2048,"pasteLastKeyCode":9,
        "pasteLastModifiers":4352,"cancelRecordingKeyCode":53,"cancelRecordingModifiers":0,"audioFormat":"m4a",
        "sampleRate":44100,"autoInsertText":true,"showNotifications":false,"maxHistoryItems":50,
        "keepAudioFiles":true,"openOnLaunch":false,"launchAtLogin":false})";
    QDir().mkpath(QFileInfo(defaultsPath()).absolutePath());
    QFile file(defaultsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("app_settings"), QString::fromUtf8(legacy) } }).toJson());
    file.close();
    const QString migrated = QStringLiteral(
        "🟢 [AppSettings] Migrated dictation hotkey F17+Option → Option+\\ (F17 missing on most Mac keyboards)");
    const QString launched = QStringLiteral("🔵 [Permissions] Accessibility on launch: ");
    const auto flagSet = [this](const char *flag) {
        const QJsonObject defaults = QJsonDocument::fromJson(readText(defaultsPath()).toUtf8()).object();
        return defaults.value(QLatin1String(flag)).toBool();
    };
    const auto storedKeyCode = [this] {
        return storedSettings()
            .value(QStringLiteral("dictationHotkeys"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("keyCode"))
            .toInt();
    };

    // Only a converted F17 binding (key code 64) is migrated, so the line
    // shows that the conversion carried the older key over.
    QProcess *first = start();
    ASSERT_TRUE(waitUntil([&] { return systemLog(first).contains(migrated); }, std::chrono::seconds(15)))
        << systemLog(first).join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(waitUntil([&] { return flagSet("hotkey_f17_migration_done"); }));
    EXPECT_TRUE(waitUntil([&] { return flagSet("cancel_hotkey_esc_backfill_done"); }));
    const QJsonObject converted = storedSettings();
    EXPECT_EQ(converted.value(QStringLiteral("maxHistoryItems")).toInt(), 50);
    EXPECT_EQ(converted.value(QStringLiteral("showNotifications")).toBool(true), false);
    EXPECT_EQ(storedKeyCode(), 42);
    stop(first);

    // The next start reads the current form, and the migration is not run again.
    QProcess *again = start();
    ASSERT_TRUE(waitUntil([&] { return systemLog(again).join(QLatin1Char('\n')).contains(launched); },
        std::chrono::seconds(15)))
        << systemLog(again).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(systemLog(again).contains(migrated));
    EXPECT_EQ(storedKeyCode(), 42);
    EXPECT_EQ(storedSettings().value(QStringLiteral("maxHistoryItems")).toInt(), 50);
    stop(again);
}

TEST_F(AppLaunchTest, QuittingDuringADictationPutsTheSpeakerBackAndLeavesNoRecording)
{
    ASSERT_TRUE(m_env.contains(QStringLiteral("DISPLAY"))) << "needs the X server of scripts/with-test-services";
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The session's sound server listens in the session's runtime folder, not in the program's own.
    m_env.insert(QStringLiteral("PULSE_SERVER"),
        QStringLiteral("unix:") + qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native"));
    ASSERT_TRUE(setSpeakerVolumePercent(100));
    struct PutBack
    {
        ~PutBack() { setSpeakerVolumePercent(100); }
    } putBack;

    // A steady tone: the early check must see a live microphone, not silence.
    const QString tone = m_home.filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"),
                  { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                      QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), tone, QStringLiteral("synth"),
                      QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                      QStringLiteral("0.3") }),
        0);
    MicrophonePlayer microphone;
    ASSERT_TRUE(microphone.start(tone));

    // A user past the first-run guide: on its hot-key step the guide holds the keys.
    AppSettings settings;
    settings.hasCompletedOnboarding = true;
    QDir().mkpath(QFileInfo(defaultsPath()).absolutePath());
    QFile defaults(defaultsPath());
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(QJsonDocument(
        QJsonObject { { QStringLiteral("app_settings"),
                          QString::fromUtf8(QJsonDocument(settings.encode()).toJson(QJsonDocument::Compact)) },
            { QStringLiteral("hotkey_f17_migration_done"), true },
            { QStringLiteral("cancel_hotkey_esc_backfill_done"), true } })
                       .toJson());
    defaults.close();

    QProcess *app = start();
    ASSERT_TRUE(waitUntil(
        [&] { return systemLog(app).contains(QStringLiteral("✅ Dictation hotkeys registered: 1 binding(s)")); },
        std::chrono::seconds(15)))
        << systemLog(app).join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("alt+backslash")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList lines = systemLog(app);
            return std::any_of(lines.cbegin(), lines.cend(),
                [](const QString &line) { return line.startsWith(QStringLiteral("🔊 [Ducking] fade complete")); });
        },
        std::chrono::seconds(15)))
        << systemLog(app).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(speakerVolumePercent(), 50);
    const QDir recordings(m_env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Zembra/Recordings"));
    ASSERT_FALSE(recordings.entryList(QDir::Files).isEmpty());

    stop(app);

    EXPECT_EQ(speakerVolumePercent(), 100);
    EXPECT_TRUE(recordings.entryList(QDir::Files).isEmpty())
        << recordings.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    microphone.stop();
}
