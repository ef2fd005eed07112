#include "platform/linux/LinuxNetworkPath.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/X11Workspace.h"

#include <gtest/gtest.h>

namespace {

TEST(LinuxNetworkPathTest, TheInterfaceListHasTheLoopbackWithItsNumericAddress)
{
    LinuxNetworkPath path;
    const auto entries = path.interfaceAddresses();
    ASSERT_TRUE(entries.has_value());
    bool loopback = false;
    for (const auto &entry : *entries) {
        if (entry.name == QLatin1String("lo") && entry.family == NetworkPath::InterfaceAddress::Family::ipv4) {
            loopback = true;
            EXPECT_EQ(entry.hostText, std::optional<QString>(QStringLiteral("127.0.0.1")));
            EXPECT_TRUE(entry.isUp);
            EXPECT_FALSE(entry.isPointToPoint);
        }
    }
    EXPECT_TRUE(loopback);
}

TEST(LinuxPermissionsTest, TheMicrophoneAnswerIsTheProbesAndFalseWithoutOne)
{
    LinuxPermissions permissions;
    EXPECT_FALSE(permissions.isMicrophoneAuthorized());
    bool reachable = true;
    permissions.setMicrophoneProbe([&]() { return reachable; });
    EXPECT_TRUE(permissions.isMicrophoneAuthorized());
    reachable = false;
    EXPECT_FALSE(permissions.isMicrophoneAuthorized());
}

TEST(X11WorkspaceTest, OnlyKnownKindsOfLinkStartAToolAndNeverThroughAShell)
{
    QStringList launched;
    X11Workspace workspace([&](const QString &program, const QStringList &arguments) {
        launched.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return true;
    });
    EXPECT_FALSE(workspace.openURL(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(workspace.openURL(QStringLiteral("x-apple.systempreferences:com.apple.preference.other")));
    EXPECT_FALSE(workspace.openURL(QStringLiteral("; rm -rf ~")));
    EXPECT_TRUE(launched.isEmpty());

    // Whatever tool exists here gets the link as one argument.
    workspace.openURL(QStringLiteral("https://example.com/a b;c"));
    for (const QString &line : launched)
        EXPECT_TRUE(line.endsWith(QStringLiteral("xdg-open https://example.com/a%20b;c"))) << line.toStdString();
}

} // namespace
