#pragma once

#include "platform/NetworkPath.h"

#include <QObject>

class QSocketNotifier;
class QTimer;

// The path as the kernel sees it. An address counts as reachable when the
// kernel's own route lookup for it (so every routing table and rule counts)
// picks a source address on an interface that is up and running; the
// internet, when it does so for an address out there. Interfaces from
// getifaddrs, tunnels told by their link kind. A route netlink socket reports
// every change of links, addresses and routes as it happens, read a bounded
// amount at a time so that a flood of changes leaves the event loop its turns;
// a rescan every few seconds catches what it might miss (a tunnel's flags),
// and every second where the socket cannot be opened. An update goes out only
// when the path changed.
class LinuxNetworkPath final : public QObject, public NetworkPath
{
    Q_OBJECT
public:
    explicit LinuxNetworkPath(QObject *parent = nullptr);
    ~LinuxNetworkPath() override;

    void start(UpdateHandler handler) override;
    void stop() override;
    void checkNow() override;
    std::optional<Update> currentPath() const override;
    std::optional<QList<InterfaceAddress>> interfaceAddresses() const override;
    std::optional<bool> reaches(const QHostAddress &address) const override;
    void follow(QList<QHostAddress> addresses) override;

    // The most netlink messages read in one wake-up.
    static constexpr int netlinkMessagesPerWakeUp = 64;

private:
    void evaluate();
    bool openNetlink();
    void closeNetlink();
    void readNetlink();

    UpdateHandler m_handler;
    QTimer *m_timer = nullptr;
    int m_netlink = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::optional<Update> m_last;
    QList<QHostAddress> m_followed;
};
