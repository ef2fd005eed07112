#pragma once

#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

// A network namespace whose only way out is one veth link (eth0 inside) to this process's
// namespace, with the default route through it: a program started in it
// (launcher()) reaches this process at hostAddress() over that link alone,
// and the test takes the link down and brings it back as a cable or a Wi-Fi
// network would go and come. The addresses are from 198.18.0.0/15, which is
// neither private nor link-local: across the link is "the internet".
//
// Everything it makes (the namespace, the link, the namespace's /etc overlay
// under /etc/netns) is removed when it goes, also after a failed assertion.
// What a killed test process could not remove, its session of
// scripts/with-test-services removes: the name carries that session and this
// process and the pid namespace they are known in (zembra-net-PIDNS-SESSION-
// PROCESS-N, each "PID.START"; outside a session the process is its own
// session), and this end of the link carries the name as its alias
// (scripts/lib/test-services/network-namespaces.sh). Its addresses are a slot
// claimed machine-wide (claim-network-slot there), so that no two namespaces
// on the machine, whatever process, session or pid namespace made them,
// share a subnet; the link is named after the slot. Needs root, iproute2 and
// nsenter.
class IsolatedNetwork final
{
public:
    IsolatedNetwork();
    ~IsolatedNetwork();
    IsolatedNetwork(const IsolatedNetwork &) = delete;
    IsolatedNetwork &operator=(const IsolatedNetwork &) = delete;

    // Makes the namespace and its link, up. False with problem() when it could
    // not; namespacesUnavailable() tells whether the machine cannot make
    // network namespaces at all (not root, no support in the kernel).
    bool create();
    bool namespacesUnavailable() const { return m_namespacesUnavailable; }
    QString problem() const { return m_problem; }

    // The namespace's name under /run/netns.
    QString name() const { return m_name; }
    // The file that claims its slot of addresses, once claimed.
    QString claimFile() const { return m_claim; }
    // This process's end of the link, as /sys/class/net names it.
    QString hostLink() const { return m_hostLink; }
    // This process's end of the link.
    QHostAddress hostAddress() const { return m_hostAddress; }
    // The command that starts a program inside the namespace.
    QStringList launcher() const;
    // Programs in the namespace trust `caCertificatePem` besides the system's
    // authorities (the namespace's own /etc/ssl); a later call's authority
    // takes the place of an earlier one's.
    bool trustCertificateAuthority(const QByteArray &caCertificatePem);

    // The namespace's end of the link goes down (its routes with it), and
    // comes back up with its default route.
    bool takeLinkDown();
    bool bringLinkUp();
    // This process's end of the link goes down or up: inside, the link stays
    // up and keeps its routes but loses its carrier, as when a cable is pulled
    // at the other end.
    bool setFarEndUp(bool up);

    // A second pair of addresses on the link, from 10.77.0.0/16 (a /30 of
    // its own): the private network a relay on the local network is on.
    bool addPrivateAddresses();
    // This process's and the namespace's ends of the link on that network;
    // null until addPrivateAddresses().
    QHostAddress privateHostAddress() const { return m_privateHostAddress; }
    QHostAddress privateNamespaceAddress() const { return m_privateNamespaceAddress; }
    // The namespace's end of the link comes back up without the default
    // route: the link's own networks are there again, the internet is not.
    bool bringLinkUpWithoutDefaultRoute();
    // Runs iproute2's ip with `arguments` inside the namespace.
    bool ipInside(const QStringList &arguments);

private:
    bool ip(const QStringList &arguments);

    QString m_name;
    QString m_hostLink;
    QString m_innerLink;
    QHostAddress m_hostAddress;
    QHostAddress m_innerAddress;
    bool m_created = false;
    // The namespace it was made in, where its own commands run.
    int m_home = -1;
    bool m_namespacesUnavailable = false;
    QString m_problem;
    QHostAddress m_privateHostAddress;
    QHostAddress m_privateNamespaceAddress;
    // The file that claims this namespace's slot, once claimed.
    QString m_claim;
};

// A certificate authority named after one IP address and a server
// certificate it signed for that address, made with the openssl tool in
// `folder`.
struct TestCertificates
{
    QByteArray caCertificatePem;
    // The server's certificate and key, for the relay stand-in.
    QSslConfiguration server;
    QString problem;

    static TestCertificates make(const QString &folder, const QHostAddress &serverAddress);
};
