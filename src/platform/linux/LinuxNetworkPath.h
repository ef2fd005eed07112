#pragma once

#include "platform/NetworkPath.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <linux/netlink.h>

#include <cstddef>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

// The path as the kernel sees it. An address counts as reachable when the
// kernel's own route lookup for it (so every routing table and rule counts)
// picks a source address on an interface that is up and running; the
// internet, when it does so for an address out there. Interfaces from
// getifaddrs, tunnels told by their link kind. A route netlink socket reports
// every change of links, addresses, routes and rules as it happens, read a
// bounded amount at a time so that a flood of changes leaves the event loop
// its turns; the link messages among them keep the links' kinds. Between
// changes nothing runs. Where the kernel dropped messages (the socket's
// buffer overran) the links are asked for again; where the socket cannot be
// opened the path is looked at every second, and so it is, for as long as
// that lasts, when the interfaces could not be listed. An update goes out
// only when the path changed. Main thread.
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
    std::optional<bool> reaches(const QHostAddress &address) override;
    QList<QHostAddress> follow(QList<QHostAddress> addresses) override;

    // The most netlink messages read in one wake-up.
    static constexpr int netlinkMessagesPerWakeUp = 64;
    // Room for the largest message batch the kernel sends.
    static constexpr std::size_t netlinkBufferBytes = 65536;

    struct Link
    {
        QString name;
        QByteArray kind;
    };

private:
    void evaluate();
    bool openNetlink();
    void closeNetlink();
    void readNetlink();
    // Reads what netlink has told and is not read yet, and hands a changed
    // path over, before a question is answered from the routes; not from
    // inside the handler, which has just been handed the path.
    void catchUp();
    // Takes in the link messages among the `received` bytes read.
    void learnLinks(int received);
    void learnAllLinks();

    UpdateHandler m_handler;
    QTimer *m_timer = nullptr;
    int m_netlink = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<nlmsghdr> m_buffer;
    // Every link by index, as netlink has told them since it was asked for
    // all of them; none while the socket is closed or that could not be asked.
    std::optional<QHash<int, Link>> m_links;
    // Messages were dropped since the links were last asked for.
    bool m_linksLost = false;
    std::optional<Update> m_last;
    // The handler is being handed a path.
    bool m_handing = false;
    // Calls of follow() so far.
    quint64 m_follows = 0;
    QList<QHostAddress> m_followed;
};
