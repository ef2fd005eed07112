#include "IsolatedNetwork.h"

#include "audio/AudioToolRunner.h"
#include "support/ProcessIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString namePrefix = QStringLiteral("zembra-net-");
const QString overlayRoot = QStringLiteral("/etc/netns/");
// As scripts/lib/test-services/network-namespaces.sh keeps them.
const QString claimsFolder = QStringLiteral("/run/zembra-test-net/");
constexpr quint32 slots = 16384;
// claim-network-slot's answer where this process cannot make a namespace at all.
constexpr int noNamespacesExitCode = 77;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

IsolatedNetwork::IsolatedNetwork() = default;

IsolatedNetwork::~IsolatedNetwork()
{
    bool gone = true;
    if (m_created) {
        // Deleting one end of the pair deletes the other.
        ip({ QStringLiteral("link"), QStringLiteral("del"), m_hostLink });
        ip({ QStringLiteral("netns"), QStringLiteral("del"), m_name });
        QDir(overlayRoot + m_name).removeRecursively();
        gone = !QFileInfo::exists(QStringLiteral("/run/netns/") + m_name)
            && !QFileInfo::exists(QStringLiteral("/sys/class/net/") + m_hostLink);
    }
    // Only with the namespace and its link gone is the slot free: while
    // either is there, the session's clean-up removes them and frees it then.
    if (gone && !m_claim.isEmpty() && readFile(m_claim).trimmed() == m_name.toUtf8())
        QFile::remove(m_claim);
    if (m_home >= 0)
        ::close(m_home);
}

bool IsolatedNetwork::ip(const QStringList &arguments)
{
    // Always from the namespace this was made in, also while the calling
    // thread is inside the isolated one (a child process starts in the
    // namespace of the thread that starts it).
    const ToolResult result = m_home >= 0
        ? runTool(QStringLiteral("nsenter"),
            QStringList { QStringLiteral("--net=/proc/%1/fd/%2").arg(QCoreApplication::applicationPid()).arg(m_home),
                QStringLiteral("ip") }
                + arguments,
            10000)
        : runTool(QStringLiteral("ip"), arguments, 10000);
    if (!result.ok())
        m_problem = QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(result.standardError).trimmed();
    return result.ok();
}

bool IsolatedNetwork::create()
{
    static int created = 0;
    const int number = ++created;
    const qint64 pid = QCoreApplication::applicationPid();
    const QString process = ProcessIdentity::own();
    if (process.isEmpty()) {
        m_problem = QStringLiteral("could not read /proc/self/stat");
        return false;
    }
    const QString pidNamespace = ProcessIdentity::pidNamespace();
    if (pidNamespace.isEmpty()) {
        m_problem = QStringLiteral("could not read /proc/self/ns/pid");
        return false;
    }
    const QString session
        = qEnvironmentVariableIsEmpty("ZEMBRA_TEST_SESSION") ? process : qEnvironmentVariable("ZEMBRA_TEST_SESSION");

    m_name = namePrefix + QStringLiteral("%1-%2-%3-%4").arg(pidNamespace, session, process).arg(number);
    // Inside, where no other link is, it is named as a wired interface is:
    // its going and coming then changes the path only as a user's cable
    // would, not also its kind of interface.
    m_innerLink = QStringLiteral("eth0");
    // A /30 of 198.18.0.0/15 of its own: no other namespace on the machine
    // holds the same slot while this one exists. The first slot tried
    // differs between processes, so that a claim is mostly found at once.
    const ToolResult claimed = runTool(QStringLiteral(ZEMBRA_TEST_SERVICES_LIB "/claim-network-slot"),
        { m_name, QString::number((pid * 8 + number) % slots) });
    if (claimed.exitCode == noNamespacesExitCode) {
        m_namespacesUnavailable = true;
        m_problem = QString::fromLocal8Bit(claimed.standardError).trimmed();
        return false;
    }
    bool isSlot = false;
    const quint32 slot = QString::fromLatin1(claimed.standardOutput).trimmed().toUInt(&isSlot);
    if (!claimed.ok() || !isSlot || slot >= slots) {
        m_problem = QStringLiteral("could not claim a network slot: ")
            + QString::fromLocal8Bit(claimed.standardError).trimmed();
        return false;
    }
    m_claim = claimsFolder + QString::number(slot);
    // Interface names hold at most 15 characters: the full name is the
    // alias. The slot is this namespace's alone on the machine, whichever
    // pid namespace made it; a pid is not.
    m_hostLink = QStringLiteral("zn%1h").arg(slot);
    const quint32 base = QHostAddress(QStringLiteral("198.18.0.0")).toIPv4Address() + slot * 4;
    m_hostAddress = QHostAddress(base + 1);
    m_innerAddress = QHostAddress(base + 2);

    const ToolResult added = runTool(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("add"), m_name });
    if (!added.ok()) {
        // A missing tool is a broken test machine, not one without namespaces.
        m_namespacesUnavailable = added.exitCode > 0;
        m_problem = added.exitCode > 0 ? QStringLiteral("this machine cannot make a network namespace (")
                + QString::fromLocal8Bit(added.standardError).trimmed() + QLatin1Char(')')
                                       : QStringLiteral("iproute2's ip did not run");
        return false;
    }
    m_created = true;
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QString host = m_hostAddress.toString() + QStringLiteral("/30");
    const QString inner = m_innerAddress.toString() + QStringLiteral("/30");
    return ip({ QStringLiteral("link"), QStringLiteral("add"), m_hostLink, QStringLiteral("type"),
               QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), m_innerLink,
               QStringLiteral("netns"), m_name })
        && ip({ QStringLiteral("link"), QStringLiteral("set"), m_hostLink, QStringLiteral("alias"), m_name })
        && ip({ QStringLiteral("address"), QStringLiteral("add"), host, QStringLiteral("dev"), m_hostLink })
        && ip({ QStringLiteral("link"), QStringLiteral("set"), m_hostLink, QStringLiteral("up") })
        && ip({ QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
            QStringLiteral("up") })
        && ip({ QStringLiteral("-n"), m_name, QStringLiteral("address"), QStringLiteral("add"), inner,
            QStringLiteral("dev"), m_innerLink })
        && bringLinkUp();
}

QStringList IsolatedNetwork::launcher() const
{
    return { QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name };
}

bool IsolatedNetwork::trustCertificateAuthority(const QByteArray &caCertificatePem)
{
    // "ip netns exec" shows a program the entries of /etc/netns/<name> in
    // place of those of /etc: here a copy of /etc/ssl with one more authority.
    const QString overlay = overlayRoot + m_name;
    const QString certificates = overlay + QStringLiteral("/ssl/certs");
    if (!QDir().mkpath(overlay)
        || !runTool(QStringLiteral("cp"), { QStringLiteral("-a"), QStringLiteral("/etc/ssl"), overlay }).ok()
        || !QDir().mkpath(certificates)) {
        m_problem = QStringLiteral("could not copy /etc/ssl to ") + overlay;
        return false;
    }
    const QString file = certificates + QStringLiteral("/zembra-test-authority.pem");
    if (!writeFile(file, caCertificatePem)) {
        m_problem = QStringLiteral("could not write ") + file;
        return false;
    }
    // OpenSSL finds an authority in a folder by its subject's hash.
    const ToolResult hash = runTool(QStringLiteral("openssl"),
        { QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout"), QStringLiteral("-in"), file });
    const QString name = QString::fromLatin1(hash.standardOutput).trimmed();
    if (!hash.ok() || name.isEmpty()
        || !QFile::link(QStringLiteral("zembra-test-authority.pem"),
            certificates + QLatin1Char('/') + name + QStringLiteral(".0"))) {
        m_problem = QStringLiteral("could not link the test authority by its hash");
        return false;
    }
    return true;
}

bool IsolatedNetwork::takeLinkDown()
{
    return ip({ QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), m_innerLink,
        QStringLiteral("down") });
}

bool IsolatedNetwork::bringLinkUp()
{
    // A link that goes down loses its routes; the default route comes back
    // with it, as a network's configuration would bring it.
    return ip({ QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), m_innerLink,
               QStringLiteral("up") })
        && ip({ QStringLiteral("-n"), m_name, QStringLiteral("route"), QStringLiteral("replace"),
            QStringLiteral("default"), QStringLiteral("via"), m_hostAddress.toString(), QStringLiteral("dev"),
            m_innerLink });
}

bool IsolatedNetwork::setFarEndUp(bool up)
{
    return ip({ QStringLiteral("link"), QStringLiteral("set"), m_hostLink,
        up ? QStringLiteral("up") : QStringLiteral("down") });
}

bool IsolatedNetwork::addPrivateAddresses()
{
    // The same slot as the link's own /30 of 198.18.0.0/15, in a /16: the
    // slots are as many as the /16 has /30s.
    const quint32 slot
        = (m_hostAddress.toIPv4Address() - QHostAddress(QStringLiteral("198.18.0.1")).toIPv4Address()) / 4;
    const quint32 base = QHostAddress(QStringLiteral("10.77.0.0")).toIPv4Address() + slot * 4;
    m_privateHostAddress = QHostAddress(base + 1);
    m_privateNamespaceAddress = QHostAddress(base + 2);
    return ip({ QStringLiteral("address"), QStringLiteral("add"),
               m_privateHostAddress.toString() + QStringLiteral("/30"), QStringLiteral("dev"), m_hostLink })
        && ipInside({ QStringLiteral("address"), QStringLiteral("add"),
            m_privateNamespaceAddress.toString() + QStringLiteral("/30"), QStringLiteral("dev"), m_innerLink });
}

bool IsolatedNetwork::bringLinkUpWithoutDefaultRoute()
{
    return ipInside({ QStringLiteral("link"), QStringLiteral("set"), m_innerLink, QStringLiteral("up") });
}

bool IsolatedNetwork::ipInside(const QStringList &arguments)
{
    return ip(QStringList { QStringLiteral("-n"), m_name } + arguments);
}

TestCertificates TestCertificates::make(const QString &folder, const QHostAddress &serverAddress)
{
    TestCertificates made;
    const auto path = [&](const char *name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const auto openssl = [&](const QStringList &arguments) {
        const ToolResult result = runTool(QStringLiteral("openssl"), arguments);
        if (!result.ok() && made.problem.isEmpty())
            made.problem = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(result.standardError).trimmed();
        return result.ok();
    };
    const QStringList ecKey { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    // Named after the address, so that the authorities of two servers differ.
    const QString authority = QStringLiteral("/CN=Zembra test authority for ") + serverAddress.toString();
    const bool ok = openssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ecKey
                        + QStringList { QStringLiteral("-keyout"), path("authority.key"), QStringLiteral("-out"),
                            path("authority.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), authority,
                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") })
        && openssl(QStringList { QStringLiteral("req") } + ecKey
            + QStringList { QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"), path("server.csr"),
                QStringLiteral("-subj"), QStringLiteral("/CN=") + serverAddress.toString() })
        && writeFile(path("server.ext"),
            "subjectAltName=IP:" + serverAddress.toString().toLatin1()
                + "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        && openssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
            QStringLiteral("-CA"), path("authority.pem"), QStringLiteral("-CAkey"), path("authority.key"),
            QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path("server.pem"), QStringLiteral("-days"),
            QStringLiteral("2"), QStringLiteral("-extfile"), path("server.ext") });
    if (!ok) {
        if (made.problem.isEmpty())
            made.problem = QStringLiteral("could not write the certificate extensions");
        return made;
    }
    made.caCertificatePem = readFile(path("authority.pem"));
    const QSslCertificate certificate(readFile(path("server.pem")), QSsl::Pem);
    const QSslKey key(readFile(path("server.key")), QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        made.problem = QStringLiteral("Qt cannot read the certificate or its key");
        return made;
    }
    made.server = QSslConfiguration::defaultConfiguration();
    made.server.setLocalCertificate(certificate);
    made.server.setPrivateKey(key);
    made.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    return made;
}
