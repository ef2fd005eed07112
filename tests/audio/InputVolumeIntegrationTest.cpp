/*
 * Checks against a running sound server that SystemVolumeService reports the vmic source's volume
 * as a fraction from 0 to 1. It must also follow changes made by another program through pactl and
 * signal them. The scope guard sets vmic back to 100% however the test ends.
 */
#include "AudioTestSupport.h"
#include "AudioToolRunner.h"
#include "audio/SystemVolumeService.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "support/TestEnvironment.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(InputVolumeIntegrationTest, FollowsTheMicrophoneLevelSetInAnotherProgram)
{
    ASSERT_TRUE(Platform::service<AudioSystem>().isConnected()) << "no sound server: run under with-test-services";
    // Every later test records from this microphone at full volume.
    const auto putBack = qScopeGuard([] { runTool("pactl", { "set-source-volume", "vmic", "100%" }); });
    ASSERT_TRUE(runTool("pactl", { "set-source-volume", "vmic", "70%" }).ok());
    // Waits until the server itself reports 70% before building the service, so the service's
    // first reading can be compared with it.
    ASSERT_TRUE(waitUntil(
        [] {
            const auto vmic = Platform::service<AudioSystem>().sourceNamed("vmic");
            return vmic && std::abs(vmic->volume() - 0.7f) < 0.005f;
        },
        serverPatience));
    SystemVolumeService service;
    EXPECT_NEAR(service.inputVolume(), 0.7f, 0.005f);

    QSignalSpy changes(&service, &SystemVolumeService::inputVolumeChanged);
    ASSERT_TRUE(runTool("pactl", { "set-source-volume", "vmic", "35%" }).ok());
    EXPECT_TRUE(waitUntil([&] { return std::abs(service.inputVolume() - 0.35f) < 0.005f; }, serverPatience));
    // One signal at least, since the server may report the change in more than one step.
    EXPECT_GE(changes.size(), 1);
}

} // namespace
