#include "platform/linux/LinuxPlatform.h"

#include "platform/AppPaths.h"
#include "platform/Platform.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/QtClock.h"

void installLinuxPlatform()
{
    Platform::setClock(std::make_shared<QtClock>());
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(AppPaths::defaultsFile()));
}
