#include "../system/IsolatedNetwork.h"

#include "audio/AudioToolRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// A namespace that could not be removed keeps its slot of addresses: a later
// namespace given the same slot would share a subnet with it. What is left
// goes, with its claim, once the session's clean-up removes it.
TEST(IsolatedNetworkTest, ASlotIsFreedOnlyOnceItsNamespaceIsGone)
{
    const QString realIp = QStandardPaths::findExecutable(QStringLiteral("ip"));
    ASSERT_FALSE(realIp.isEmpty());
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QByteArray path = qgetenv("PATH");
    QString name;
    QString claim;
    {
        IsolatedNetwork network;
        if (!network.create()) {
            if (network.namespacesUnavailable())
                GTEST_SKIP() << network.problem().toStdString();
            FAIL() << network.problem().toStdString();
        }
        name = network.name();
        claim = network.claimFile();
        ASSERT_TRUE(QFile::exists(claim));
        // iproute2 refuses every deletion from here on.
        QFile ip(tools.filePath(QStringLiteral("ip")));
        ASSERT_TRUE(ip.open(QIODevice::WriteOnly));
        ip.write("#!/bin/sh\ncase \" $* \" in *\" del \"*) echo 'refused' >&2; exit 1 ;; esac\nexec '"
            + realIp.toUtf8() + "' \"$@\"\n");
        ip.close();
        ASSERT_TRUE(ip.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("PATH", tools.path().toUtf8() + ':' + path);
    }
    qputenv("PATH", path);

    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/run/netns/") + name)) << "the stand-in let a deletion through";
    QFile claimed(claim);
    EXPECT_TRUE(claimed.open(QIODevice::ReadOnly) && claimed.readAll().trimmed() == name.toUtf8())
        << "the slot was freed while its namespace is still there";

    // As the session removes what a test left: the namespace (and the link
    // pair with it), then the claim.
    EXPECT_TRUE(runTool(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("del"), name }).ok());
    if (!QFileInfo::exists(QStringLiteral("/run/netns/") + name))
        QFile::remove(claim);
}

// Only does something when tests/scripts/pid-namespaces-test starts it in a
// session: makes a namespace with its link and overlay, as a test does,
// says so in the file ZEMBRA_HOLDER_READY ("PID NAMESPACE LINK", then the
// session's folder) and holds them until it is killed.
TEST(IsolatedNetworkStandIn, DISABLED_HoldsANetworkUntilKilled)
{
    const QString ready = qEnvironmentVariable("ZEMBRA_HOLDER_READY");
    if (ready.isEmpty())
        FAIL() << "a stand-in, started by tests/scripts/pid-namespaces-test only";
    IsolatedNetwork network;
    ASSERT_TRUE(network.create()) << network.problem().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const TestCertificates certificates = TestCertificates::make(folder.path(), network.hostAddress());
    ASSERT_TRUE(certificates.problem.isEmpty()) << certificates.problem.toStdString();
    ASSERT_TRUE(network.trustCertificateAuthority(certificates.caCertificatePem)) << network.problem().toStdString();
    QFile file(ready + QStringLiteral(".new"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' + network.name().toUtf8() + ' '
        + network.hostLink().toUtf8() + '\n' + qgetenv("ZEMBRA_TEST_ROOT") + '\n');
    file.close();
    ASSERT_TRUE(file.rename(ready));
    for (;;)
        QThread::sleep(1);
}
