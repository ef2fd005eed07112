#include "audio/MicrophoneAvailabilityChecker.h"

#include "AudioTestSupport.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/FakeAudioSystem.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Status = MicrophoneAvailabilityChecker::MicrophoneStatus;

class MicrophoneAvailabilityCheckerTest : public ::testing::Test, protected FakeAudioServices
{
protected:
    // Runs the check, moving the fake clock past each 200 ms pause; `betweenAttempts`
    // runs during the first pause.
    Status check(const std::function<void()> &betweenAttempts = {})
    {
        std::optional<Status> result;
        auto task = [](MicrophoneAvailabilityChecker &checker, std::optional<Status> &result) -> QCoro::Task<void> {
            result = co_await checker.checkAvailability();
        }(checker, result);
        for (int pause = 0; pause < 2 && !result; ++pause) {
            drainEvents();
            if (pause == 0 && betweenAttempts)
                betweenAttempts();
            platform.clock().advanceBy(std::chrono::milliseconds(200));
        }
        awaitTask(std::move(task));
        return *result;
    }

    MicrophoneAvailabilityChecker checker;
};

AudioDevice echoCanceller(const QString &name, quint32 index)
{
    AudioDevice device = FakeAudioSystem::microphone(name, index, 1);
    device.echoCancelling = true;
    return device;
}

TEST_F(MicrophoneAvailabilityCheckerTest, OnlyMonitorsMeansNoInputDevicesAfterThreeLooks)
{
    system->setSources({ FakeAudioSystem::monitor("spk.monitor", 0) }, QStringLiteral("spk.monitor"));
    LogCapture log;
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
    system->setSources({ FakeAudioSystem::microphone("vmic", 0, 1), echoCanceller("call", 4),
                           FakeAudioSystem::microphone("stereo", 5, 2), FakeAudioSystem::microphone("array", 6, 4) },
        QStringLiteral("vmic"));
    for (const Case &c : {
             Case { "default, one channel", std::nullopt, Status::available() },
             Case { "selected, not the default, an echo canceller", QStringLiteral("call"),
                 Status::voiceProcessingActive() },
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
    EXPECT_EQ(check(), Status::deviceUnavailable("No default audio input device"));
}

TEST_F(MicrophoneAvailabilityCheckerTest, VoiceProcessingLooksAtTheSelectionWithoutFallingBack)
{
    system->setSources(
        { echoCanceller("call", 4), FakeAudioSystem::microphone("array", 6, 4) }, QStringLiteral("call"));
    EXPECT_TRUE(checker.isVoiceProcessingActive());
    selectMicrophone(QStringLiteral("array"));
    EXPECT_FALSE(checker.isVoiceProcessingActive()) << "many channels are no sign of voice processing";
    selectMicrophone(QStringLiteral("unplugged"));
    EXPECT_FALSE(checker.isVoiceProcessingActive());
}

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
    EXPECT_TRUE(log.contains("🎤 [MicCheck] Call app capturing the mic (call live): us.ZOOM.Zoom [pid 4242]"));
    system->setInputClients({ client("", "", "discord", false, -1) });
    EXPECT_TRUE(checker.isCallActive());
    EXPECT_TRUE(log.contains("🎤 [MicCheck] Call app capturing the mic (call live): discord [pid 0]"));
}

TEST(VPIOInputRecorderTest, ReleaseFindsNothingToRelease)
{
    LogCapture log;
    VPIOInputRecorder::shared().releaseVoiceProcessing();
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
