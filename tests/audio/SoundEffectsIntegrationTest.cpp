/*
 * Checks sound-effect cues against the session sound server by watching the playback streams it
 * reports. A PlaybackWatcher started in SetUp records each stream's event id, volume, application
 * name and removal, and streamOf picks the first stream with a given event id. HeldSpeaker
 * suspends the spk sink so that a cue's stream stays listed until it is released. TearDown sets
 * effects back to enabled at 0.6, so a test that turned them off or changed the volume does not
 * affect the next.
 */
#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "SoundServerTestKit.h"
#include "audio/SoundEffectsService.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/SoundPlayer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// While it lives, the session's speaker is suspended: a sound that starts
// stays, unplayed, until the speaker runs again. A short cue would otherwise
// be over before a watcher on a busy machine could ask what it is.
class HeldSpeaker final
{
public:
    // m_held records whether pactl accepted the suspend, so the destructor resumes only a sink
    // this object suspended.
    HeldSpeaker() { m_held = runTool("pactl", { "suspend-sink", "spk", "1" }).ok(); }
    ~HeldSpeaker() { release(); }
    HeldSpeaker(const HeldSpeaker &) = delete;
    HeldSpeaker &operator=(const HeldSpeaker &) = delete;

    bool isHeld() const { return m_held; }
    // release can be called again: if never held or already resumed it returns true without
    // running pactl, and after a failed resume m_held stays true so the destructor tries once
    // more.
    bool release()
    {
        if (!m_held)
            return true;
        m_held = !runTool("pactl", { "suspend-sink", "spk", "0" }).ok();
        return !m_held;
    }

private:
    bool m_held = false;
};

class SoundEffectsIntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
        ASSERT_TRUE(watcher.start());
    }
    void TearDown() override { setSoundEffects(true, 0.6f); }

    // Returns the first matching stream or nullopt; tests dereference it after removal, relying on
    // removed streams staying in the watcher's list.
    std::optional<PlaybackWatcher::Stream> streamOf(const QString &eventId)
    {
        for (const auto &stream : watcher.streams()) {
            if (stream.eventId == eventId)
                return stream;
        }
        return std::nullopt;
    }

    PlaybackWatcher watcher;
    SoundEffectsService service;
};

TEST_F(SoundEffectsIntegrationTest, EachCuePlaysAsAStreamOfTheProgramAtTheConfiguredVolumeAndEndsItself)
{
    setSoundEffects(true, 0.6f);
    // Each pair holds the event id the watcher should see and the call that plays that cue.
    const QList<std::pair<const char *, std::function<void()>>> cues {
        { "recording_start", [this] { service.playStartSound(); } },
        { "recording_stop", [this] { service.playStopSound(); } },
        { "recording_cancel", [this] { service.playCancelSound(); } },
        { "recording_error", [this] { service.playErrorSound(); } },
    };
    for (const auto &[name, play] : cues) {
        SCOPED_TRACE(name);
        // A fresh hold for each cue, so each stream lasts until it is explicitly released.
        HeldSpeaker speaker;
        ASSERT_TRUE(speaker.isHeld());
        play();
        ASSERT_TRUE(waitUntil([&] { return streamOf(name).has_value(); }, serverPatience));
        const auto stream = *streamOf(name);
        EXPECT_NEAR(stream.volume, 0.6f, 0.001f);
        // The stream must carry the program's own application name, not a generic one.
        EXPECT_EQ(stream.applicationName, "Zembra");
        EXPECT_FALSE(stream.removed);
        // Played out, the stream goes by itself.
        ASSERT_TRUE(speaker.release());
        EXPECT_TRUE(waitUntil([&] { return streamOf(name)->removed; }, serverPatience));
    }
}

TEST_F(SoundEffectsIntegrationTest, WithSoundEffectsOffNothingPlays)
{
    HeldSpeaker speaker;
    ASSERT_TRUE(speaker.isHeld());
    // With effects off, the start cue must create no stream; the stop cue then plays at the new
    // 0.3, showing the setting is read on each call.
    setSoundEffects(false, 0.6f);
    service.playStartSound();
    setSoundEffects(true, 0.3f);
    service.playStopSound();
    ASSERT_TRUE(waitUntil([&] { return streamOf("recording_stop").has_value(); }, serverPatience));
    EXPECT_NEAR(streamOf("recording_stop")->volume, 0.3f, 0.001f);
    // The server tells of new streams in order: one for the first sound would have come first.
    EXPECT_EQ(watcher.streams().size(), 1);
}

TEST_F(SoundEffectsIntegrationTest, ANewSoundCutsTheOneBefore)
{
    // At 8000 Hz, 8000 * 30 = 240000 samples last thirty seconds, far longer than the test, so
    // this stream can only end by being cut.
    SoundClip longTone;
    longTone.sampleRate = 8000;
    longTone.channels = 1;
    for (int i = 0; i < 8000 * 30; ++i) // half a minute
        longTone.samples.push_back(0.2f * static_cast<float>(std::sin(i * 0.3)));
    // Played straight through the SoundPlayer, bypassing the service, under the id long_tone.
    Platform::service<SoundPlayer>().play(longTone, 0.5f, "long_tone");
    ASSERT_TRUE(waitUntil([&] { return streamOf("long_tone").has_value(); }, serverPatience));

    // The speaker is suspended only after the tone's stream exists, so the stop cue's stream then
    // stays visible.
    HeldSpeaker speaker;
    ASSERT_TRUE(speaker.isHeld());
    setSoundEffects(true, 0.6f);
    service.playStopSound();
    // The tone's stream is removed with most of its thirty seconds left, showing the new cue
    // replaced it.
    EXPECT_TRUE(waitUntil([&] { return streamOf("long_tone")->removed; }, serverPatience));
    EXPECT_TRUE(waitUntil([&] { return streamOf("recording_stop").has_value(); }, serverPatience));
}

} // namespace
