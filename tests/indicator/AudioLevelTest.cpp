/*
 * Tests an audio level bar, a meter with a percentage readout and the recording monitor, all fed
 * by one scripted input level source and driven by the test platform's clock. Each test installs
 * the scripted source as the level source shared through AudioLevelMonitor, sets a decibel value
 * and advances the clock so the next poll reads it. The source also records every preview start
 * and stop, so the tests can check which microphone was asked for and when. drainEvents is called
 * wherever a start request is queued rather than run at once.
 */
#include "indicator/AudioLevelBarOnly.h"
#include "indicator/AudioLevelMonitor.h"
#include "ui/Theme.h"
#include "core/RecordingStateManager.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"
#include "support/FakeAudioSystem.h"
#include "support/ScriptedInputLevelPreview.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class AudioLevelTest : public ::testing::Test
{
protected:
    // The level source is static state shared by every test in the process, so it is installed
    // here and set back to null in the destructor; without that, a later test would still poll
    // this fixture's scripted source.
    AudioLevelTest() { AudioLevelMonitor::setLevelSource(source); }
    ~AudioLevelTest() override { AudioLevelMonitor::setLevelSource(nullptr); }

    // One poll of the meter with the recorder reporting `decibels`.
    void poll(float decibels)
    {
        source->setLevel(decibels);
        // Advancing by one poll interval lets the poll timer, which runs on this clock, fire and
        // read the level just set.
        platform.clock().advanceBySeconds(AudioLevelBarOnly::pollIntervalSeconds);
    }

    TestPlatform platform;
    std::shared_ptr<ScriptedInputLevelPreview> source = std::make_shared<ScriptedInputLevelPreview>();
};

} // namespace

TEST_F(AudioLevelTest, TheBarMapsDecibelsOntoLengthAndColour)
{
    AudioLevelBarOnly bar(std::nullopt);
    bar.show();
    struct Case
    {
        float decibels;
        double level;
        QColor colour;
    };
    // The expected levels fit a linear map of -60..0 dB onto 0..1, clamped at both ends: -36 dB
    // gives 24/60 = 0.4, -12 dB gives 48/60 = 0.8, and -160 and +3 pin to 0 and 1. The colour
    // turns yellow from 0.5 and red somewhere above 0.75, by 0.8 at the latest.
    const Case cases[] = {
        { -160.0f, 0.0, Theme::Colors::green() },
        { -60.0f, 0.0, Theme::Colors::green() },
        { -36.0f, 0.4, Theme::Colors::green() },
        { -30.0f, 0.5, Theme::Colors::yellow() },
        { -15.0f, 0.75, Theme::Colors::yellow() },
        { -12.0f, 0.8, Theme::Colors::red() },
        { 0.0f, 1.0, Theme::Colors::red() },
        { 3.0f, 1.0, Theme::Colors::red() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.decibels);
        poll(c.decibels);
        EXPECT_NEAR(bar.level(), c.level, 1e-6);
        EXPECT_EQ(bar.levelColour(), c.colour);
    }
}

TEST_F(AudioLevelTest, ThePreviewRunsOnTheStoredMicrophoneWhileTheBarIsShown)
{
    // The microphone is saved before the meter exists, so the meter has to read the stored
    // settings when it is built or shown.
    AppSettings settings = AppSettings::load();
    settings.setSelectedMicrophoneID(QStringLiteral("alsa_input.usb-mic"));
    settings.save();

    AudioLevelMeter meter(std::nullopt);
    meter.show();
    // The preview start is queued, so the source only sees it after the event loop has run.
    drainEvents();
    ASSERT_EQ(source->startedDevices().size(), 1u);
    EXPECT_EQ(source->startedDevices().front(), std::optional<QString>(QStringLiteral("alsa_input.usb-mic")));
    EXPECT_TRUE(meter.isPolling());
    poll(-30.0f);
    // -30 dB maps to 0.5, which is shown as a whole percent.
    EXPECT_EQ(meter.percentText(), QStringLiteral("50%"));

    meter.setSelectedMicrophoneID(QStringLiteral("vmic"));
    drainEvents();
    ASSERT_EQ(source->startedDevices().size(), 2u);
    EXPECT_EQ(source->startedDevices().back(), std::optional<QString>(QStringLiteral("vmic")));
    // A null ID means the system default, so the preview is started with no device at all.
    meter.setSelectedMicrophoneID(std::nullopt);
    drainEvents();
    ASSERT_EQ(source->startedDevices().size(), 3u);
    EXPECT_EQ(source->startedDevices().back(), std::nullopt) << "back to the system default: no device";

    const int stopsBefore = source->stopCount();
    // Hiding stops the preview exactly once and empties the bar at once, before any further poll.
    meter.hide();
    EXPECT_FALSE(meter.isPolling());
    EXPECT_EQ(meter.level(), 0.0);
    EXPECT_EQ(source->stopCount(), stopsBefore + 1);
    poll(-10.0f);
    EXPECT_EQ(meter.level(), 0.0) << "no polling off screen";

    // Showing again queues a new start but leaves the level at zero until the next poll; -10 dB
    // then maps to about 0.83.
    meter.show();
    drainEvents();
    EXPECT_EQ(meter.level(), 0.0) << "coming back starts from an empty bar";
    poll(-10.0f);
    EXPECT_GT(meter.level(), 0.8);
}

TEST_F(AudioLevelTest, ABarGoneBeforeItsPreviewStartsStartsNothing)
{
    AudioLevelBarOnly bar(std::nullopt);
    bar.show();
    bar.hide(); // before the start request's turn
    // The queued start finds the bar already hidden and does nothing, so the source never records
    // a start.
    drainEvents();
    EXPECT_TRUE(source->startedDevices().empty());
    EXPECT_FALSE(source->isPreviewing());
}

TEST_F(AudioLevelTest, AFailedPreviewStartKeepsPolling)
{
    // Even when the device cannot be opened, the poll timer keeps running and the level still
    // follows the source.
    source->setFailStarts(true);
    AudioLevelBarOnly bar(QStringLiteral("gone"));
    bar.show();
    drainEvents();
    EXPECT_TRUE(bar.isPolling());
    poll(-30.0f);
    EXPECT_NEAR(bar.level(), 0.5, 1e-6);
}

// The recorder ends the preview when the sound server goes away; the bar
// brings it back once the server is there again, without anyone asking.
TEST_F(AudioLevelTest, ThePreviewStartsAgainOnceTheSoundServerIsBack)
{
    auto server = std::make_shared<FakeAudioSystem>();
    ScopedService<AudioSystem> installed(server);
    AudioLevelBarOnly bar(QStringLiteral("vmic"));
    bar.show();
    drainEvents();
    ASSERT_EQ(source->startedDevices().size(), 1u);

    server->setConnected(false);
    drainEvents();
    EXPECT_EQ(source->startedDevices().size(), 1u) << "nothing to start on while the server is away";

    // Back, but the microphone is not listed yet: each change of the device
    // list tries again until a start succeeds, and then no more. A change
    // that comes while a start is under way is answered after it failed.
    source->setFailStarts(true);
    server->setConnected(true);
    server->setSources({ FakeAudioSystem::monitor(QStringLiteral("spk.monitor"), 1) }, std::nullopt);
    drainEvents();
    // Two failed starts: one for the reconnection and one for the device-list change that arrived
    // while that first start was still running.
    EXPECT_EQ(source->startedDevices().size(), 3u);
    source->setFailStarts(false);
    server->setSources({ FakeAudioSystem::microphone(QStringLiteral("vmic"), 2) }, QStringLiteral("vmic"));
    drainEvents();
    ASSERT_EQ(source->startedDevices().size(), 4u);
    EXPECT_EQ(source->startedDevices().back(), std::optional<QString>(QStringLiteral("vmic")));
    EXPECT_TRUE(source->isPreviewing());
    server->setSources({ FakeAudioSystem::microphone(QStringLiteral("vmic"), 2) }, QStringLiteral("vmic"));
    drainEvents();
    EXPECT_EQ(source->startedDevices().size(), 4u) << "a running preview is left alone";

    // Off screen the bar stays out of it.
    bar.hide();
    server->setConnected(false);
    server->setConnected(true);
    drainEvents();
    EXPECT_EQ(source->startedDevices().size(), 4u);
    EXPECT_FALSE(source->isPreviewing());
}

TEST_F(AudioLevelTest, TheMonitorFollowsTheInputOnlyWhileRecording)
{
    RecordingStateManager state;
    AudioLevelMonitor monitor(state);
    source->setLevel(-30.0f);
    platform.clock().advanceBySeconds(1.0);
    EXPECT_EQ(monitor.level(), 0.0) << "idle: nothing is metered";

    // The monitor meters only between startRecording and stopRecording. While idle it stays at 0
    // whatever the source reports, and stopping zeroes it at once.
    state.startRecording();
    platform.clock().advanceBySeconds(AudioLevelMonitor::pollIntervalSeconds);
    EXPECT_NEAR(monitor.level(), 0.5, 1e-6);
    source->setLevel(-6.0f);
    platform.clock().advanceBySeconds(AudioLevelMonitor::pollIntervalSeconds);
    // -6 dB gives 54/60 = 0.9, the same mapping the bar uses.
    EXPECT_NEAR(monitor.level(), 0.9, 1e-6);

    state.stopRecording();
    EXPECT_EQ(monitor.level(), 0.0);
    platform.clock().advanceBySeconds(1.0);
    EXPECT_EQ(monitor.level(), 0.0);
}

TEST_F(AudioLevelTest, WithoutASourceTheMonitorStaysAtRest)
{
    // The fixture's source is removed again, so a recording monitor has nothing to poll and must
    // stay at 0 rather than fail.
    AudioLevelMonitor::setLevelSource(nullptr);
    RecordingStateManager state;
    AudioLevelMonitor monitor(state);
    state.startRecording();
    platform.clock().advanceBySeconds(1.0);
    EXPECT_EQ(monitor.level(), 0.0);
}
