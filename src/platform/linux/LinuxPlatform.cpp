#include "platform/linux/LinuxPlatform.h"

#include "platform/AppPaths.h"
#include "platform/CrashReporter.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "platform/linux/DsnCrashReporter.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/QtClock.h"
#include "platform/linux/SecretServiceKeychain.h"

void installLinuxPlatform()
{
    Platform::setClock(std::make_shared<QtClock>());
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(AppPaths::defaultsFile()));
    Platform::install<Keychain>(std::make_shared<SecretServiceKeychain>());
    Platform::install<CrashReporter>(std::make_shared<DsnCrashReporter>());
}
