/*
 * Tests the Linux platform services against the live system and a controlled PATH.
 * LinuxNetworkPath reads this machine's interfaces, and LinuxPermissions answers microphone
 * questions from an injected probe. X11Workspace turns links into program launches through an
 * injected launcher, and each launcher lambda here records the program and arguments rather than
 * starting anything, so a test sees exactly what would run. Tests that need a tool on PATH write
 * an executable script into a temporary directory, put it first in PATH for the calls under test,
 * and put the saved PATH back afterwards.
 */
#include "platform/linux/LinuxNetworkPath.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/X11Workspace.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

TEST(LinuxNetworkPathTest, TheInterfaceListHasTheLoopbackWithItsNumericAddress)
{
    LinuxNetworkPath path;
    // The result is optional: an empty optional means the interface list could not be read, which
    // the assertion below treats as a failure.
    const auto entries = path.interfaceAddresses();
    ASSERT_TRUE(entries.has_value());
    bool loopback = false;
    // One interface can appear in several entries, one per address, so only lo's IPv4 entry is
    // checked here.
    for (const auto &entry : *entries) {
        if (entry.name == QLatin1String("lo") && entry.family == NetworkPath::InterfaceAddress::Family::ipv4) {
            loopback = true;
            EXPECT_EQ(entry.hostText, std::optional<QString>(QStringLiteral("127.0.0.1")));
            EXPECT_TRUE(entry.isUp);
            EXPECT_FALSE(entry.isPointToPoint);
        }
    }
    // This fails when no IPv4 lo entry exists, so the test cannot pass just because the loop
    // matched nothing.
    EXPECT_TRUE(loopback);
}

TEST(LinuxPermissionsTest, TheMicrophoneAnswerIsTheProbesAndFalseWithoutOne)
{
    LinuxPermissions permissions;
    // With no probe set, the answer is false.
    EXPECT_FALSE(permissions.isMicrophoneAuthorized());
    bool reachable = true;
    // The probe captures reachable by reference and is asked on each query, so flipping the flag
    // between calls flips the answer.
    permissions.setMicrophoneProbe([&]() { return reachable; });
    EXPECT_TRUE(permissions.isMicrophoneAuthorized());
    reachable = false;
    EXPECT_FALSE(permissions.isMicrophoneAuthorized());
}

TEST(LinuxPermissionsTest, TheMicrophoneStatusAndRequestReprobeOffTheMainThreadAndAnswerOnIt)
{
    using Status = Permissions::MicrophoneStatus;
    std::atomic<bool> reachable = false;
    // Both values are atomics because the probe may run on a different thread from the test.
    std::atomic<QThread *> probedOn = nullptr;
    LinuxPermissions permissions([&]() {
        probedOn = QThread::currentThread();
        return reachable.load();
    });
    EXPECT_EQ(permissions.microphoneStatus(), Status::denied);

    reachable = true;
    std::optional<bool> granted;
    QThread *answeredOn = nullptr;
    // The answer is delivered later rather than during this call, so the test waits for it.
    permissions.requestMicrophoneAccess([&](bool answer) {
        granted = answer;
        answeredOn = QThread::currentThread();
    });
    EXPECT_FALSE(granted.has_value()); // never from inside the call
    ASSERT_TRUE(waitUntil([&] { return granted.has_value(); }));
    EXPECT_TRUE(*granted);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    // The probe ran on some thread other than the application's main thread, while the answer
    // above arrived on the main thread.
    EXPECT_NE(probedOn.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(permissions.microphoneStatus(), Status::authorized);

    // A request with no probe still answers asynchronously, and it answers false.
    LinuxPermissions withoutProbe;
    std::optional<bool> refused;
    withoutProbe.requestMicrophoneAccess([&](bool answer) { refused = answer; });
    EXPECT_FALSE(refused.has_value());
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_FALSE(*refused);
}

TEST(X11WorkspaceTest, OnlyKnownKindsOfLinkStartAToolAndNeverThroughAShell)
{
    QStringList launched;
    X11Workspace workspace([&](const QString &program, const QStringList &arguments) {
        launched.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return true;
    });
    // Each of these three links is refused before the launcher is called: a script scheme, a
    // settings-pane link whose pane is not recognised, and text holding shell metacharacters.
    EXPECT_FALSE(workspace.openURL(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(workspace.openURL(QStringLiteral("x-apple.systempreferences:com.apple.preference.other")));
    EXPECT_FALSE(workspace.openURL(QStringLiteral("; rm -rf ~")));
    EXPECT_TRUE(launched.isEmpty());

    // The tool gets the link as one argument. An xdg-open of the test's own
    // stands first in PATH, so the tool is there whatever this machine has.
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    QFile tool(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\nexit 0\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The temporary directory goes in front of the saved PATH, so this xdg-open is found before
    // any installed one.
    qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
    const bool opened = workspace.openURL(QStringLiteral("https://example.com/a b;c"));
    qputenv("PATH", path);
    EXPECT_TRUE(opened);
    // The program is recorded as the full path found on PATH. The whole link is one argument, with
    // the space percent-encoded and the semicolon kept, so the semicolon is never treated as a
    // command separator.
    EXPECT_EQ(launched, QStringList { tools.filePath(QStringLiteral("xdg-open")) + QStringLiteral(" https://example.com/a%20b;c") });
}

TEST(X11WorkspaceTest, TheSoundInputPaneOpensTheInputDevicesLikeTheMicrophonePane)
{
    QStringList launched;
    X11Workspace workspace([&](const QString &program, const QStringList &arguments) {
        // Only the file name is recorded, because the directory is a different temporary path on
        // each run.
        launched.append(QFileInfo(program).fileName() + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return true;
    });
    // Stand-ins for both tools, first in PATH.
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    for (const char *name : { "pavucontrol", "gnome-control-center" }) {
        QFile tool(tools.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
    EXPECT_TRUE(workspace.openURL(QStringLiteral("x-apple.systempreferences:com.apple.preference.sound?input")));
    EXPECT_TRUE(workspace.openURL(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone")));
    qputenv("PATH", path);
    // Both links give the same launch, and with both programs on PATH pavucontrol is chosen over
    // gnome-control-center.
    EXPECT_EQ(launched, QStringList({ "pavucontrol --tab=4", "pavucontrol --tab=4" }));
}

TEST(X11WorkspaceTest, NoProgramIsStartedForTypingSupportAndAMissingSoundProgramIsNamed)
{
    QStringList launched;
    X11Workspace workspace([&](const QString &program, const QStringList &arguments) {
        launched.append(QFileInfo(program).fileName() + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        return true;
    });
    const QString soundInput = QStringLiteral("x-apple.systempreferences:com.apple.preference.sound?input");
    const QString accessibility
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QByteArray path = qgetenv("PATH");
    // A PATH with neither sound program.
    qputenv("PATH", QFile::encodeName(tools.path()));
    const bool openedWithout = workspace.openURL(soundInput);
    // GNOME's settings present: its accessibility panel has no switch for the
    // X server's XTEST extension, so it is not opened.
    QFile tool(tools.filePath(QStringLiteral("gnome-control-center")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\nexit 0\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // False even though a settings program is now on PATH, and nothing is launched for this link.
    const bool openedAccessibility = workspace.openURL(accessibility);
    const bool openedWith = workspace.openURL(soundInput);
    qputenv("PATH", path);

    EXPECT_FALSE(openedWithout);
    EXPECT_FALSE(openedAccessibility);
    EXPECT_TRUE(openedWith);
    // Only one launch is recorded: the two refused calls never reached the launcher.
    EXPECT_EQ(launched, QStringList { "gnome-control-center sound" });
    // The advice is asked for after PATH has been restored. Both the sound-input link and the
    // microphone link get the same install advice, while the accessibility link and an ordinary
    // web link get none.
    EXPECT_EQ(workspace.settingsToolAdvice(soundInput),
        QStringLiteral("No sound settings program found. Open your desktop's sound settings, or install pavucontrol."));
    EXPECT_EQ(workspace.settingsToolAdvice(
                  QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone")),
        workspace.settingsToolAdvice(soundInput));
    EXPECT_TRUE(workspace.settingsToolAdvice(accessibility).isEmpty());
    EXPECT_TRUE(workspace.settingsToolAdvice(QStringLiteral("https://example.com/")).isEmpty());
}

} // namespace
