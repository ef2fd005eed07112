#include "platform/linux/LinuxPlatform.h"

#include "platform/AppPaths.h"
#include "platform/AudioInput.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/PulseAudioContext.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseAudioSystem.h"
#include "platform/linux/QtClock.h"

void installLinuxPlatform()
{
    Platform::setClock(std::make_shared<QtClock>());
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(AppPaths::defaultsFile()));

    // One sound-server connection for everything audio; it connects on first use.
    auto pulse = std::make_shared<PulseAudioContext>();
    Platform::install<PulseAudioContext>(pulse);
    Platform::install<AudioSystem>(std::make_shared<PulseAudioSystem>(pulse));
    Platform::install<AudioInput>(std::make_shared<PulseAudioInput>(pulse));
}
