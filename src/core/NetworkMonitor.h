#pragma once

#include "platform/NetworkPath.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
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
    // network it is attached to, which needs no route to the internet, only
    // one to an address of it.
    struct Destination
    {
        // A local destination's addresses, any of which will do; none for the internet.
        QList<QHostAddress> localAddresses;

        static Destination internet() { return {}; }
        bool isLocal() const { return !localAddresses.isEmpty(); }
        friend bool operator==(const Destination &, const Destination &) = default;
    };

    // Has the path report whether a destination's addresses can be reached
    // for as long as it lives (NetworkPath::follow), so that a change of it
    // is published. Move-only; main thread.
    class Following
    {
    public:
        Following() = default;
        Following(Following &&other) noexcept;
        Following &operator=(Following &&other) noexcept;
        Following(const Following &) = delete;
        Following &operator=(const Following &) = delete;
        ~Following();

        void reset();

    private:
        friend class NetworkMonitor;
        QPointer<NetworkMonitor> m_monitor;
        QList<QHostAddress> m_addresses;
    };

    static NetworkMonitor &shared();

    explicit NetworkMonitor(std::shared_ptr<NetworkPath> path, QObject *parent = nullptr);
    ~NetworkMonitor() override;

    bool isVPNActive() const { return m_isVPNActive; }
    bool isConnected() const { return m_isConnected; }
    // Whether the path has reported since the monitor was made.
    bool isKnown() const { return m_isKnown; }
    // Whether a request to `destination` can go out as the path stands: the
    // internet is connected, or the path reaches (or cannot tell about) an
    // address of a local destination, asked at this moment. True while the
    // path is not known.
    bool reaches(const Destination &destination) const;
    // Has the path looked at now; a changed path is published before this returns.
    void checkNow();
    // Publishes, from now on, every change of whether `destination` can be
    // reached; nothing to follow for the internet, which is always published.
    [[nodiscard]] Following follow(const Destination &destination);

    // Loopback, private (RFC 1918), link-local and unique local addresses.
    static bool isLocalAddress(const QHostAddress &address);
    // A local destination with `addresses` when every one is local; the
    // internet otherwise (none included).
    static Destination destinationOf(const QList<QHostAddress> &addresses);

    bool detectVPN() const;
    // The tunnel interfaces among `entries`, by name, in the order met (an
    // interface with several counting addresses is named again for each).
    static QStringList vpnInterfaces(const QList<NetworkPath::InterfaceAddress> &entries);

Q_SIGNALS:
    void isVPNActiveChanged(bool active);
    void isConnectedChanged(bool connected);
    // After any path update that changed what reaches() answers for the
    // internet or for a followed destination.
    void reachabilityChanged();

private:
    void updateStatus(const NetworkPath::Update &update);
    void setVPNActive(bool active);
    void changeFollowed(const QList<QHostAddress> &addresses, int by);

    std::shared_ptr<NetworkPath> m_path;
    bool m_isVPNActive = false;
    bool m_isConnected = true;
    bool m_isKnown = false;
    // How many followers each followed address has.
    QHash<QHostAddress, int> m_followed;
    // The followed addresses reachable as far as the path has handed over:
    // as its last report had them, or as it took them at the last follow.
    QList<QHostAddress> m_reachable;
};
