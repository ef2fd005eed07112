/*
 * Tests the PulseAudio-backed AudioSystem, AudioInput and MicrophoneAvailabilityChecker against
 * the session sound server and, for failure cases, against private servers the test starts,
 * freezes, resumes, stops or kills. RecordingClient plays the part of another program recording,
 * known to the server by application id, process id and properties. Starting and pausing these
 * clients drives the checker's call and voice-processing detection. Private-server tests bind a
 * PulseAudioContext to the server's address and hand it to the system or input under test, at
 * times installed as the platform service by ScopedService. requestDefaultSource also serves as a
 * round trip: its answer shows the server has handled everything sent before it.
 */
#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "SoundServerTestKit.h"
#include "audio/MicrophoneAvailabilityChecker.h"
#include "platform/AudioInput.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/linux/PulseAudioContext.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseAudioSystem.h"
#include "core/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <atomic>
#include <future>

namespace {

using Status = MicrophoneAvailabilityChecker::MicrophoneStatus;

// Asks the server of `context` to make `source` the default; true once it agreed.
bool requestDefaultSource(PulseAudioContext &context, const char *source, std::chrono::milliseconds timeout)
{
    // runOperation hands the callback and userData it owns to the PulseAudio call and waits up to
    // timeout; it returns false when the server refuses, or, as tested below, when the server dies
    // first.
    return context.runOperation(
        [source](pa_context *pulse, auto callback, void *userData) {
            return pa_context_set_default_source(pulse, source, callback, userData);
        },
        timeout);
}

class SoundServerIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
        selectMicrophone(std::nullopt);
    }
    void TearDown() override { selectMicrophone(std::nullopt); }

    MicrophoneAvailabilityChecker checker;
};

TEST_F(SoundServerIntegrationTest, SeesTheSessionsDevicesAndDefaults)
{
    AudioSystem &audio = Platform::service<AudioSystem>();
    // The session server's fixed devices: vmic as default source and spk as default sink.
    EXPECT_EQ(audio.defaultSourceName(), "vmic");
    EXPECT_EQ(audio.defaultSinkName(), "spk");
    const auto vmic = audio.sourceNamed("vmic");
    ASSERT_TRUE(vmic);
    EXPECT_FALSE(vmic->isMonitor);
    // vmic is a mono 16000 Hz microphone, not a monitor.
    EXPECT_EQ(vmic->channels, 1u);
    EXPECT_EQ(vmic->sampleRate, 16000u);
    EXPECT_TRUE(audio.sourceNamed("spk.monitor")->isMonitor);
    const auto sinks = audio.sinks();
    // spk must run at 48000 Hz.
    EXPECT_TRUE(std::any_of(sinks.begin(), sinks.end(),
        [](const AudioDevice &sink) { return sink.name == "spk" && sink.sampleRate == 48000; }));
}

TEST_F(SoundServerIntegrationTest, MicrophoneIsAuthorisedWhileTheSoundServerIsReachable)
{
    EXPECT_TRUE(Platform::service<Permissions>().isMicrophoneAuthorized());
}

TEST_F(SoundServerIntegrationTest, AnEchoCancelSourceIsVoiceProcessingOnlyWhileACallRecordsFromIt)
{
    // Baseline: with no microphone chosen, the default is available and no voice processing runs.
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::available());
    EXPECT_FALSE(checker.isVoiceProcessingActive());

    // A four-channel array shows a multi-channel source is still an ordinary available microphone.
    ExtraMicrophone array(QStringLiteral("quadmic"), 4, 16000);
    ASSERT_TRUE(array.isLoaded());
    ASSERT_TRUE(waitUntil([] { return Platform::service<AudioSystem>().sourceNamed("quadmic").has_value(); }));
    EXPECT_EQ(Platform::service<AudioSystem>().sourceNamed("quadmic")->channels, 4u);
    selectMicrophone(QStringLiteral("quadmic"));
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::available());
    EXPECT_FALSE(checker.isVoiceProcessingActive());

    EchoCancelSource canceller(QStringLiteral("ecmic"));
    ASSERT_TRUE(canceller.isLoaded());
    ASSERT_TRUE(waitUntil([] { return Platform::service<AudioSystem>().sourceNamed("ecmic").has_value(); }));
    AudioSystem &audio = Platform::service<AudioSystem>();
    // The canceller reports both flags, while the plain remapped vmic and the array report
    // neither.
    EXPECT_TRUE(audio.sourceNamed("ecmic")->echoCancelling);
    EXPECT_TRUE(audio.sourceNamed("ecmic")->filtered) << "silent between words by design";
    EXPECT_FALSE(audio.sourceNamed("vmic")->echoCancelling);
    EXPECT_FALSE(audio.sourceNamed("vmic")->filtered) << "a remapped source passes its master's noise on";
    EXPECT_FALSE(audio.sourceNamed("quadmic")->filtered);

    // Chosen with no call running, the canceller is an ordinary microphone.
    selectMicrophone(QStringLiteral("ecmic"));
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::available());
    EXPECT_FALSE(checker.isVoiceProcessingActive());

    // A call recording from it holds it; paused, it no longer does. The call
    // records from the default source, so the canceller becomes the default.
    ASSERT_TRUE(audio.setDefaultSource(QStringLiteral("ecmic")));
    struct PutBack
    {
        ~PutBack() { Platform::service<AudioSystem>().setDefaultSource(QStringLiteral("vmic")); }
    } putBack;
    // Input clients report a source index, not a name, so the index is taken before the call
    // starts.
    const quint32 echoIndex = audio.sourceNamed("ecmic")->index;
    // Adding 100003 gives a pid other than this process's own, whose recordings the checker
    // ignores; each test here uses a different offset.
    RecordingClient call(QStringLiteral("us.zoom.Zoom"), ::getpid() + 100003);
    ASSERT_TRUE(call.start());
    // Waits until the server lists the call's stream on the canceller before asking the checker.
    ASSERT_TRUE(waitUntil([&] {
        const auto clients = Platform::service<AudioSystem>().inputClients();
        return std::any_of(clients.begin(), clients.end(), [&](const AudioInputClient &client) {
            return client.applicationId == "us.zoom.Zoom" && client.sourceIndex == echoIndex;
        });
    }));
    EXPECT_TRUE(checker.isVoiceProcessingActive());
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::voiceProcessingActive());
    // Chosen as the system default rather than in the settings, it counts all the same.
    selectMicrophone(std::nullopt);
    EXPECT_TRUE(checker.isVoiceProcessingActive());
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::voiceProcessingActive());
    // The call on the canceller says nothing about another microphone.
    selectMicrophone(QStringLiteral("quadmic"));
    EXPECT_FALSE(checker.isVoiceProcessingActive());
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::available());

    selectMicrophone(QStringLiteral("ecmic"));
    ASSERT_TRUE(call.setPaused(true));
    // Pausing corks the call's stream; the checker sees that asynchronously, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !checker.isVoiceProcessingActive(); }));
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::available());
}

TEST_F(SoundServerIntegrationTest, ABrowserRecordingIsACallByTheNamesItGivesTheSoundServer)
{
    // Before any client starts, nothing counts as a call.
    EXPECT_FALSE(checker.isCallActive());
    // No application id: only the executable and the application name tell.
    RecordingClient browser(QString(), ::getpid() + 100001,
        { { PA_PROP_APPLICATION_NAME, "Firefox" }, { PA_PROP_APPLICATION_PROCESS_BINARY, "firefox-esr" } });
    ASSERT_TRUE(browser.start());
    EXPECT_TRUE(waitUntil([&] { return checker.isCallActive(); }));

    RecordingClient recorder(QString(), ::getpid() + 100002,
        { { PA_PROP_APPLICATION_NAME, "Sound Recorder" },
            { PA_PROP_APPLICATION_PROCESS_BINARY, "gnome-sound-recorder" } });
    ASSERT_TRUE(recorder.start());
    // With the browser paused and the recorder running, a call seen now could only come from the
    // recorder.
    ASSERT_TRUE(browser.setPaused(true));
    // Waits until the server shows both states, so the check below is not made against an old
    // client list.
    ASSERT_TRUE(waitUntil([] {
        const auto clients = Platform::service<AudioSystem>().inputClients();
        return std::any_of(clients.begin(), clients.end(), [](const AudioInputClient &client) {
            return client.processBinary == "firefox-esr" && client.corked;
        }) && std::any_of(clients.begin(), clients.end(), [](const AudioInputClient &client) {
            return client.processBinary == "gnome-sound-recorder";
        });
    }));
    EXPECT_FALSE(checker.isCallActive()) << "a recorder application is no call";
}

TEST_F(SoundServerIntegrationTest, CallIsActiveWhileACallClientRecordsAndNotWhilePaused)
{
    // Starts from no call, so the first wait proves the client is what made it active.
    EXPECT_FALSE(checker.isCallActive());
    RecordingClient call(QStringLiteral("us.zoom.Zoom"), ::getpid() + 100000);
    ASSERT_TRUE(call.start());
    EXPECT_TRUE(waitUntil([&] { return checker.isCallActive(); }));
    ASSERT_TRUE(call.setPaused(true));
    EXPECT_TRUE(waitUntil([&] { return !checker.isCallActive(); }));
    // Resuming makes it count again, so detection follows the corked state both ways.
    ASSERT_TRUE(call.setPaused(false));
    EXPECT_TRUE(waitUntil([&] { return checker.isCallActive(); }));
}

TEST_F(SoundServerIntegrationTest, OwnRecordingIsNotACall)
{
    // The call's application id, but with this process's own pid.
    RecordingClient ownCall(QStringLiteral("us.zoom.Zoom"), ::getpid());
    ASSERT_TRUE(ownCall.start());
    EXPECT_TRUE(waitUntil([] {
        const auto clients = Platform::service<AudioSystem>().inputClients();
        return std::any_of(clients.begin(), clients.end(),
            [](const AudioInputClient &client) { return client.applicationId == "us.zoom.Zoom"; });
    }));
    EXPECT_FALSE(checker.isCallActive());
}

TEST_F(SoundServerIntegrationTest, OnlyMonitorSourcesMeanNoInputDevices)
{
    // A server with only a null sink offers just that sink's monitor as a source.
    PrivateSoundServer server(QStringLiteral("load-module module-null-sink sink_name=only rate=48000\n"));
    ASSERT_TRUE(server.start());
    auto context = std::make_shared<PulseAudioContext>(server.address());
    ScopedService<AudioSystem> audio(std::make_shared<PulseAudioSystem>(context));
    ASSERT_TRUE(audio->isConnected());
    ASSERT_TRUE(audio->sourceNamed("only.monitor").has_value());
    // Monitors do not count as input devices.
    EXPECT_EQ(awaitTask(checker.checkAvailability()), Status::noInputDevices());
}

TEST_F(SoundServerIntegrationTest, ConnectionComesBackAfterTheServerRestarts)
{
    PrivateSoundServer server(oneMicrophoneScript());
    ASSERT_TRUE(server.start());
    auto context = std::make_shared<PulseAudioContext>(server.address());
    PulseAudioSystem audio(context);
    QSignalSpy changes(&audio, &AudioSystem::connectedChanged);
    ASSERT_TRUE(audio.isConnected());
    EXPECT_TRUE(audio.sourceNamed("mic").has_value());

    // Stopping the server drops the connection, and the known sources are emptied with it.
    server.stop();
    EXPECT_TRUE(waitUntil([&] { return !audio.isConnected(); }));
    EXPECT_TRUE(audio.sources().isEmpty());
    ASSERT_TRUE(server.start());
    // Reconnecting can take longer than the usual wait, hence ten seconds.
    EXPECT_TRUE(waitUntil([&] { return audio.isConnected(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return audio.sourceNamed("mic").has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return changes.size() >= 3; })); // up, down, up again
    // The last signal's argument must be true, meaning connected.
    EXPECT_EQ(changes.at(changes.size() - 1).at(0).toBool(), true);
}

TEST_F(SoundServerIntegrationTest, RequestPendingWhenTheServerDiesIsAnsweredAtOnceAndReleased)
{
    PrivateSoundServer server(oneMicrophoneScript());
    ASSERT_TRUE(server.start());
    auto context = std::make_shared<PulseAudioContext>(server.address());
    ASSERT_TRUE(context->ensureConnected());
    // Waits for the connection's own startup requests to be answered, so the count below reflects
    // only the test's request.
    ASSERT_TRUE(waitUntil([&] { return context->outstandingRequests() == 0; }));

    ASSERT_TRUE(server.freeze()); // the request below stays unanswered
    auto answer = std::async(
        std::launch::async, [&] { return requestDefaultSource(*context, "out.monitor", std::chrono::minutes(2)); });
    ASSERT_TRUE(waitUntil([&] { return context->outstandingRequests() == 1; }));
    server.kill();
    // Long before the request's own two minutes are up.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The request is answered as failed.
    EXPECT_FALSE(answer.get());
    EXPECT_TRUE(waitUntil([&] { return !context->isConnected(); }));
    // The pending request has been released, not left counted.
    EXPECT_EQ(context->outstandingRequests(), 0);
}

TEST_F(SoundServerIntegrationTest, CaptureWhoseStartTimesOutLeavesNoStreamBehind)
{
    PrivateSoundServer server(oneMicrophoneScript());
    ASSERT_TRUE(server.start());
    auto context = std::make_shared<PulseAudioContext>(server.address());
    PulseAudioInput input(context);
    ASSERT_TRUE(context->ensureConnected());
    // One answered request: everything sent before it has been dealt with by the server.
    auto roundTrip = [&] { return requestDefaultSource(*context, "mic", std::chrono::seconds(10)); };
    // Record streams of clients (the remapped source's own stream has no client).
    auto clientStreams = [&] {
        int count = 0;
        const QByteArray listing
            = runTool("pactl", { "--server", server.address(), "list", "short", "source-outputs" }).standardOutput;
        for (const QByteArray &line : listing.split('\n')) {
            const QList<QByteArray> columns = line.split('\t');
            // In pactl's short listing the third tab-separated column is the client; '-' marks a
            // stream with none, and blank or short lines fail the size check.
            count += columns.size() > 2 && columns[2] != "-" ? 1 : 0;
        }
        return count;
    };

    ASSERT_EQ(clientStreams(), 0);
    // Frozen, the server never answers the stream creation, so open times out and throws.
    ASSERT_TRUE(server.freeze());
    AudioCaptureRequest request;
    request.sourceName = QStringLiteral("mic");
    EXPECT_THROW(input.open(request, {}), AudioInputError);
    ASSERT_TRUE(server.resume());
    ASSERT_TRUE(roundTrip()); // the late creation has happened
    ASSERT_TRUE(roundTrip()); // and whatever the client did about it
    // No client stream survived: the timed-out capture's stream was removed once the server caught
    // up.
    EXPECT_EQ(clientStreams(), 0);
}

TEST_F(SoundServerIntegrationTest, DefaultSourceCanBeChangedAndPutBack)
{
    AudioSystem &audio = Platform::service<AudioSystem>();
    EXPECT_TRUE(audio.setDefaultSource("spk.monitor"));
    EXPECT_EQ(audio.defaultSourceName(), "spk.monitor");
    EXPECT_EQ(QString::fromUtf8(runTool("pactl", { "get-default-source" }).standardOutput).trimmed(), "spk.monitor");
    EXPECT_TRUE(audio.setDefaultSource("vmic"));
    EXPECT_TRUE(waitUntil([&] { return audio.defaultSourceName() == "vmic"; }));
    EXPECT_FALSE(audio.setDefaultSource("no-such-source"));
}

TEST_F(SoundServerIntegrationTest, CaptureDeliversShortBlocksAndRefusesUnknownSources)
{
    AudioInput &input = Platform::service<AudioInput>();
    std::atomic<qsizetype> longest = 0;
    std::atomic<int> blocks = 0;
    AudioCaptureRequest request;
    request.sourceName = QStringLiteral("vmic");
    request.sampleRate = 48000; // the server converts to what was asked
    request.channels = 1;
    AudioCaptureHandlers handlers;
    // longest keeps the largest block seen and blocks counts them; both are read by the waits on
    // this thread.
    handlers.onSamples = [&](const float *, qsizetype frames, quint32 channels) {
        EXPECT_EQ(channels, 1u);
        longest = std::max<qsizetype>(longest, frames);
        ++blocks;
    };
    {
        // The capture lives only in this scope, so the stream closes before the counts are
        // compared.
        const auto capture = input.open(request, std::move(handlers));
        // The capture reports the source it opened, its server index, and the requested 48000
        // rather than vmic's own 16000.
        EXPECT_EQ(capture->sourceName(), "vmic");
        EXPECT_EQ(capture->sourceIndex(), Platform::service<AudioSystem>().sourceNamed("vmic")->index);
        EXPECT_EQ(capture->sampleRate(), 48000u);
        EXPECT_TRUE(waitUntil([&] { return blocks.load() >= 30; }));
    }
    // At 48000 Hz, 10 ms is 48000 * 0.010 = 480 frames.
    EXPECT_LE(longest.load(), 480); // 10 ms blocks, whatever the server's fragments
    const int afterClose = blocks.load();
    {
        // The source hands each of its pushes to every recorder on it, and the
        // server writes them to this program's one connection in order: once
        // a capture opened after the close has had its blocks, a recorder
        // left behind would have had some of the same pushes.
        std::atomic<int> laterBlocks = 0;
        AudioCaptureHandlers later;
        later.onSamples = [&](const float *, qsizetype, quint32) { ++laterBlocks; };
        const auto capture = input.open(request, std::move(later));
        EXPECT_TRUE(waitUntil([&] { return laterBlocks.load() >= 30; }));
    }
    EXPECT_EQ(blocks.load(), afterClose); // nothing arrives after the capture is gone

    request.sourceName = QStringLiteral("no-such-source");
    // An unknown source name throws instead of returning a capture.
    EXPECT_THROW(input.open(request, {}), AudioInputError);
}

} // namespace
