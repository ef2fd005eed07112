#pragma once

#include <memory>

class Clock;
class UserDefaults;

// The registry of platform services. main() installs the Linux set, tests install
// fakes. Every accessor returns an installed service; asking for one that nobody
// installed is a programming error and stops the process with a message.
class Platform final
{
public:
    static UserDefaults &userDefaults();
    static Clock &clock();

    static void setUserDefaults(std::shared_ptr<UserDefaults> defaults);
    static void setClock(std::shared_ptr<Clock> clock);

    static std::shared_ptr<UserDefaults> userDefaultsPtr();
    static std::shared_ptr<Clock> clockPtr();

    Platform() = delete;
};
