#pragma once

#include "platform/NetworkPath.h"

#include <QObject>

class QSocketNotifier;
class QTimer;

// The path as the kernel sees it. The internet counts as reachable while the
// kernel has a route out of the machine over an interface that is up and
// running (asked of the kernel's own route lookup, so every routing table and
// rule counts); local addresses while any interface is up with an address.
// Interfaces from getifaddrs. A route netlink socket reports every change of
// links, addresses and routes as it happens; a rescan every few seconds
// catches what it might miss (a tunnel's flags), and every second where the
// socket cannot be opened. An update goes out only when the path changed.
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
};
