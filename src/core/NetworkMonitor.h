#pragma once

#include "platform/NetworkPath.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

// Publishes whether the machine has a usable network path and whether a VPN
// tunnel is up. Created on first use, it watches for the rest of the process.
// Logs to the system log. Values change on the main thread only.
class NetworkMonitor final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isVPNActive READ isVPNActive NOTIFY isVPNActiveChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    static NetworkMonitor &shared();

    explicit NetworkMonitor(std::shared_ptr<NetworkPath> path, QObject *parent = nullptr);
    ~NetworkMonitor() override;

    bool isVPNActive() const { return m_isVPNActive; }
    bool isConnected() const { return m_isConnected; }

    bool detectVPN() const;
    // The tunnel interfaces among `entries`, by name, in the order met (an
    // interface with several counting addresses is named again for each).
    static QStringList vpnInterfaces(const QList<NetworkPath::InterfaceAddress> &entries);

Q_SIGNALS:
    void isVPNActiveChanged(bool active);
    void isConnectedChanged(bool connected);

private:
    void updateStatus(const NetworkPath::Update &update);
    void setVPNActive(bool active);

    std::shared_ptr<NetworkPath> m_path;
    bool m_isVPNActive = false;
    bool m_isConnected = true;
};
