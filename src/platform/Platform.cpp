/*
 * Keeps one type-erased shared pointer per interface type in a process-wide map guarded by a
 * mutex. lookup, require and exchange are the only ways in. The header's templates cast the stored
 * pointer back to the type it was keyed by. The user-defaults and clock accessors go through those
 * same templates.
 */
#include "platform/Platform.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QtGlobal>

#include <mutex>
#include <unordered_map>

namespace {

struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

std::shared_ptr<void> Platform::lookup(std::type_index type)
{
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    const auto found = reg.services.find(type);
    // The shared pointer is returned by value, so a service replaced meanwhile stays alive for
    // whoever holds it.
    return found == reg.services.end() ? nullptr : found->second;
}

std::shared_ptr<void> Platform::require(std::type_index type)
{
    auto service = lookup(type);
    if (!service)
        qFatal("Platform: no %s installed", type.name());
    return service;
}

std::shared_ptr<void> Platform::exchange(std::type_index type, std::shared_ptr<void> instance)
{
    Registry &reg = registry();
    std::lock_guard lock(reg.mutex);
    std::shared_ptr<void> previous;
    const auto found = reg.services.find(type);
    if (found != reg.services.end()) {
        previous = std::move(found->second);
        reg.services.erase(found);
    }
    // A null instance only erases the entry; this is how install(nullptr) removes a service.
    if (instance)
        reg.services.emplace(type, std::move(instance));
    return previous;
}

UserDefaults &Platform::userDefaults()
{
    return service<UserDefaults>();
}

Clock &Platform::clock()
{
    return service<Clock>();
}

std::shared_ptr<UserDefaults> Platform::userDefaultsPtr()
{
    return servicePtr<UserDefaults>();
}

std::shared_ptr<Clock> Platform::clockPtr()
{
    return servicePtr<Clock>();
}

void Platform::setUserDefaults(std::shared_ptr<UserDefaults> defaults)
{
    install(std::move(defaults));
}

void Platform::setClock(std::shared_ptr<Clock> clock)
{
    install(std::move(clock));
}
