#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The machine's network path and its interfaces.
class NetworkPath
{
public:
    struct Update
    {
        // The internet can be reached: a route leads out of the machine over
        // an interface that is up.
        bool satisfied = true;
        // The path runs over an interface that is neither Wi-Fi, wired nor
        // loopback: a tunnel, a point-to-point link.
        bool usesOtherInterfaceType = false;
        // Addresses on this machine and on the networks it is attached to can
        // be reached (an interface, the loopback included, is up with an
        // address), whether or not the internet can. `satisfied` implies it.
        bool local = false;
    };

    // One interface with one of its addresses (an interface with several
    // addresses appears several times; one without any appears once).
    struct InterfaceAddress
    {
        enum class Family { none, ipv4, ipv6, other };

        QString name;
        bool isUp = false;
        bool isRunning = false;
        bool isPointToPoint = false;
        Family family = Family::none;
        // The numeric host text of the address; none when it could not be made.
        std::optional<QString> hostText;
    };

    using UpdateHandler = std::function<void(const Update &)>;

    virtual ~NetworkPath() = default;

    // Starts watching; `handler` runs on the main thread for every new path,
    // the first one as soon as the path is known.
    virtual void start(UpdateHandler handler) = 0;
    virtual void stop() = 0;
    // Looks at the path at once, without waiting for the system to report a
    // change: when it differs from the last path handed to the handler (or
    // none was), the handler gets it before this returns. Main thread, after
    // start().
    virtual void checkNow() = 0;
    // The path as it stands at this moment, also before start(); none when
    // it cannot be told.
    virtual std::optional<Update> currentPath() const = 0;
    // Every interface address; none when the list cannot be read.
    virtual std::optional<QList<InterfaceAddress>> interfaceAddresses() const = 0;
};
