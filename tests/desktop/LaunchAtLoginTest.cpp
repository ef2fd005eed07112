/*
 * Checks launch at login on Linux through an XDG autostart desktop entry: switching it on and off
 * through the shared service, where the entry is placed, how its switched-off keys are read, and
 * how write failures, control characters and Exec quoting are handled. The fixture clears its
 * config folder under the test root in its constructor, then holds an XdgAutostartLoginItem for
 * that folder in a ScopedService<LoginItem>. The tests rely on LaunchAtLoginService::shared() then
 * reading and writing entryPath. log captures messages, so tests can check what the service
 * announces.
 */
#include "platform/LoginItem.h"
#include "platform/Platform.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "core/LaunchAtLoginService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty string, so the checks on its text then fail
    // instead of reading stale data.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class LaunchAtLoginTest : public ::testing::Test
{
protected:
    // Clearing the folder first means no entry left by an earlier test or run can make the service
    // look enabled.
    LaunchAtLoginTest() { QDir(folder).removeRecursively(); }

    const QString folder = testRootFolder() + QStringLiteral("/login-config");
    ScopedService<LoginItem> item { std::make_shared<XdgAutostartLoginItem>(
        folder, QStringLiteral("/opt/Zembra Apps/bin/zembra")) };
    QString entryPath = folder + QStringLiteral("/autostart/zembra.desktop");
    LogCapture log;
};

TEST_F(LaunchAtLoginTest, TurningItOnWritesTheAutostartEntryAndOffRemovesIt)
{
    LaunchAtLoginService &service = LaunchAtLoginService::shared();
    EXPECT_FALSE(service.isEnabled());

    service.enable();
    EXPECT_TRUE(service.isEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Launch at login enabled")));
    const QString entry = readFile(entryPath);
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/Zembra Apps/bin/zembra\"\n")));

    service.enable(); // already registered: written again, still enabled
    EXPECT_TRUE(service.isEnabled());

    service.disable();
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_FALSE(service.isEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Launch at login disabled")));
    service.disable(); // not registered: nothing to remove
    EXPECT_FALSE(service.isEnabled());
}

TEST(LaunchAtLoginPlaceTest, TheEntryGoesUnderTheConfigFolderNeverARelativeOne)
{
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    // HOME points at the test root and XDG_CONFIG_HOME is relative, so the expected path shows the
    // relative value passed over for $HOME/.config.
    qputenv("HOME", testRootFolder().toUtf8());
    qputenv("XDG_CONFIG_HOME", "relative/config");
    // The platform is installed again after each change, so its item is built from the environment
    // as it now stands.
    installLinuxPlatform();
    const QString path = dynamic_cast<XdgAutostartLoginItem &>(Platform::service<LoginItem>()).entryPath();
    EXPECT_EQ(path, testRootFolder() + QStringLiteral("/.config/autostart/zembra.desktop"));

    // Both variables are restored and the platform installed once more, so later tests see the
    // real config folder, which is then expected as is.
    qputenv("XDG_CONFIG_HOME", configHome);
    qputenv("HOME", home);
    installLinuxPlatform();
    EXPECT_EQ(dynamic_cast<XdgAutostartLoginItem &>(Platform::service<LoginItem>()).entryPath(),
        QString::fromUtf8(configHome) + QStringLiteral("/autostart/zembra.desktop"));
}

TEST_F(LaunchAtLoginTest, AnEntrySwitchedOffByEitherKeyIsNotEnabled)
{
    // Each case's lines are appended to a minimal entry; the third shows spaces around '=' are
    // still read, and the last that keys under another group are ignored.
    const struct
    {
        const char *lines;
        bool enabled;
    } cases[] = {
        { "Hidden=true\n", false },
        { "X-GNOME-Autostart-enabled=false\n", false },
        { "X-GNOME-Autostart-enabled = false\n", false },
        { "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true },
        { "", true },
        // Keys of another group say nothing about the entry.
        { "\n[Desktop Action quiet]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true },
    };
    // The folder is made once; each case truncates and rewrites the same entry file, so only its
    // own lines decide the answer.
    QDir().mkpath(folder + QStringLiteral("/autostart"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        QFile file(entryPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nExec=zembra\n") + c.lines);
        file.close();
        EXPECT_EQ(LaunchAtLoginService::shared().isEnabled(), c.enabled);
    }
}

TEST_F(LaunchAtLoginTest, AFailureToWriteIsPassedOnUnchanged)
{
    // A file where the autostart folder should be.
    QDir().mkpath(folder);
    // A plain file named autostart makes creating the folder fail, so enable cannot write the
    // entry.
    QFile blocker(folder + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The error must reach the caller of enable unchanged, and the enabled message must not be
    // logged.
    EXPECT_THROW(LaunchAtLoginService::shared().enable(), LoginItem::Error);
    EXPECT_FALSE(log.contains(QStringLiteral("✅ Launch at login enabled")));
}

TEST(XdgAutostartLoginItemTest, AProgramPathWithAControlCharacterIsNeverWritten)
{
    const QString folder = testRootFolder() + QStringLiteral("/control-config");
    // A newline would let a path add a key line of its own, as X-Injected shows; a tab and a
    // carriage return are refused too.
    for (const QString &program : { QStringLiteral("/opt/z\nX-Injected=true/zembra"),
             QStringLiteral("/opt/z\tb/zembra"), QStringLiteral("/opt/z\rb/zembra") }) {
        XdgAutostartLoginItem item(folder, program);
        EXPECT_THROW(item.registerItem(), LoginItem::Error);
        EXPECT_FALSE(QFile::exists(item.entryPath()));
        // After each refusal no file exists and the item reports itself not registered.
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    }
}

TEST(XdgAutostartLoginItemTest, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    const QList<std::pair<QString, QString>> cases {
        { QStringLiteral("/usr/bin/zembra"), QStringLiteral("/usr/bin/zembra") },
        { QStringLiteral("/opt/My Apps/zembra"), QStringLiteral("\"/opt/My Apps/zembra\"") },
        { QStringLiteral("/opt/$HOME/z"), QStringLiteral("\"/opt/\\\\$HOME/z\"") },
        { QStringLiteral("/opt/a\"b/z"), QStringLiteral("\"/opt/a\\\\\"b/z\"") },
        { QStringLiteral("/opt/back\\slash/z"), QStringLiteral("\"/opt/back\\\\\\\\slash/z\"") },
        { QStringLiteral("/opt/100%/z"), QStringLiteral("/opt/100%%/z") },
    };
    for (const auto &[argument, expected] : cases)
        EXPECT_EQ(XdgAutostartLoginItem::quotedExecArgument(argument), expected) << argument.toStdString();
}

} // namespace
