#include "../system/IsolatedNetwork.h"

#include "audio/AudioToolRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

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
