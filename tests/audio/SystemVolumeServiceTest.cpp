/*
 * Tests SystemVolumeService against the fake audio system from FakeAudioServices: the input volume
 * with no default source, reading the loudest channel, and which source events make it emit
 * inputVolumeChanged. Each test sets the fake's sources before building the service, then drains
 * queued events before counting signals.
 */
#include "audio/SystemVolumeService.h"

#include "AudioTestSupport.h"
#include "support/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

AudioDevice microphoneAt(const QString &name, quint32 index, QList<float> volumes)
{
    // The channel count comes from the list's size, then each channel gets its volume from the
    // list.
    AudioDevice device = FakeAudioSystem::microphone(name, index, static_cast<quint32>(volumes.size()));
    device.channelVolumes = std::move(volumes);
    return device;
}

class SystemVolumeServiceTest : public ::testing::Test, protected FakeAudioServices
{
};

TEST_F(SystemVolumeServiceTest, WithoutAnInputDeviceTheVolumeStaysAtOneHalf)
{
    LogCapture log;
    SystemVolumeService service;
    QSignalSpy changes(&service, &SystemVolumeService::inputVolumeChanged);
    EXPECT_EQ(service.inputVolume(), 0.5f);
    EXPECT_TRUE(log.contains("🔴 [SystemVolume] No default input device found"));

    // Sources appear only after the service was built without any, so it watches nothing and emits
    // nothing.
    system->setSources({ microphoneAt("usb", 2, { 0.9f }) }, QStringLiteral("usb"));
    drainEvents();
    EXPECT_EQ(changes.size(), 0); // nothing is watched
}

TEST_F(SystemVolumeServiceTest, ReadsTheLoudestChannelOfTheDefaultMicrophone)
{
    system->setSources({ microphoneAt("vmic", 1, { 0.3f, 0.7f }) }, QStringLiteral("vmic"));
    SystemVolumeService service;
    // Of 0.3 and 0.7, the louder 0.7 is read.
    EXPECT_FLOAT_EQ(service.inputVolume(), 0.7f);
}

TEST_F(SystemVolumeServiceTest, FollowsVolumeChangesOfTheWatchedSourceOnly)
{
    system->setSources({ microphoneAt("vmic", 1, { 0.4f }), microphoneAt("usb", 2, { 0.9f }) }, QStringLiteral("vmic"));
    SystemVolumeService service;
    QSignalSpy changes(&service, &SystemVolumeService::inputVolumeChanged);

    system->changeVolume("vmic", { 0.65f });
    drainEvents();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_FLOAT_EQ(service.inputVolume(), 0.65f);

    system->changeVolume("usb", { 0.2f }); // not the watched source
    system->setInputClients({});           // nor any other change of the server
    drainEvents();
    EXPECT_EQ(changes.size(), 1);

    // A new default is not watched, but a change on the old one reads the new default.
    system->setSources({ microphoneAt("vmic", 1, { 0.65f }), microphoneAt("usb", 2, { 0.2f }) }, QStringLiteral("usb"));
    system->changeVolume("usb", { 0.3f });
    drainEvents();
    EXPECT_EQ(changes.size(), 1);
    system->changeVolume("vmic", { 0.1f });
    drainEvents();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_FLOAT_EQ(service.inputVolume(), 0.3f);
}

} // namespace
