#pragma once

#include "platform/NetworkPath.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

// Publishes whether the machine has a usable network path and whether a VPN
// tunnel is up. The application starts the shared one at launch; it watches
// for the rest of the process. Until the path has first reported, the state
// is not known (isConnected() reads true meanwhile): whoever must not guess
// asks with checkNow(). Logs to the system log. Values change on the main
// thread only.
class NetworkMonitor final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isVPNActive READ isVPNActive NOTIFY isVPNActiveChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    // Where a request goes: out to the internet, or to this machine or a
    // network it is attached to, which needs no route to the internet.
    enum class Destination { internet, local };

    static NetworkMonitor &shared();

    explicit NetworkMonitor(std::shared_ptr<NetworkPath> path, QObject *parent = nullptr);
    ~NetworkMonitor() override;

    bool isVPNActive() const { return m_isVPNActive; }
    bool isConnected() const { return m_isConnected; }
    // Whether the path has reported since the monitor was made.
    bool isKnown() const { return m_isKnown; }
    // Whether a request to `destination` can go out as the path stands;
    // true while the path is not known.
    bool reaches(Destination destination) const;
    // Has the path looked at now; a changed path is published before this returns.
    void checkNow();

    // Loopback, private (RFC 1918), link-local and unique local addresses.
    static bool isLocalAddress(const QHostAddress &address);
    // `local` when every address is local, `internet` otherwise (none included).
    static Destination destinationOf(const QList<QHostAddress> &addresses);

    bool detectVPN() const;
    // The tunnel interfaces among `entries`, by name, in the order met (an
    // interface with several counting addresses is named again for each).
    static QStringList vpnInterfaces(const QList<NetworkPath::InterfaceAddress> &entries);

Q_SIGNALS:
    void isVPNActiveChanged(bool active);
    void isConnectedChanged(bool connected);
    // After any path update that changed what reaches() answers.
    void reachabilityChanged();

private:
    void updateStatus(const NetworkPath::Update &update);
    void setVPNActive(bool active);

    std::shared_ptr<NetworkPath> m_path;
    bool m_isVPNActive = false;
    bool m_isConnected = true;
    bool m_hasLocal = true;
    bool m_isKnown = false;
};
