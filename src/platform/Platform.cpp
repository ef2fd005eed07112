#include "platform/Platform.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QtGlobal>

#include <mutex>

namespace {

struct Registry
{
    std::mutex mutex;
    std::shared_ptr<UserDefaults> userDefaults;
    std::shared_ptr<Clock> clock;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

template<typename T>
T &require(const std::shared_ptr<T> &service, const char *name)
{
    if (!service)
        qFatal("Platform: no %s installed", name);
    return *service;
}

} // namespace

UserDefaults &Platform::userDefaults()
{
    return require(userDefaultsPtr(), "UserDefaults");
}

Clock &Platform::clock()
{
    return require(clockPtr(), "Clock");
}

std::shared_ptr<UserDefaults> Platform::userDefaultsPtr()
{
    std::lock_guard lock(registry().mutex);
    return registry().userDefaults;
}

std::shared_ptr<Clock> Platform::clockPtr()
{
    std::lock_guard lock(registry().mutex);
    return registry().clock;
}

void Platform::setUserDefaults(std::shared_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(registry().mutex);
    registry().userDefaults = std::move(defaults);
}

void Platform::setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(registry().mutex);
    registry().clock = std::move(clock);
}
