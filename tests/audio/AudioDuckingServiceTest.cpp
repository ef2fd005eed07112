/*
 * Tests the ducking service against a fake audio system whose single speaker "spk" records every
 * volume and mute write. Ducking waits 0.15 s, then fades over 0.3 s in 15 steps toward a target,
 * and restoring goes back to the volume and mute state saved at the start. The tests move the fake
 * clock forward and then read the sink's channel volumes, its mute flag, the list of writes and
 * the log lines. The cases cover both modes, levels out of range, a call app holding the
 * microphone, stops and starts in the middle of a fade, restoreNow at any point, and sinks whose
 * volume cannot be read or that are missing.
 */
#include "audio/AudioDuckingService.h"

#include "AudioTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

namespace {

class AudioDuckingServiceTest : public ::testing::Test, protected FakeAudioServices
{
protected:
    // Every test starts from 0.8 on both channels, not muted, unless it calls useSpeaker again.
    void SetUp() override { useSpeaker({ 0.8f, 0.8f }); }

    void useSpeaker(QList<float> volumes, bool muted = false)
    {
        system->setSinks({ FakeAudioSystem::speaker("spk", 1, std::move(volumes), muted) }, QStringLiteral("spk"));
        // Writes made while setting up must not count against the test.
        system->clearSinkWrites();
    }
    QList<float> volumes() { return system->sinkNamed("spk")->channelVolumes; }
    float volume() { return system->sinkNamed("spk")->volume(); }
    bool muted() { return system->sinkNamed("spk")->muted; }
    void advance(double seconds) { platform.clock().advanceBySeconds(seconds); }
    // Long enough for the 0.15 s wait and the 0.3 s fade.
    void settle() { advance(1.0); }
    // Counts only volume writes, leaving out mute writes.
    int volumeWrites()
    {
        const QStringList writes = system->sinkWrites();
        return static_cast<int>(
            std::count_if(writes.begin(), writes.end(), [](const QString &w) { return w.startsWith("volume"); }));
    }

    AudioDuckingService ducking;
};

TEST_F(AudioDuckingServiceTest, LowerFadesToTheLevelTimesTheUsersVolumeAndBack)
{
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    // 0.149 s is still inside the 0.15 s wait before the fade.
    advance(0.149);
    EXPECT_EQ(volumeWrites(), 0); // nothing before the 0.15 s wait is over
    // 0.02 s into the fade is one step of the 0.3 s split into 15, and the first step already goes
    // from 0.80 down to about 0.75.
    advance(0.001 + 0.02);
    EXPECT_NEAR(volume(), 0.75f, 0.005f); // the ease-out takes the largest step first
    advance(0.28);
    // The target is 0.8 × 0.5 = 0.40.
    EXPECT_NEAR(volume(), 0.40f, 0.0001f);
    EXPECT_EQ(volumeWrites(), 16); // 15 steps and the target once more
    EXPECT_FALSE(muted());
    EXPECT_TRUE(log.contains("🔊 [Ducking] startDucking called: mode=lower level=0.5"));
    EXPECT_TRUE(log.contains("🔊 [Ducking] saved volume=0.80 muted=false"));
    EXPECT_TRUE(log.contains("🔊 [Ducking] LOWER: current=0.80 → target=0.40"));
    EXPECT_TRUE(log.contains("🔊 [AudioDucking] LOWER MODE: current=0.80 × 50% = target 0.40"));
    EXPECT_TRUE(log.contains("🔊 [Ducking] fade complete → now at target 0.40 (reads 0.40)"));

    // Restoring goes back to the saved 0.80.
    ducking.stopDucking();
    settle();
    EXPECT_NEAR(volume(), 0.80f, 0.0001f);
    EXPECT_TRUE(log.contains("🔊 [AudioDucking] Will restore - volume: 0.8, muted: false"));
    EXPECT_TRUE(log.contains("🔊 [AudioDucking] Volume restored to 80%"));
}

TEST_F(AudioDuckingServiceTest, MuteFadesOutThenMutesAndTheRestoreUnmutesBeforeFadingIn)
{
    useSpeaker({ 0.6f, 0.6f });
    // In mute mode the level argument does not matter: the volume fades to 0 and the last write is
    // a mute.
    ducking.startDucking(AudioDuckingMode::mute, 0.5f);
    settle();
    EXPECT_TRUE(muted());
    EXPECT_EQ(volume(), 0.0f);
    EXPECT_EQ(system->sinkWrites().last(), "mute true");

    system->clearSinkWrites();
    ducking.stopDucking();
    settle();
    EXPECT_FALSE(muted());
    EXPECT_NEAR(volume(), 0.60f, 0.0001f);
    // Unmuting comes before any volume write, so the fade back up can be heard.
    EXPECT_EQ(system->sinkWrites().first(), "mute false");
}

TEST_F(AudioDuckingServiceTest, ChannelBalanceAndBoostAreKeptInBothModes)
{
    struct Case
    {
        const char *what;
        QList<float> volumes;
    };
    // Each case runs in both modes: a lopsided balance and a boost above 1.0 per channel.
    for (const Case &c : { Case { "balance", { 0.8f, 0.4f } }, Case { "boosted above 100 %", { 1.6f, 1.2f } } }) {
        for (const AudioDuckingMode mode : { AudioDuckingMode::lower, AudioDuckingMode::mute }) {
            SCOPED_TRACE(c.what + (" " + rawValue(mode).toStdString()));
            useSpeaker(c.volumes);
            ducking.startDucking(mode, 0.5f);
            settle();
            if (mode == AudioDuckingMode::lower) {
                // Lowering halves each channel separately, which keeps the ratio between them.
                EXPECT_NEAR(volumes()[0], c.volumes[0] / 2, 0.0001f);
                EXPECT_NEAR(volumes()[1], c.volumes[1] / 2, 0.0001f);
            }
            ducking.stopDucking();
            settle();
            EXPECT_NEAR(volumes()[0], c.volumes[0], 0.0001f);
            EXPECT_NEAR(volumes()[1], c.volumes[1], 0.0001f); // also back from silence
        }
    }
}

// The level comes from the settings file as it stands there: lowering never
// turns the output up, nor is a level below nothing more than silence.
TEST_F(AudioDuckingServiceTest, LowerKeepsTheLevelBetweenNothingAndTheUsersVolume)
{
    struct Case
    {
        const char *what;
        float level;
        float lowered;
    };
    // A level above 1 is treated as 1 (so 0.8 stays 0.8), and a negative or NaN level is treated
    // as 0 (so the result is silence).
    const Case cases[] = {
        { "above 1", 3.0f, 0.8f },
        { "the largest float", std::numeric_limits<float>::max(), 0.8f },
        { "exactly 1", 1.0f, 0.8f },
        { "below 0", -0.5f, 0.0f },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        useSpeaker({ 0.8f, 0.8f });
        ducking.startDucking(AudioDuckingMode::lower, c.level);
        settle();
        EXPECT_NEAR(volumes()[0], c.lowered, 0.0001f);
        EXPECT_NEAR(volumes()[1], c.lowered, 0.0001f);
        EXPECT_FALSE(muted());
        ducking.stopDucking();
        settle();
        EXPECT_NEAR(volume(), 0.8f, 0.0001f);
    }
}

TEST_F(AudioDuckingServiceTest, OffTouchesNothing)
{
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::off, 0.5f);
    settle();
    ducking.stopDucking();
    settle();
    EXPECT_TRUE(system->sinkWrites().isEmpty());
    EXPECT_TRUE(log.contains("🔊 [Ducking] mode is .off → skipping"));
    EXPECT_TRUE(log.contains("🔊 [AudioDucking] No saved state to restore"));
}

TEST_F(AudioDuckingServiceTest, SkipsWhileACallApplicationRecords)
{
    AudioInputClient call;
    // Another process than the test's own, so it is not taken for the service's own recording.
    call.processId = ::getpid() + 1;
    call.applicationId = QStringLiteral("us.zoom.Zoom");
    system->setInputClients({ call });
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    EXPECT_TRUE(system->sinkWrites().isEmpty());
    // While the call captures, nothing is written at all.
    EXPECT_TRUE(log.contains("🔊 [Ducking] skipped → a call is active (call app on the mic)"));

    call.corked = true; // the call holds the microphone but is not capturing
    system->setInputClients({ call });
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    // Once the call stops capturing, the same start ducks as usual, to 0.8 × 0.5.
    EXPECT_NEAR(volume(), 0.4f, 0.0001f);
}

TEST_F(AudioDuckingServiceTest, StopRightAfterStartLeavesTheVolumeUntouched)
{
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    // At 0.1 s the fade has not begun yet, so the stop cancels it before it ever writes.
    advance(0.1);
    ducking.stopDucking();
    settle();
    EXPECT_EQ(volumeWrites(), 0);
    EXPECT_NEAR(volume(), 0.8f, 0.0001f);
    EXPECT_TRUE(log.contains("🔊 [Ducking] deferred fade cancelled → stopDucking already restored"));
}

TEST_F(AudioDuckingServiceTest, RestorePutsBackTheUsersStateOverChangesMadeWhileRecording)
{
    // The test starts muted, then changes mute and volume while ducked; the restore must put back
    // the state saved at the start.
    useSpeaker({ 0.8f, 0.8f }, true); // muted before the recording
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    system->setSinkMute("spk", false);
    system->changeVolume("spk", { 0.3f, 0.3f });
    ducking.stopDucking();
    // 0.2 s after the stop is 0.05 s into the restore fade, which begins at the user's 0.3.
    advance(0.2);
    EXPECT_GT(volume(), 0.3f); // fades from where the user left it
    EXPECT_LT(volume(), 0.8f);
    settle();
    EXPECT_NEAR(volume(), 0.8f, 0.0001f);
    EXPECT_TRUE(muted());
}

// A new dictation that starts while the output is still fading back must not
// take the lowered volume for the user's own.
TEST_F(AudioDuckingServiceTest, StartDuringTheWayBackEndsAtTheOriginalVolume)
{
    struct Case
    {
        const char *what;
        double afterStop;
    };
    // A second start comes 0.05 s after the stop (restore still waiting) or 0.25 s after it (0.1 s
    // into the restore fade).
    for (const Case &c : { Case { "restore pending", 0.05 }, Case { "restore fading", 0.15 + 0.1 } }) {
        for (const AudioDuckingMode mode : { AudioDuckingMode::lower, AudioDuckingMode::mute }) {
            SCOPED_TRACE(std::string(c.what) + " " + rawValue(mode).toStdString());
            useSpeaker({ 0.8f, 0.8f });
            ducking.startDucking(mode, 0.5f);
            settle();
            ducking.stopDucking();
            advance(c.afterStop);
            // Makes sure the volume is still below the user's own when the second start comes.
            ASSERT_LT(volume(), 0.79f);
            LogCapture log;
            ducking.startDucking(mode, 0.5f);
            // The saved value is the user's 0.80, not the lowered value that the output shows at
            // that moment.
            EXPECT_TRUE(log.contains("🔊 [Ducking] saved volume=0.80 muted=false"));
            settle();
            EXPECT_NEAR(volume(), mode == AudioDuckingMode::lower ? 0.4f : 0.0f, 0.0001f);
            ducking.stopDucking();
            settle();
            EXPECT_NEAR(volume(), 0.8f, 0.0001f);
            EXPECT_FALSE(muted());
        }
    }
}

TEST_F(AudioDuckingServiceTest, AfterARestoreTheNextStartSavesWhatTheUserSetSince)
{
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    ducking.stopDucking();
    settle();
    // A volume the user set after a full restore becomes the new saved value: 0.5 lowered to 0.25,
    // then back to 0.5.
    system->changeVolume("spk", { 0.5f, 0.5f });
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    EXPECT_NEAR(volume(), 0.25f, 0.0001f);
    ducking.stopDucking();
    settle();
    EXPECT_NEAR(volume(), 0.5f, 0.0001f);
}

TEST_F(AudioDuckingServiceTest, ASecondStopDoesNotFreezeTheWayBack)
{
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    ducking.stopDucking();
    // The second stop comes while the first restore is 0.1 s into its fade.
    advance(0.15 + 0.1);
    ducking.stopDucking();
    settle();
    EXPECT_NEAR(volume(), 0.8f, 0.0001f);
}

// At the end of the program no timer fires again: whatever point the duck has
// reached, the user's output must be back before restoreNow() returns.
TEST_F(AudioDuckingServiceTest, RestoreNowPutsTheUsersOutputBackAtOnceFromAnyPoint)
{
    struct Case
    {
        const char *what;
        AudioDuckingMode mode;
        double afterStart; // seconds between the start and the stop, or to restoreNow without a stop
        std::optional<double> afterStop;
    };
    // Each case is a point in the duck: settled, fading down, waiting to fade down, waiting to
    // restore, or fading back.
    const QList<Case> cases {
        { "lowered", AudioDuckingMode::lower, 1.0, std::nullopt },
        { "muted", AudioDuckingMode::mute, 1.0, std::nullopt },
        { "fading down", AudioDuckingMode::lower, 0.15 + 0.1, std::nullopt },
        { "duck still waiting", AudioDuckingMode::mute, 0.05, std::nullopt },
        { "restore still waiting", AudioDuckingMode::mute, 1.0, 0.05 },
        { "fading back", AudioDuckingMode::lower, 1.0, 0.15 + 0.1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Different channel volumes check that restoreNow puts back each channel, not one shared
        // value.
        useSpeaker({ 0.8f, 0.6f });
        ducking.startDucking(c.mode, 0.5f);
        advance(c.afterStart);
        if (c.afterStop) {
            ducking.stopDucking();
            advance(*c.afterStop);
        }

        ducking.restoreNow();
        EXPECT_FALSE(muted());
        EXPECT_NEAR(volumes()[0], 0.8f, 0.0001f);
        EXPECT_NEAR(volumes()[1], 0.6f, 0.0001f);

        // Nothing left to come that would move it again.
        system->clearSinkWrites();
        // Any timer or fade that outlived restoreNow would write during this second.
        settle();
        EXPECT_TRUE(system->sinkWrites().isEmpty()) << system->sinkWrites().join(", ").toStdString();
    }

    // With nothing ducked it writes nothing.
    useSpeaker({ 0.8f, 0.8f });
    ducking.restoreNow();
    EXPECT_TRUE(system->sinkWrites().isEmpty());
}

TEST_F(AudioDuckingServiceTest, FadeToWhereTheVolumeAlreadyIsCompletesAtOnce)
{
    bool completed = false;
    // 0.805 is close enough to the current 0.8 that the completion runs at once, before the call
    // returns, and nothing is written.
    ducking.fadeVolume(0.805f, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_TRUE(system->sinkWrites().isEmpty());
}

TEST_F(AudioDuckingServiceTest, AnOutputWhoseVolumeCannotBeReadIsSetToTheLevelOnceAndGetsNoVolumeBack)
{
    // A two-channel speaker with no readable volumes.
    AudioDevice speaker = FakeAudioSystem::speaker("spk", 1, {});
    speaker.channels = 2;
    system->setSinks({ speaker }, QStringLiteral("spk"));
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    // With no saved volume, lowering uses a base of 1.0, so a level of 0.5 gives 0.5 per channel,
    // written in one step with no fade.
    EXPECT_EQ(system->sinkWrites(), QStringList { "volume 0.50,0.50" }); // against a base of 1.0, in one step
    EXPECT_TRUE(log.contains("🔴 [AudioDucking] Failed to get volume from any element"));
    EXPECT_TRUE(log.contains("🔊 [Ducking] saved volume=nil muted=false"));

    system->clearSinkWrites();
    ducking.stopDucking();
    settle();
    // With no saved volume there is nothing to fade back to, so only the saved mute state is
    // written.
    EXPECT_EQ(system->sinkWrites(), QStringList { "mute false" });
}

TEST_F(AudioDuckingServiceTest, WithoutADefaultOutputNothingIsWritten)
{
    // No sinks and no default: starting and stopping log the failure and write nothing.
    system->setSinks({}, std::nullopt);
    LogCapture log;
    ducking.startDucking(AudioDuckingMode::lower, 0.5f);
    settle();
    ducking.stopDucking();
    settle();
    EXPECT_TRUE(system->sinkWrites().isEmpty());
    EXPECT_TRUE(log.contains("🔊 [Ducking] saved volume=nil muted=false"));
    EXPECT_TRUE(log.contains("🔴 [AudioDucking] Failed to get default output device: no default sink"));
}

} // namespace
