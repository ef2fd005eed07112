/*
 * Unit-tests SoundEffectsService with a FakeSoundPlayer installed as the platform SoundPlayer, so
 * plays are recorded rather than heard, and tests the AIFF decoder on files built in memory.
 * Members are built in declaration order, so the fake is registered before the service exists.
 * LogCapture checks the service's log lines, including its disabled, missing-file and error
 * messages. The aiff helper writes a FORM container with COMM and SSND chunks whose sizes are
 * computed from the sample bytes.
 */
#include "audio/SoundEffectsService.h"

#include "AudioTestSupport.h"
#include "audio/AiffDecoder.h"
#include "platform/Platform.h"
#include "support/FakeSoundPlayer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

class SoundEffectsServiceTest : public ::testing::Test
{
protected:
    TestPlatform platform;
    ScopedService<SoundPlayer> player { std::make_shared<FakeSoundPlayer>() };
    // The downcast holds because player was built from a FakeSoundPlayer just above.
    FakeSoundPlayer &fake() { return static_cast<FakeSoundPlayer &>(*player); }
    SoundEffectsService service;
};

TEST_F(SoundEffectsServiceTest, EachCuePlaysItsOwnSoundAtTheConfiguredVolume)
{
    struct Case
    {
        // A member function pointer converts to a std::function taking the service by reference,
        // so each case is called as c.play(service).
        std::function<void(SoundEffectsService &)> play;
        const char *name;
    };
    setSoundEffects(true, 0.6f);
    // The capture starts before any play so that every log line is seen.
    LogCapture log;
    const QList<Case> cases {
        { &SoundEffectsService::playStartSound, "recording_start" },
        { &SoundEffectsService::playStopSound, "recording_stop" },
        { &SoundEffectsService::playCancelSound, "recording_cancel" },
        { &SoundEffectsService::playErrorSound, "recording_error" },
    };
    for (const Case &c : cases)
        c.play(service);
    const auto played = fake().played();
    ASSERT_EQ(played.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(played[i].name, cases[i].name);
        EXPECT_FLOAT_EQ(played[i].volume, 0.6f);
        // A volume of 0.6 is logged as a percentage, 60%.
        EXPECT_TRUE(log.contains(QStringLiteral("🔊 [SoundEffects] Playing: %1 at volume 60%").arg(cases[i].name)));
    }
}

TEST_F(SoundEffectsServiceTest, TheSettingIsReadAtEveryCall)
{
    LogCapture log;
    // Disabled, nothing reaches the player and a skip line names the cue.
    setSoundEffects(false, 0.6f);
    service.playStopSound();
    EXPECT_TRUE(fake().played().isEmpty());
    EXPECT_TRUE(log.contains("🔊 [SoundEffects] Sound effects disabled, skipping: recording_stop"));

    // 0.25 is logged as 25%, and the fake sees the raw 0.25.
    setSoundEffects(true, 0.25f);
    service.playStopSound();
    ASSERT_EQ(fake().played().size(), 1);
    EXPECT_FLOAT_EQ(fake().played()[0].volume, 0.25f);
    EXPECT_TRUE(log.contains("🔊 [SoundEffects] Playing: recording_stop at volume 25%"));
}

TEST_F(SoundEffectsServiceTest, MissingResourceAndPlaybackFailureAreLoggedOnly)
{
    LogCapture log;
    // playSound takes a resource name and an extension; an unknown name is logged with both joined
    // by a dot.
    service.playSound("recording_nope", "aif");
    EXPECT_TRUE(log.contains("🔴 [SoundEffects] Could not find sound file: recording_nope.aif"));

    // failNextPlay makes the fake's next play fail with this message; the service logs it in place
    // of the Playing line and records nothing as played.
    fake().failNextPlay("the sound server is not reachable");
    service.playStartSound();
    EXPECT_TRUE(log.contains("🔴 [SoundEffects] Error playing sound: the sound server is not reachable"));
    EXPECT_FALSE(log.contains("🔊 [SoundEffects] Playing: recording_start at volume 60%"));
    EXPECT_TRUE(fake().played().isEmpty());
}

TEST_F(SoundEffectsServiceTest, TheShippedCuesAreShortAudibleAndDistinct)
{
    setSoundEffects(true, 1.0f);
    service.playStartSound();
    service.playStopSound();
    service.playCancelSound();
    service.playErrorSound();
    const auto played = fake().played();
    ASSERT_EQ(played.size(), 4);
    for (const auto &sound : played) {
        SCOPED_TRACE(sound.name.toStdString());
        EXPECT_EQ(sound.clip.channels, 1u);
        EXPECT_EQ(sound.clip.sampleRate, 44100u);
        // Each cue lasts 0.1 to 0.6 seconds, which at 44100 Hz is 4410 to 26460 samples.
        EXPECT_GE(sound.clip.durationSeconds(), 0.1);
        EXPECT_LE(sound.clip.durationSeconds(), 0.6);
        // max_element with an absolute-value comparison finds the sample farthest from zero, and
        // abs then gives its magnitude whatever its sign.
        const float peak = std::abs(*std::max_element(sound.clip.samples.begin(), sound.clip.samples.end(),
            [](float a, float b) { return std::abs(a) < std::abs(b); }));
        EXPECT_GT(peak, 0.2f);                                 // clearly audible
        EXPECT_LT(peak, 0.9f);                                 // and never clipping
        EXPECT_LT(std::abs(sound.clip.samples.back()), 0.01f); // ends in a fade, not a click
    }
    // All six pairs must differ in their samples, so no two cues share a sound.
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(played[a].clip.samples, played[b].clip.samples) << a << " " << b;
    }
}

// An AIFF file put together here: FORM header, COMM and SSND chunks.
QByteArray aiff(
    const QByteArray &kind, quint16 channels, quint16 bits, const QByteArray &sound, const QByteArray &compression = {})
{
    // be32 and be16 write integers big-endian, the byte order AIFF uses.
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    auto be16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    // Bytes per sample round up: 8 bits gives 1, 16 gives 2, 24 gives 3.
    const int bytes = (bits + 7) / 8;
    // Frames are sample bytes divided by bytes per sample and by channels: 4 bytes of 16-bit
    // stereo make 1 frame. Zero channels gives zero frames instead of a division by zero.
    const quint32 frames = channels ? static_cast<quint32>(sound.size() / bytes / channels) : 0;
    // COMM holds channels, frame count, bits per sample and the rate, then for AIFF-C the caller's
    // compression type.
    QByteArray comm = be16(channels) + be32(frames)
        + be16(bits)
        // 8000 Hz as an 80-bit extended number
        + QByteArray::fromHex("400BFA00000000000000") + compression;
    QByteArray body = kind + "COMM" + be32(static_cast<quint32>(comm.size())) + comm;
    // Chunks are padded to an even length; here COMM is 18 bytes plain or 22 with a compression
    // type, so no pad is added.
    if (comm.size() % 2)
        body += '\0';
    // SSND's size counts its 8 bytes of offset and block size, both zero, before the samples.
    body += "SSND" + be32(static_cast<quint32>(sound.size() + 8)) + be32(0) + be32(0) + sound;
    // FORM's size covers everything after its own size field: the kind and both chunks.
    return "FORM" + be32(static_cast<quint32>(body.size())) + body;
}

TEST(AiffDecoderTest, ReadsPlainAndLittleEndianPcmOfEveryWidth)
{
    struct Case
    {
        const char *what;
        QByteArray file;
        quint32 channels;
        std::vector<float> samples;
    };
    // Samples are divided by full scale: 0x4000/32768 is 0.5 and 0x8000 is -1.0, 0x40/128 is 0.5,
    // and sowt holds 16-bit values little-endian, so bytes 0040 read as 0x4000.
    const QList<Case> cases {
        { "16-bit", aiff("AIFF", 1, 16, QByteArray::fromHex("40008000")), 1, { 0.5f, -1.0f } },
        { "16-bit stereo", aiff("AIFF", 2, 16, QByteArray::fromHex("2000E000")), 2, { 0.25f, -0.25f } },
        { "8-bit", aiff("AIFF", 1, 8, QByteArray::fromHex("40C0")), 1, { 0.5f, -0.5f } },
        { "24-bit", aiff("AIFF", 1, 24, QByteArray::fromHex("400000")), 1, { 0.5f } },
        { "32-bit", aiff("AIFF", 1, 32, QByteArray::fromHex("C0000000")), 1, { -0.5f } },
        { "AIFF-C sowt", aiff("AIFC", 1, 16, QByteArray::fromHex("0040"), "sowt"), 1, { 0.5f } },
        { "AIFF-C NONE", aiff("AIFC", 1, 16, QByteArray::fromHex("4000"), "NONE"), 1, { 0.5f } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SoundClip clip = decodeAiff(c.file);
        // Every built file carries the same rate bytes, decoded as 8000 Hz.
        EXPECT_EQ(clip.sampleRate, 8000u);
        EXPECT_EQ(clip.channels, c.channels);
        EXPECT_EQ(clip.samples, c.samples);
    }
}

TEST(AiffDecoderTest, RefusesWhatIsNotPlainAiff)
{
    // good decodes; each file below breaks one part of it or of the format.
    const QByteArray good = aiff("AIFF", 1, 16, QByteArray::fromHex("4000"));
    QByteArray noSound = good;
    noSound.replace("SSND", "JUNK");
    for (const QByteArray &file : {
             QByteArray("RIFF....WAVE"),
             good.left(good.size() - 6),                               // a chunk runs past the end
             aiff("AIFC", 1, 16, QByteArray::fromHex("4000"), "ima4"), // compressed
             noSound,
             aiff("AIFF", 0, 16, {}),
         }) {
        // Each must throw AiffDecodeError rather than return a clip.
        EXPECT_THROW(decodeAiff(file), AiffDecodeError);
    }
}

} // namespace
