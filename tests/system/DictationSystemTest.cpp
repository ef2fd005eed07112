#include "DictationRig.h"
#include "audio/AudioToolRunner.h"
#include "dictionary/DictionaryEntry.h"
#include "support/HeldDatabaseLock.h"
#include "support/TestEnvironment.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Route = RelayStandIn::Route;

namespace {

const QString relayReply = QStringLiteral("the the hello world");
// What the program makes of the relay's reply before it types it.
const QString typedText = QStringLiteral("The hello world. ");
const QString spoken = QStringLiteral("hello world this is a test");

// The audio part of the relay request's multipart body.
QByteArray uploadedAudio(const RelayStandIn::Request &request)
{
    const QByteArray contentType = request.header("Content-Type").value_or(QByteArray());
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return {};
    const QByteArray boundary = contentType.mid(at + 9);
    const QByteArray partHead = "Content-Type: audio/m4a\r\n\r\n";
    const qsizetype begin = request.body.indexOf(partHead);
    const qsizetype end = request.body.lastIndexOf("\r\n--" + boundary + "--");
    if (begin < 0 || end < begin)
        return {};
    return request.body.mid(begin + partHead.size(), end - begin - partHead.size());
}

} // namespace

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

// The built program, dictating into another application's text field: the hot
// key pressed with xdotool, speech played into the virtual microphone, the
// relay stand-in answering.
class DictationSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.isUsable()) << rig.problem().toStdString();
        ASSERT_TRUE(folder.isValid());
        rig.relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(relayReply));
    }

    void startProgramAndTarget()
    {
        ASSERT_TRUE(rig.start()) << "the program did not start or did not register its hot keys";
        ASSERT_TRUE(target.start()) << "the text target did not get the focus";
    }

    QString speech(double minimumSeconds = 0)
    {
        const QString path = speechFile(folder.path(), spoken, minimumSeconds);
        EXPECT_FALSE(path.isEmpty()) << "espeak-ng or sox failed";
        return path;
    }

    // The hot key goes down with the room's noise on the microphone; `file`
    // plays once the recording runs.
    void beginDictation(const QString &file = {})
    {
        const QString failure = rig.beginDictation(file);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    // The file has played; the hot key goes down again.
    void finishDictation()
    {
        ASSERT_TRUE(rig.microphone.waitUntilSaid());
        ASSERT_TRUE(pressKeys(ZembraRig::dictationKeys));
    }

    void dictate(const QString &file)
    {
        beginDictation(file);
        if (!HasFatalFailure())
            finishDictation();
    }

    bool recordingsEmpty()
    {
        return waitUntil([&] { return rig.recordings().isEmpty(); }, 5s);
    }

    QTemporaryDir folder;
    ZembraRig rig;
    TextTarget target { QStringLiteral("Dictation target"), QStringLiteral("ZembraTextTarget") };
};

TEST_F(DictationSystemTest, SpeechBecomesTextInTheFocusedApplication)
{
    rig.settings.setClipboardRestorationDelayMs(3000);
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    Clipboard clipboard;
    ASSERT_TRUE(clipboard.set(QStringLiteral("copied before dictating")));

    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    const auto typed = target.waitFor("TEXT", typedText, 0, 30s);
    ASSERT_TRUE(typed) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(target.values("TEXT"), QStringList { typedText }) << "typed once, nothing else";
    // The text went through the clipboard: the field took it in with the paste
    // keystroke. (That the clipboard holds it for the whole restoration delay
    // is a matter of the program's timer, shown where the test owns that timer.)
    EXPECT_EQ(target.values("KEY"), QStringList { QStringLiteral("Ctrl+V") });
    // Once the delay has passed the user's copy is back.
    EXPECT_TRUE(rig.waitForLog(QStringLiteral("💾 [TextInsertion] Clipboard restored in"), 20s));
    EXPECT_TRUE(waitUntil([] { return Clipboard::text() == QStringLiteral("copied before dictating"); }, 15s))
        << "the clipboard holds: " << Clipboard::text().toStdString();

    ASSERT_EQ(rig.relay.requests().size(), 1);
    const RelayStandIn::Request request = rig.relay.requests().first();
    EXPECT_EQ(request.route, Route::frontDoor);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/transcribe");
    EXPECT_FALSE(request.header("X-Device-ID").value_or(QByteArray()).isEmpty());
    // The speech alone lasts over a second; the whole file about three and a half.
    const double sentSeconds = request.header("X-Audio-Duration").value_or("0").toDouble();
    EXPECT_GT(sentSeconds, 1.0);
    EXPECT_LT(sentSeconds, 30.0);
    const QString upload = folder.path() + QStringLiteral("/uploaded.m4a");
    QFile file(upload);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(uploadedAudio(request));
    file.close();
    EXPECT_EQ(probeAudioStream(upload), QStringLiteral("aac,16000,1"));

    const QList<HistoryRow> rows = rig.history();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].status, QStringLiteral("success"));
    EXPECT_EQ(rows[0].text, typedText);
    EXPECT_EQ(rows[0].targetApp, target.windowClass());
    ASSERT_TRUE(rows[0].duration);
    EXPECT_GT(*rows[0].duration, 1.0);
    EXPECT_LT(*rows[0].duration, 30.0);
    EXPECT_TRUE(rig.notifications.notifications().isEmpty());
}

TEST_F(DictationSystemTest, ARelayFailureKeepsTheAudioForARetryAndTellsTheUser)
{
    const auto unavailable = RelayStandIn::Response::json(503, R"({"error":"unavailable"})");
    rig.relay.setDefaultResponse(Route::frontDoor, unavailable);
    rig.relay.setDefaultResponse(Route::direct, unavailable);
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());

    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    ASSERT_TRUE(rig.notifications.waitForNotifications(1, 60s));
    const auto notification = rig.notifications.notifications().first();
    EXPECT_EQ(notification.summary, QStringLiteral("Transcription Failed"));
    EXPECT_TRUE(notification.body.endsWith(QStringLiteral(" - Saved to history for retry")))
        << notification.body.toStdString();
    EXPECT_EQ(rig.relay.requests().size(), 1) << "an error status is an answer, not retried";

    const QList<HistoryRow> rows = rig.history();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].status, QStringLiteral("failed"));
    EXPECT_EQ(rows[0].text, QString());
    EXPECT_FALSE(rows[0].errorMessage.isEmpty());
    EXPECT_EQ(rows[0].targetApp, target.windowClass());
    ASSERT_FALSE(rows[0].audioFilePath.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(rows[0].audioFilePath)) << rows[0].audioFilePath.toStdString();
    EXPECT_EQ(probeAudioStream(rows[0].audioFilePath), QStringLiteral("aac,16000,1"));
    EXPECT_TRUE(target.values("TEXT").isEmpty());
}

TEST_F(DictationSystemTest, ARecordingUnderHalfASecondLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    // The microphone hears a quiet room alone: a recording that is kept ends
    // as silence, without a request or a history entry, and cannot blur a later try.
    const QRegularExpression stopLine(QStringLiteral(" Recording stopped: .* \\(duration: ([0-9.]+)s\\)"));
    const auto stopLines = [&] {
        QStringList lines;
        for (const ZembraRig::TimedLine &line : rig.systemLogLines()) {
            if (stopLine.match(line.text).hasMatch())
                lines.append(line.text);
        }
        return lines;
    };

    // The program measures the half second from the moment its recorder
    // started, before its indicator, sound and settings have loaded; on a busy
    // machine the second press reaches it later than that however quickly it
    // is sent. Such a try says nothing about short recordings, so it is let
    // run out and the press is tried again; the verdict is always checked
    // against the length the program itself measured.
    constexpr int tries = 4;
    QStringList measured;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        const qsizetype stopsBefore = stopLines().size();
        ASSERT_NO_FATAL_FAILURE(beginDictation());
        // At once: the stop follows the start by the time xdotool takes.
        ASSERT_TRUE(pressKeys(ZembraRig::dictationKeys));
        ASSERT_TRUE(waitUntil([&] { return stopLines().size() > stopsBefore; })) << "the recording did not stop";
        const QString line = stopLines().constLast();
        const double seconds = stopLine.match(line).captured(1).toDouble();
        measured.append(QString::number(seconds, 'f', 2) + QLatin1Char('s'));

        if (seconds < 0.5) {
            ASSERT_TRUE(rig.waitForLog(QStringLiteral("⚠️ [Recording] Discarded short recording (")))
                << "a recording that short must be discarded: " << line.toStdString();
            // The run ended with the discard: nothing can come after it.
            EXPECT_TRUE(rig.relay.requests().isEmpty());
            EXPECT_TRUE(rig.history().isEmpty());
            EXPECT_TRUE(recordingsEmpty()) << rig.recordings().join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(target.values("TEXT").isEmpty());
            EXPECT_EQ(rig.logCount(QStringLiteral("SILENT AUDIO DETECTED")), attempt - 1)
                << "each earlier, longer try ended as silence, this one did not get that far";
            return;
        }
        EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("Discarded short recording")))
            << "a recording of " << seconds << " s is not short";
        // The longer try ends as a quiet room does: no request, no entry, no file.
        ASSERT_TRUE(waitUntil([&] { return rig.logCount(QStringLiteral("SILENT AUDIO DETECTED")) == attempt; }, 30s))
            << "the longer recording did not end as silence";
        ASSERT_TRUE(rig.relay.requests().isEmpty());
        ASSERT_TRUE(rig.history().isEmpty());
        ASSERT_TRUE(recordingsEmpty()) << rig.recordings().join(QLatin1Char(' ')).toStdString();
    }
    FAIL() << "in " << tries << " tries the program never had the second press within half a second of its "
           << "recording's start; it measured " << measured.join(QStringLiteral(", ")).toStdString();
}

TEST_F(DictationSystemTest, ASilentMicrophoneMovesToTheFallbackRecorderThenGivesUp)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    // Nothing plays: the virtual microphone delivers digital silence.
    ASSERT_TRUE(pressKeys(ZembraRig::dictationKeys));
    const QString gaveUpLine = QStringLiteral("🔴 [EarlyMicDetection] Cancelling recording — dead mic");
    // The order is read from the log file, which the logger writes after the
    // same line has gone to stderr: wait for the file to hold it.
    QString fileLog;
    ASSERT_TRUE(waitUntil(
        [&] {
            fileLog = rig.fileLog();
            return fileLog.contains(gaveUpLine);
        },
        30s));
    const qsizetype fallback = fileLog.indexOf(
        QStringLiteral("🟡 [EarlyMicDetection] Dead mic — falling back to legacy AVAudioRecorder"));
    const qsizetype restarted = fileLog.indexOf(QStringLiteral("🟢 [EarlyMicDetection] Fallback recording started"));
    const qsizetype gaveUp = fileLog.indexOf(gaveUpLine);
    EXPECT_GE(fallback, 0);
    EXPECT_GT(restarted, fallback);
    EXPECT_GT(gaveUp, restarted);
    // The error card.
    EXPECT_TRUE(
        rig.waitForLog(QStringLiteral("⚠️ RecordingStateManager: Showing error - No microphone input detected")));

    ASSERT_TRUE(rig.notifications.waitForNotifications(1));
    const auto notification = rig.notifications.notifications().first();
    EXPECT_EQ(notification.summary, QStringLiteral("No Microphone Input"));
    EXPECT_EQ(
        notification.body, QStringLiteral("Check that your microphone is connected and selected in Zembra Settings"));
    EXPECT_TRUE(rig.relay.requests().isEmpty());
    EXPECT_TRUE(rig.history().isEmpty());
    EXPECT_TRUE(recordingsEmpty()) << rig.recordings().join(QLatin1Char(' ')).toStdString();
}

TEST_F(DictationSystemTest, EscapeTwiceWithinThreeSecondsCancelsTheRecording)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation(speech(6)));
    // Both presses at once, as a quick double press: however slowly the test
    // or the program runs, the second is queued right behind the first, inside
    // the program's three seconds.
    ASSERT_TRUE(pressKeys(QStringList { QStringLiteral("Escape"), QStringLiteral("Escape") }));
    ASSERT_TRUE(rig.waitForLog(QStringLiteral("✅ Recording cancelled and deleted")));
    EXPECT_EQ(rig.systemLog().count(QStringLiteral("⚠️ Cancel requested - waiting for confirmation")), 1)
        << "the first press asked for the confirmation the second gave";
    rig.microphone.stopSaying();

    EXPECT_TRUE(rig.relay.requests().isEmpty());
    EXPECT_TRUE(rig.history().isEmpty());
    EXPECT_TRUE(recordingsEmpty()) << rig.recordings().join(QLatin1Char(' ')).toStdString();
    // Both presses went to the program, none to the application.
    EXPECT_TRUE(target.values("KEY").isEmpty()) << target.values("KEY").join(QLatin1Char(' ')).toStdString();

    // With nothing recording the key is the application's again.
    const qint64 after = monotonicNanoseconds();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(target.waitFor("KEY", QStringLiteral("Esc"), after));
    EXPECT_TRUE(rig.relay.requests().isEmpty());
}

TEST_F(DictationSystemTest, EscapeTwiceMoreThanThreeSecondsApartDoesNotCancel)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation(speech(6)));
    const qint64 firstPress = monotonicNanoseconds();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_TRUE(rig.waitForLog(QStringLiteral("⚠️ Cancel requested - waiting for confirmation")));
    // The next press comes once the program's own three seconds have run out,
    // however late its timer fires on a busy machine...
    const QString timeout = QStringLiteral("⏱️ ESC confirmation timeout - reset");
    ASSERT_TRUE(rig.waitForLog(timeout, 20s));
    // ...and the timer does not fire early: its line cannot reach the test
    // sooner than three seconds after the press it follows was sent.
    for (const ZembraRig::TimedLine &line : rig.systemLogLines()) {
        if (line.text.contains(timeout)) {
            EXPECT_GE(line.at - firstPress, qint64(3'000'000'000));
        }
    }
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] {
        return rig.systemLog().count(QStringLiteral("⚠️ Cancel requested - waiting for confirmation")) == 2;
    })) << "the second press counts as a first press again";
    EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("🚫 CANCELLING RECORDING")));

    // The recording went on: stopping it delivers the text.
    ASSERT_NO_FATAL_FAILURE(finishDictation());
    EXPECT_TRUE(target.waitFor("TEXT", typedText, 0, 30s)) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(rig.relay.requests().size(), 1);
    // Neither press reached the application; the paste keystroke did.
    EXPECT_EQ(target.values("KEY"), QStringList { QStringLiteral("Ctrl+V") });
}

TEST_F(DictationSystemTest, EscapeReachesTheApplicationWhileNothingRecords)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(target.waitFor("KEY", QStringLiteral("Esc")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return target.values("KEY").size() == 2; }));
    EXPECT_EQ(target.values("KEY"), QStringList({ QStringLiteral("Esc"), QStringLiteral("Esc") }));
    EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("Cancel requested")));
}

TEST_F(DictationSystemTest, AfterAClickAwayTheTextIsKeptAndPasteLastTypesIt)
{
    // Held until the focus has moved.
    auto late = RelayStandIn::Response::transcript(relayReply);
    late.held = true;
    rig.relay.setDefaultResponse(Route::frontDoor, late);
    ASSERT_TRUE(rig.start());
    TextTarget other(QStringLiteral("Other target"), QStringLiteral("OtherTextTarget"));
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(target.start());

    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    ASSERT_TRUE(rig.relay.waitForRequests(1, 30s));
    ASSERT_TRUE(other.activate());
    ASSERT_EQ(rig.relay.releaseHeld(), 1);

    ASSERT_TRUE(rig.notifications.waitForNotifications(1, 20s));
    const auto notification = rig.notifications.notifications().first();
    EXPECT_EQ(notification.summary, QStringLiteral("You Clicked Away - Text Saved"));
    EXPECT_EQ(notification.body, QStringLiteral("Press Ctrl+Alt+V to paste"));
    EXPECT_TRUE(target.values("TEXT").isEmpty());
    EXPECT_TRUE(other.values("TEXT").isEmpty());
    const QList<HistoryRow> rows = rig.history();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].text, typedText);
    EXPECT_EQ(rows[0].targetApp, target.windowClass());

    ASSERT_TRUE(pressKeys(ZembraRig::pasteLastKeys));
    EXPECT_TRUE(other.waitFor("TEXT", typedText)) << "the field holds: " << other.text().toStdString();
    EXPECT_TRUE(target.values("TEXT").isEmpty());
}

namespace {

// A mode as "0700", for messages that say which file is wrong.
QString modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("0%1").arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
}

// A Secret Service that takes every call and never answers, as a keyring that
// waits for its unlock prompt does, on a session bus of its own.
class SilentKeyring final : public QDBusVirtualObject
{
public:
    ~SilentKeyring() override
    {
        if (m_bus.state() == QProcess::Running) {
            QDBusConnection::disconnectFromBus(QStringLiteral("silent-keyring"));
            m_bus.terminate();
            if (!m_bus.waitForFinished(5000)) {
                m_bus.kill();
                m_bus.waitForFinished(5000);
            }
        }
    }

    // Starts the bus and owns the Secret Service's name on it; empty on failure.
    QString start()
    {
        // Its socket in the test's own folder, not a file in /tmp that stays.
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--address=unix:dir=") + testRootFolder() });
        if (!m_bus.waitForStarted(5000) || !waitUntil([&] { return m_bus.canReadLine(); }, std::chrono::seconds(5)))
            return {};
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("silent-keyring"));
        if (!connection.isConnected() || !connection.registerService(QStringLiteral("org.freedesktop.secrets"))
            || !connection.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath))
            return {};
        return address;
    }

    QString introspect(const QString &) const override { return {}; }
    // Taken, never answered.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        ++m_calls;
        Q_UNUSED(message);
        return true;
    }
    int calls() const { return m_calls; }

private:
    QProcess m_bus;
    int m_calls = 0;
};

} // namespace

TEST_F(DictationSystemTest, AKeyringThatNeverAnswersHoldsUpNeitherTheHotKeyNorADictation)
{
    SilentKeyring keyring;
    // The program lives on the keyring's bus, and its desktop library ends it
    // when that bus goes away: it is stopped first, on every way out of the test.
    const auto stopProgramFirst = qScopeGuard([&] { rig.stop(); });
    const QString bus = keyring.start();
    ASSERT_FALSE(bus.isEmpty()) << "no private session bus";
    rig.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    EXPECT_TRUE(waitUntil([&] { return keyring.calls() > 0; })) << "the keyring was never asked";

    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    EXPECT_TRUE(target.waitFor("TEXT", typedText, 0, 30s)) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(rig.relay.requests().size(), 1);
    EXPECT_FALSE(rig.systemLog().contains(QStringLiteral("OpenAI API key loaded")));
    EXPECT_TRUE(rig.stop()) << "the program ends by itself only once its bus is gone";
}

TEST_F(DictationSystemTest, AfterADictationTheUsersFilesArePrivateWhateverTheUmask)
{
    rig.settings.setKeepAudioFiles(true);
    const mode_t previous = ::umask(0);
    struct PutBack
    {
        mode_t mask;
        ~PutBack() { ::umask(mask); }
    } putBack { previous };
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    ASSERT_TRUE(target.waitFor("TEXT", typedText, 0, 30s)) << "the field holds: " << target.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.history().size() == 1; }));

    const QString data = rig.dataHome();
    const QString logs = rig.environment().value(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/Logs/Zembra");
    for (const QString &folder : { data + QStringLiteral("/dev.elbrusk.zembra"), data + QStringLiteral("/Zembra"),
             rig.recordingsFolder(), logs })
        EXPECT_EQ(modeOf(folder), QStringLiteral("0700")) << folder.toStdString();
    QStringList files { rig.historyDatabase() };
    for (const QString &name : rig.recordings())
        files.append(rig.recordingsFolder() + QLatin1Char('/') + name);
    for (const QString &name : QDir(logs).entryList(QDir::Files))
        files.append(logs + QLatin1Char('/') + name);
    ASSERT_GE(files.size(), 3) << "the history, the kept audio and a log file";
    for (const QString &file : std::as_const(files))
        EXPECT_EQ(modeOf(file), QStringLiteral("0600")) << file.toStdString();
    EXPECT_TRUE(rig.stop());
}

TEST_F(DictationSystemTest, ARecordingCutShortByAKillIsARetryableEntryAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation(speech(8.0)));
    // Some seconds of audio on disk: more than a header's worth.
    QString recording;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The upload being encoded beside it is a hidden partial file: take the recording.
            const QStringList files = rig.recordings().filter(QRegularExpression(QStringLiteral("^[^.].*\\.wav$")));
            if (files.isEmpty())
                return false;
            recording = rig.recordingsFolder() + QLatin1Char('/') + files.first();
            return QFileInfo(recording).size() > 3 * 16000 * 4;
        },
        20s))
        << "no recording grew on disk";
    ASSERT_TRUE(rig.kill());
    rig.microphone.stopSaying();
    ASSERT_TRUE(QFileInfo::exists(recording));
    EXPECT_TRUE(rig.history().isEmpty());
    // A conversion killed half-way leaves its hidden partial file too.
    const QString partial
        = rig.recordingsFolder() + QStringLiteral("/.halrec_1765700000.0.wav.0b5c2c1e-1111-2222-3333-444455556666.partial");
    QFile stale(partial);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(4096, '\0'));
    stale.close();

    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.history().size() == 1; }, 30s)) << "the recording was not recovered";
    const HistoryRow row = rig.history().first();
    EXPECT_EQ(row.status, QStringLiteral("failed"));
    EXPECT_EQ(row.errorMessage, QStringLiteral("Zembra stopped before this dictation was transcribed"));
    ASSERT_TRUE(row.duration);
    EXPECT_GT(*row.duration, 2.5) << "the audio up to the kill is kept";
    EXPECT_TRUE(row.audioFilePath.endsWith(QStringLiteral(".m4a"))) << row.audioFilePath.toStdString();
    EXPECT_EQ(probeAudioStream(row.audioFilePath), QStringLiteral("aac,16000,1"));
    EXPECT_FALSE(QFileInfo::exists(recording)) << "the recording became the upload file";
    EXPECT_FALSE(QFileInfo::exists(partial)) << "the stale partial file is gone";
    EXPECT_EQ(rig.recordings(), QStringList { QFileInfo(row.audioFilePath).fileName() })
        << "the audio of the entry is kept, and nothing else is left";
    ASSERT_TRUE(rig.notifications.waitForNotifications(1, 20s));
    EXPECT_EQ(rig.notifications.notifications().first().summary, QStringLiteral("Dictation Recovered"));

    // Nothing is left noted for a later start to recover again.
    QFile defaults(rig.environment().value(QStringLiteral("XDG_CONFIG_HOME"))
        + QStringLiteral("/dev.elbrusk.zembra/defaults.json"));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_FALSE(defaults.readAll().contains("dictationFilesInProgress"));
}

// Started under a file-size limit (a service manager's LimitFSIZE, a shell's
// ulimit -f), with the signal such a limit sends at its default, as a
// session starts it, and with this hour's log file already at the limit, as
// a busy hour leaves it: each write past the limit fails as on a full disk.
// The recording that reaches the limit is cut there and kept, the log's
// lines go to the system log alone, and the program lives on, its hot key
// with it.
TEST_F(DictationSystemTest, UnderAFileSizeLimitARecordingIsCutThereAndTheProgramLivesOn)
{
    constexpr qint64 limitBytes = 200 * 1024; // about three seconds of the recording (16 kHz mono, 32-bit float)
    const QString logs = rig.environment().value(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/Logs/Zembra");
    ASSERT_TRUE(QDir().mkpath(logs));
    const QDateTime now = QDateTime::currentDateTime();
    // This hour's file and the next one's, should the hour turn meanwhile.
    for (const QDateTime &hour : { now, now.addSecs(3600) }) {
        QFile log(logs + QStringLiteral("/zembra_") + hour.toString(QStringLiteral("yyyy-MM-dd_HH"))
            + QStringLiteral(".log"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        const QByteArray line = "[earlier] 🔵 [Earlier] a line written earlier this hour\n";
        for (qint64 written = 0; written < limitBytes; written += line.size())
            ASSERT_EQ(log.write(line), line.size());
    }
    rig.launcher = { QStringLiteral("env"), QStringLiteral("--default-signal=XFSZ"), QStringLiteral("prlimit"),
        QStringLiteral("--fsize=%1").arg(limitBytes), QStringLiteral("--") };
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    ASSERT_NO_FATAL_FAILURE(beginDictation(speech(4.0)));
    ASSERT_TRUE(rig.notifications.waitForNotifications(1, 30s)) << "the program ended: " << !rig.isRunning();
    rig.microphone.stopSaying();
    EXPECT_TRUE(rig.isRunning());
    const auto notification = rig.notifications.notifications().first();
    EXPECT_EQ(notification.summary, QStringLiteral("Recording Interrupted"));
    EXPECT_EQ(notification.body,
        QStringLiteral("The recording couldn't be written to disk. What was recorded is saved to history for retry."));

    ASSERT_TRUE(waitUntil([&] { return rig.history().size() == 1; }));
    const HistoryRow row = rig.history().first();
    EXPECT_EQ(row.status, QStringLiteral("failed"));
    EXPECT_EQ(row.errorMessage, QStringLiteral("Recording stopped — it couldn't be written to disk: File too large"));
    ASSERT_TRUE(row.duration);
    EXPECT_GT(*row.duration, 2.0) << "kept up to the limit";
    EXPECT_LT(*row.duration, 4.0) << "cut at the limit";
    ASSERT_TRUE(QFileInfo::exists(row.audioFilePath)) << row.audioFilePath.toStdString();
    EXPECT_EQ(probeAudioStream(row.audioFilePath), QStringLiteral("aac,16000,1"));
    EXPECT_TRUE(target.values("KEY").isEmpty()) << target.values("KEY").join(QLatin1Char(' ')).toStdString();

    // The hot key is still the program's: a dictation shorter than the limit goes through.
    const QString shortSpeech = speechFile(folder.path(), QStringLiteral("hello world"));
    ASSERT_FALSE(shortSpeech.isEmpty());
    ASSERT_NO_FATAL_FAILURE(dictate(shortSpeech));
    EXPECT_TRUE(target.waitFor("TEXT", typedText, 0, 30s)) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(target.values("KEY"), QStringList { QStringLiteral("Ctrl+V") }) << "no press reached the application";
    EXPECT_TRUE(rig.stop()) << "it ends as asked, not by the limit";
}

TEST_F(DictationSystemTest, ATextThatCouldNotBeStoredIsInTheHistoryAfterTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());
    {
        // Another program holds the history file past the save's wait.
        HeldDatabaseLock lock(rig.historyDatabase());
        ASSERT_TRUE(lock.isHeld());
        ASSERT_NO_FATAL_FAILURE(dictate(speech()));
        ASSERT_TRUE(target.waitFor("TEXT", typedText, 0, 30s)) << "the field holds: " << target.text().toStdString();
        ASSERT_TRUE(rig.notifications.waitForNotifications(1, 60s));
        EXPECT_EQ(rig.notifications.notifications().first().summary, QStringLiteral("Transcription Not Saved"));
        ASSERT_TRUE(rig.isRunning());
        ASSERT_TRUE(rig.stop());
    }
    EXPECT_TRUE(rig.history().isEmpty());

    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(waitUntil([&] { return rig.history().size() == 1; }, 30s)) << "the dictation did not come back";
    const HistoryRow row = rig.history().first();
    EXPECT_EQ(row.status, QStringLiteral("success"));
    EXPECT_EQ(row.text, typedText) << "with its text, not as an interrupted dictation";
    EXPECT_TRUE(row.errorMessage.isEmpty()) << row.errorMessage.toStdString();
    ASSERT_FALSE(row.audioFilePath.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(row.audioFilePath));
    ASSERT_TRUE(rig.notifications.waitForNotifications(2, 20s));
    EXPECT_EQ(rig.notifications.notifications().last().summary, QStringLiteral("Dictation Recovered"));
    EXPECT_EQ(rig.notifications.notifications().last().body,
        QStringLiteral("A transcription Zembra couldn't save is in the history now"));
    EXPECT_TRUE(rig.stop());
}

// A dictionary whose 24 replacements feed each other, as an import or the
// shared folder may bring one: each expansion holds the next entry's trigger
// twice ("w00" -> "w01 w01", "w01" -> "w02 w02", ...). The relay answers
// "w00": the entry that would take the text past the replacements' bound is
// left out and a line says so, the text is typed (the post-processing makes
// one word of the words doubled over and over), and the program still
// answers: started again, it shows its window.
TEST_F(DictationSystemTest, ReplacementsThatFeedEachOtherStopAtTheirBoundAndTheTextIsTyped)
{
    QList<DictionaryEntry> entries;
    for (int i = 0; i < 24; ++i) {
        DictionaryEntry entry;
        entry.type = DictionaryEntryType::replacement;
        entry.trigger = QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString next = QStringLiteral("w%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        entry.expansion = next + QLatin1Char(' ') + next;
        entries.append(entry);
    }
    const QString path = rig.environment().value(QStringLiteral("XDG_CONFIG_HOME"))
        + QStringLiteral("/dev.elbrusk.zembra/defaults.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile defaults(path);
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(QJsonDocument(QJsonObject { { QStringLiteral("dev.elbrusk.zembra.dictionary"),
                                     QString::fromUtf8(DictionaryEntry::listToJson(entries)) } })
                       .toJson());
    defaults.close();
    rig.relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("w00")));
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());

    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    const auto typed = target.waitFor("TEXT", QStringLiteral("W14. "), 0, 30s);
    ASSERT_TRUE(typed) << "the field holds: " << target.text().left(200).toStdString();
    EXPECT_TRUE(rig.waitForLog(QStringLiteral("🟡 Dictionary: Replacements left out, as the text would grow past "
                                              "100000 characters: 'w14'; 1 of 24 replacements not applied")));
    EXPECT_EQ(rig.logCount(QStringLiteral("🟡 Dictionary: Replacements left out")), 1);
    ASSERT_EQ(rig.history().size(), 1);
    EXPECT_EQ(rig.history().first().text, QStringLiteral("W14. "));

    QProcess again;
    again.setProcessEnvironment(rig.environment());
    again.start(QStringLiteral(ZEMBRA_BINARY), {});
    ASSERT_TRUE(again.waitForFinished(10000)) << "a second start must hand over and leave";
    EXPECT_TRUE(rig.waitForActiveWindow()) << "the window did not come up";
    EXPECT_TRUE(rig.stop());
}

// The relay's front door keeps its connection alive after an answer and
// closes it, unanswered, when the next request comes on it (an idle time-out
// meeting the request). The second dictation's request goes to the front
// door again at once, on a new connection; nothing goes to the direct route.
TEST_F(DictationSystemTest, ADictationWhoseKeptAliveConnectionIsDroppedGoesToTheFrontDoorAgainAtOnce)
{
    auto keptAlive = RelayStandIn::Response::transcript(relayReply);
    keptAlive.keepAlive = true;
    rig.relay.setDefaultResponse(Route::frontDoor, keptAlive);
    rig.relay.setReusedConnectionResponse(Route::frontDoor, RelayStandIn::Response::closed());
    rig.relay.setDefaultResponse(Route::direct, RelayStandIn::Response::transcript(QStringLiteral("the direct route")));
    ASSERT_NO_FATAL_FAILURE(startProgramAndTarget());

    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    ASSERT_TRUE(target.waitFor("TEXT", typedText, 0, 30s)) << "the field holds: " << target.text().toStdString();
    ASSERT_EQ(rig.relay.connections(Route::frontDoor), 1);
    ASSERT_TRUE(rig.waitForPasteKeystrokeReleased());

    const qint64 since = monotonicNanoseconds();
    ASSERT_NO_FATAL_FAILURE(dictate(speech()));
    const auto second = target.waitFor("TEXT", typedText + typedText, since, 30s);
    ASSERT_TRUE(second) << "the field holds: " << target.text().toStdString();
    const QList<RelayStandIn::Request> frontDoor = rig.relay.requests(Route::frontDoor);
    ASSERT_EQ(frontDoor.size(), 3) << "the first, the second dropped, the second again";
    EXPECT_EQ(rig.relay.connections(Route::frontDoor), 2);
    EXPECT_EQ(frontDoor[2].body, frontDoor[1].body) << "not the same request again";
    EXPECT_TRUE(rig.relay.requests(Route::direct).isEmpty());
    EXPECT_TRUE(rig.waitForLog(QStringLiteral(
        "🟡 [Network] Connection closed before an answer - attempt 1/3 goes again at once on a new connection")));
    EXPECT_EQ(rig.logCount(QStringLiteral("⏳ [Network] Retrying")), 0);
    EXPECT_EQ(rig.logCount(QStringLiteral("🔴 [Network] Attempt")), 0);
    const QList<HistoryRow> rows = rig.history();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].status, QStringLiteral("success"));
    EXPECT_EQ(rows[1].status, QStringLiteral("success"));
}
