/*
 * Tests MicrophoneAvailabilityChecker against the fake audio system. checkAvailability looks for
 * input devices up to three times, 200 ms apart, and judges the selected microphone or else the
 * default. It reports voice processing when a running call records from an echo-cancelling source.
 * The check helper runs that coroutine and steps the fake clock past each pause, optionally
 * changing the sources during the first one. isCallActive and isVoiceProcessingActive are queried
 * directly from the input clients set on the fake system, and a client carrying this process's id
 * never counts.
 */
#include "audio/MicrophoneAvailabilityChecker.h"

#include "AudioTestSupport.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/FakeAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

namespace {

using Status = MicrophoneAvailabilityChecker::MicrophoneStatus;

class MicrophoneAvailabilityCheckerTest : public ::testing::Test, protected FakeAudioServices
{
protected:
    // Runs the check, moving the fake clock past each 200 ms pause; `betweenAttempts`
    // runs during the first pause.
    Status check(const std::function<void()> &betweenAttempts = {})
    {
        // Set by the coroutine when the check finishes; it stays empty while the check is still
        // between looks.
        std::optional<Status> result;
        // The coroutine lambda takes its references as parameters rather than captures: parameters
        // live in the coroutine frame, while captures would die with the lambda temporary as soon
        // as this statement ends.
        auto task = [](MicrophoneAvailabilityChecker &checker, std::optional<Status> &result) -> QCoro::Task<void> {
            result = co_await checker.checkAvailability();
        }(checker, result);
        // Three looks have at most two pauses between them; the loop stops early once a result is
        // set, so a microphone found on the first look needs no clock step.
        for (int pause = 0; pause < 2 && !result; ++pause) {
            // Lets the coroutine run up to its next pause before the clock is moved past it.
            drainEvents();
            if (pause == 0 && betweenAttempts)
                betweenAttempts();
            platform.clock().advanceBy(std::chrono::milliseconds(200));
        }
        awaitTask(std::move(task));
        // Safe to read here, because awaitTask returns only after the coroutine has assigned the
        // result.
        return *result;
    }

    MicrophoneAvailabilityChecker checker;
};

// A one-channel microphone marked as echo-cancelling and filtered, the kind of source a call would
// record from.
AudioDevice echoCanceller(const QString &name, quint32 index)
{
    AudioDevice device = FakeAudioSystem::microphone(name, index, 1);
    device.echoCancelling = true;
    device.filtered = true;
    return device;
}

// A client of another process recording from source `sourceIndex`.
AudioInputClient recordingClient(const QString &binary, quint32 sourceIndex, bool corked = false, qint64 pid = 4242)
{
    // applicationName is set to the binary as well, and the default pid 4242 is any id other than
    // this process's own.
    AudioInputClient client;
    client.processBinary = binary;
    client.applicationName = binary;
    client.sourceIndex = sourceIndex;
    client.corked = corked;
    client.processId = pid;
    return client;
}

TEST_F(MicrophoneAvailabilityCheckerTest, OnlyMonitorsMeansNoInputDevicesAfterThreeLooks)
{
    system->setSources({ FakeAudioSystem::monitor("spk.monitor", 0) }, QStringLiteral("spk.monitor"));
    LogCapture log;
    // With only a monitor present, every look finds nothing: two retries are logged, then the
    // final failure.
    EXPECT_EQ(check(), Status::noInputDevices());
    EXPECT_TRUE(log.contains("🟡 [MicCheck] No input devices found (attempt 1/3) — retrying in 200ms"));
    EXPECT_TRUE(log.contains("🟡 [MicCheck] No input devices found (attempt 2/3) — retrying in 200ms"));
    EXPECT_TRUE(log.contains("🔴 [MicCheck] No input devices found after 3 attempts"));
}

TEST_F(MicrophoneAvailabilityCheckerTest, MicrophoneFoundOnTheSecondLookRecovers)
{
    LogCapture log;
    const Status status
        = check([&] { system->setSources({ FakeAudioSystem::microphone("usb", 3) }, QStringLiteral("usb")); });
    EXPECT_EQ(status, Status::available());
    EXPECT_TRUE(log.contains("🟢 [MicCheck] Found 1 device(s) on attempt 2 (recovered)"));
}

TEST_F(MicrophoneAvailabilityCheckerTest, JudgesTheSelectedMicrophoneElseTheDefault)
{
    struct Case
    {
        const char *what;
        std::optional<QString> selected;
        Status expected;
    };
    // Channel count and echo cancellation do not make a microphone unavailable: every case here,
    // including an unplugged selection that falls back to vmic, ends available.
    system->setSources({ FakeAudioSystem::microphone("vmic", 0, 1), echoCanceller("call", 4),
                           FakeAudioSystem::microphone("stereo", 5, 2), FakeAudioSystem::microphone("array", 6, 4) },
        QStringLiteral("vmic"));
    for (const Case &c : {
             Case { "default, one channel", std::nullopt, Status::available() },
             Case { "selected, not the default, an echo canceller without a call", QStringLiteral("call"),
                 Status::available() },
             Case { "selected, two channels", QStringLiteral("stereo"), Status::available() },
             Case { "selected, a four-channel microphone array", QStringLiteral("array"), Status::available() },
             Case { "selected but unplugged: the default", QStringLiteral("gone"), Status::available() },
         }) {
        SCOPED_TRACE(c.what);
        selectMicrophone(c.selected);
        EXPECT_EQ(check(), c.expected);
    }
}

TEST_F(MicrophoneAvailabilityCheckerTest, NoDefaultMicrophoneEndsUnavailable)
{
    system->setSources({ FakeAudioSystem::microphone("usb", 3), FakeAudioSystem::monitor("spk.monitor", 0) },
        QStringLiteral("spk.monitor"));
    // A microphone exists, but the default is a monitor and nothing is selected, so the check ends
    // unavailable instead of picking usb.
    EXPECT_EQ(check(), Status::deviceUnavailable("No default audio input device"));
}

// Every chosen source is crossed with every set of clients. Voice processing holds only when the
// chosen source cancels echo and a running call application, not this process, records from that
// source's own index.
TEST_F(MicrophoneAvailabilityCheckerTest, VoiceProcessingIsACallRecordingFromAnEchoCancelSource)
{
    const AudioDevice echo = echoCanceller("ec_src", 4);
    const AudioDevice microphone = FakeAudioSystem::microphone("vmic", 0, 1);
    struct Chosen
    {
        const char *what;
        std::optional<QString> selected;
        QString defaultSource;
        quint32 index;
        bool echoCancelling;
    };
    struct Clients
    {
        const char *what;
        std::function<QList<AudioInputClient>(quint32 chosenIndex)> make;
        bool callOnIt;
    };
    const QList<Chosen> chosen {
        { "echo canceller selected", QStringLiteral("ec_src"), QStringLiteral("vmic"), 4, true },
        { "echo canceller as the default", std::nullopt, QStringLiteral("ec_src"), 4, true },
        { "microphone selected", QStringLiteral("vmic"), QStringLiteral("ec_src"), 0, false },
    };
    const QList<Clients> clients {
        { "nobody records", [](quint32) { return QList<AudioInputClient> {}; }, false },
        { "a call records from it", [](quint32 at) { return QList { recordingClient("zoom", at) }; }, true },
        { "a paused call", [](quint32 at) { return QList { recordingClient("zoom", at, true) }; }, false },
        { "a call on the other source", [](quint32 at) { return QList { recordingClient("zoom", at == 4 ? 0 : 4) }; },
            false },
        { "a recorder application", [](quint32 at) { return QList { recordingClient("parecord", at) }; }, false },
        { "this program", [](quint32 at) { return QList { recordingClient("zoom", at, false, ::getpid()) }; }, false },
    };
    for (const Chosen &source : chosen) {
        for (const Clients &recording : clients) {
            SCOPED_TRACE(std::string(source.what) + ", " + recording.what);
            system->setSources({ microphone, echo }, source.defaultSource);
            selectMicrophone(source.selected);
            system->setInputClients(recording.make(source.index));
            // The expected answer, worked out from the two rows: true only for the echo canceller
            // with an uncorked zoom on its index.
            const bool voiceProcessing = source.echoCancelling && recording.callOnIt;
            LogCapture log;
            EXPECT_EQ(check(), voiceProcessing ? Status::voiceProcessingActive() : Status::available());
            EXPECT_EQ(log.contains("🟡 [MicCheck] Echo-cancel input held by zoom — voice-processing/call active, "
                                   "mic unavailable for dictation"),
                voiceProcessing);
            EXPECT_EQ(checker.isVoiceProcessingActive(), voiceProcessing);
        }
    }
}

// Voice processing is judged on the selected device only: selecting the four-channel array, or a
// device that is not present, gives false even though zoom records from the default echo
// canceller.
TEST_F(MicrophoneAvailabilityCheckerTest, VoiceProcessingLooksAtTheSelectionWithoutFallingBack)
{
    system->setSources(
        { echoCanceller("call", 4), FakeAudioSystem::microphone("array", 6, 4) }, QStringLiteral("call"));
    system->setInputClients({ recordingClient("zoom", 4), recordingClient("zoom", 6) });
    EXPECT_TRUE(checker.isVoiceProcessingActive());
    selectMicrophone(QStringLiteral("array"));
    EXPECT_FALSE(checker.isVoiceProcessingActive()) << "many channels are no sign of voice processing";
    selectMicrophone(QStringLiteral("unplugged"));
    EXPECT_FALSE(checker.isVoiceProcessingActive());
}

// A client counts as a call only while it is not corked and not from this process, and only if its
// application id, Flatpak id, Snap id, executable or announced application name is a known call
// application or browser.
TEST_F(MicrophoneAvailabilityCheckerTest, CallIsARunningClientOfACallApplicationOrBrowser)
{
    auto client = [](QString appId, QString portal, QString binary, bool corked, qint64 pid = 4242) {
        AudioInputClient c;
        c.applicationId = std::move(appId);
        c.portalAppId = std::move(portal);
        c.processBinary = std::move(binary);
        c.corked = corked;
        c.processId = pid;
        return c;
    };
    auto named = [&](QString binary, QString applicationName) {
        AudioInputClient c = client("", "", std::move(binary), false);
        c.applicationName = std::move(applicationName);
        return c;
    };
    auto snap = [&](QString snapId, QString binary) {
        AudioInputClient c = client("", "", std::move(binary), false);
        c.snapId = std::move(snapId);
        return c;
    };
    struct Case
    {
        const char *what;
        AudioInputClient client;
        bool call;
    };
    // Browsers are known by the application name exactly as they announce it, or by their
    // executable; FIREFOX with no executable is not matched, and recorder applications never
    // count.
    for (const Case &c : {
             Case { "zoom anywhere, any case", client("us.ZOOM.Zoom", "", "zoom", false), true },
             Case { "the same client paused", client("us.zoom.Zoom", "", "zoom", true), false },
             Case { "Flatpak id", client("", "com.slack.Slack", "electron", false), true },
             Case { "Flatpak browser", client("", "org.chromium.Chromium", "chrome", false), true },
             Case { "Snap package", snap("zoom-client", "zoom.real"), true },
             Case { "executable name", client("", "", "discord", false), true },
             Case { "Teams for Linux", client("", "", "teams-for-linux", false), true },
             Case { "Skype's executable", client("", "", "skypeforlinux", false), true },
             Case { "Firefox as it tells the sound server", named("firefox-esr", "Firefox"), true },
             Case { "Chrome as it tells the sound server", named("chrome", "Google Chrome"), true },
             Case { "Brave", named("brave", "Brave Browser"), true },
             Case { "Vivaldi's executable", named("vivaldi-bin", ""), true },
             Case { "a browser name in another case", named("", "FIREFOX"), false },
             Case { "a recorder application", named("gnome-sound-recorder", "Sound Recorder"), false },
             Case { "parecord", named("parecord", "parecord"), false },
             Case { "this program", client("us.zoom.Zoom", "", "zoom", false, ::getpid()), false },
         }) {
        SCOPED_TRACE(c.what);
        system->setInputClients({ c.client });
        EXPECT_EQ(checker.isCallActive(), c.call);
    }

    // The log names the identifier as found and the process, 0 when the client told none.
    LogCapture log;
    system->setInputClients({ client("us.ZOOM.Zoom", "", "zoom", false) });
    EXPECT_TRUE(checker.isCallActive());
    // The identifier is logged exactly as the client gave it, and the client's pid follows it.
    EXPECT_TRUE(log.contains("🎤 [MicCheck] Call app capturing the mic (call live): us.ZOOM.Zoom [pid 4242]"));
    system->setInputClients({ client("", "", "discord", false, -1) });
    EXPECT_TRUE(checker.isCallActive());
    // A pid of -1 is logged as 0.
    EXPECT_TRUE(log.contains("🎤 [MicCheck] Call app capturing the mic (call live): discord [pid 0]"));
}

TEST(VPIOInputRecorderTest, ReleaseFindsNothingToRelease)
{
    LogCapture log;
    // With no voice processing held, the release logs nothing.
    VPIOInputRecorder::shared().releaseVoiceProcessing();
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
