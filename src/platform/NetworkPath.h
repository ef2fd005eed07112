#pragma once

#include <QHostAddress>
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
        // an interface that is up (through a tunnel, only while an interface
        // that is not one is up as well).
        bool satisfied = true;
        // The path runs over an interface that is neither Wi-Fi, wired nor
        // loopback: a tunnel, a point-to-point link.
        bool usesOtherInterfaceType = false;
        // The followed addresses (follow()) that reaches() answers true or
        // none for, in the order they were given.
        QList<QHostAddress> reachable;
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
        bool isLoopback = false;
        // Carries packets inside packets to another host (a VPN's tun or
        // WireGuard interface, an IP-in-IP or GRE tunnel), so it leads out
        // only while the network it runs over does.
        bool isTunnel = false;
        Family family = Family::none;
        // The numeric host text of the address; none when it could not be made.
        std::optional<QString> hostText;

        // An IPv4 or IPv6 address other than a loopback or link-local one.
        bool hasRoutableAddress() const;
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
    // Whether a packet to `address` can go out at this moment: a route leads
    // to it from an interface that is up and running, the loopback only for
    // loopback addresses and this machine's own, a tunnel only while an
    // interface that is not one is up and running with a routable address.
    // None when it cannot be told. Changes the system has reported and that
    // are not looked at yet go to the handler first, as with checkNow().
    virtual std::optional<bool> reaches(const QHostAddress &address) = 0;
    // The addresses whose reachability every path reports (Update::reachable)
    // from now on, in place of those given before. Whether they can be
    // reached as things stand counts as handed over already: the next path
    // goes out when that changes. Returns what was handed over so, the
    // followed addresses reachable as things stand (none before the first
    // path), for the caller to compare the next path with. Changes the system
    // has reported and that are not looked at yet go to the handler first,
    // over the addresses followed until now: they are announced, not taken
    // in as handed over. Main thread.
    [[nodiscard]] virtual QList<QHostAddress> follow(QList<QHostAddress> addresses) = 0;
};
