#pragma once

#include <memory>
#include <typeindex>

class Clock;
class UserDefaults;

// The registry of platform services, one per interface type. main() installs the
// Linux set, tests install fakes. Every accessor returns an installed service;
// asking for one that nobody installed is a programming error and stops the
// process with a message.
//
//   Platform::install<AudioSystem>(std::make_shared<PulseAudioSystem>());
//   Platform::service<AudioSystem>().defaultInputDevice();
//
// Keeping the registry keyed by type lets each subsystem add its interfaces
// without touching this file.
class Platform final
{
public:
    template<typename T>
    static T &service()
    {
        return *static_cast<T *>(require(typeid(T)).get());
    }

    template<typename T>
    static std::shared_ptr<T> servicePtr()
    {
        return std::static_pointer_cast<T>(lookup(typeid(T)));
    }

    // Installs `instance` for T (nullptr removes it) and returns the previous one.
    template<typename T>
    static std::shared_ptr<T> install(std::shared_ptr<T> instance)
    {
        return std::static_pointer_cast<T>(exchange(typeid(T), std::move(instance)));
    }

    static UserDefaults &userDefaults();
    static Clock &clock();
    static std::shared_ptr<UserDefaults> userDefaultsPtr();
    static std::shared_ptr<Clock> clockPtr();
    static void setUserDefaults(std::shared_ptr<UserDefaults> defaults);
    static void setClock(std::shared_ptr<Clock> clock);

    Platform() = delete;

private:
    static std::shared_ptr<void> lookup(std::type_index type);
    static std::shared_ptr<void> require(std::type_index type);
    static std::shared_ptr<void> exchange(std::type_index type, std::shared_ptr<void> instance);
};

// Installs a service for the life of a scope and puts the previous one back;
// tests use it to swap in a fake.
template<typename T>
class ScopedService final
{
public:
    explicit ScopedService(std::shared_ptr<T> instance)
        : m_instance(instance)
        , m_previous(Platform::install<T>(std::move(instance)))
    {
    }
    ~ScopedService() { Platform::install<T>(std::move(m_previous)); }
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;

    T &operator*() const { return *m_instance; }
    T *operator->() const { return m_instance.get(); }
    const std::shared_ptr<T> &get() const { return m_instance; }

private:
    std::shared_ptr<T> m_instance;
    std::shared_ptr<T> m_previous;
};
