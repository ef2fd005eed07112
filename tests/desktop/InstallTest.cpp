/*
 * Runs the build's install step once for the whole suite into a temporary staging folder set as
 * DESTDIR, then checks the staged tree: the program, its menu entry, its icons, and an autostart
 * entry written for the same installed program. SetUpTestSuite keeps the install's exit code and
 * merged output. SetUp then fails each test with that output when the install failed, so no test
 * reads a half-installed tree. staged() maps an installed path to its staged copy. desktopEntry
 * reads the keys of an entry so that tests compare values rather than raw text.
 */
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The prefix the install is given: files land under the staging folder followed by it, while paths
// written into entries name it alone.
const QString prefix = QStringLiteral("/opt/zembra-install-test");

struct ProcessResult
{
    // Stays -1 when the program did not start or did not exit normally; a normal exit keeps its
    // own code.
    int exitCode = -1;
    QString output;
};

ProcessResult runProgram(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess process;
    // An empty environment means the child inherits this process's environment unchanged.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    // Merged channels let one readAll hand back stdout and stderr together, which the failures
    // print.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return { -1, process.errorString() };
    process.waitForFinished(120000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    // Splitting on newline alone can leave a trailing carriage return, which trimmed() removes
    // along with surrounding spaces.
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any group header stops reading, and only [Desktop Entry] starts it again, so keys of
            // action groups are skipped.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines with no '=' (indexOf gives -1) and lines whose key would be
        // empty; a later duplicate key replaces an earlier one, and spaces around '=' are kept, so
        // "Name = x" is stored under "Name ".
        if (inEntry && equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// `cmake --install` of this build into a staging folder (DESTDIR), as a packager does.
class InstallTest : public ::testing::Test
{
protected:
    // DESTDIR is added to a copy of this process's environment, so cmake writes under the
    // temporary folder instead of the real prefix.
    static void SetUpTestSuite()
    {
        staging = new QTemporaryDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), staging->path());
        installRun = new ProcessResult(runProgram(QStringLiteral(CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), prefix },
            environment));
    }

    static void TearDownTestSuite()
    {
        delete installRun;
        // Deleting the temporary folder also removes the staged tree.
        delete staging;
    }

    void SetUp() override { ASSERT_EQ(installRun->exitCode, 0) << installRun->output.toStdString(); }

    // For example, staged("/bin/zembra") gives the staging path followed by
    // /opt/zembra-install-test/bin/zembra.
    static QString staged(const QString &path) { return staging->path() + prefix + path; }

    static inline QTemporaryDir *staging = nullptr;
    static inline ProcessResult *installRun = nullptr;
};

TEST_F(InstallTest, InstallsTheProgramAValidMenuEntryAndTheIconInTheHicolorTheme)
{
    const QFileInfo program(staged(QStringLiteral("/bin/zembra")));
    EXPECT_TRUE(program.isFile());
    EXPECT_TRUE(program.isExecutable());

    const QString entryPath = staged(QStringLiteral("/share/applications/dev.elbrusk.zembra.desktop"));
    // Empty output is required as well, so any message the validator prints fails the test even
    // when it exits with 0.
    const ProcessResult validation = runProgram(QStringLiteral("desktop-file-validate"), { entryPath });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
    EXPECT_TRUE(validation.output.trimmed().isEmpty()) << validation.output.toStdString();
    const QMap<QString, QString> entry = desktopEntry(entryPath);
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("Zembra"));
    // Exec is compared with the unstaged path, since the entry must name where the program lives
    // once installed, not the staging folder.
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), prefix + QStringLiteral("/bin/zembra"));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), QStringLiteral("dev.elbrusk.zembra"));

    const QString icons = staged(QStringLiteral("/share/icons/hicolor"));
    EXPECT_TRUE(QSvgRenderer(icons + QStringLiteral("/scalable/apps/dev.elbrusk.zembra.svg")).isValid());
    // A missing or unreadable file loads as a null image, whose size matches none of these, so it
    // fails as well.
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        const QString path = icons + QStringLiteral("/%1x%1/apps/dev.elbrusk.zembra.png").arg(size);
        const QImage image(path);
        EXPECT_EQ(image.size(), QSize(size, size)) << path.toStdString();
    }
}

// Launch at login writes its own entry; it starts the same program under the
// same name and icon as the menu entry.
TEST_F(InstallTest, TheLaunchAtLoginEntryMirrorsTheMenuEntry)
{
    QTemporaryDir config;
    // The entry goes into a scratch config folder and names the installed program path, so its
    // Exec can match the menu entry's.
    XdgAutostartLoginItem item(config.path(), prefix + QStringLiteral("/bin/zembra"));
    item.registerItem();
    const QMap<QString, QString> autostart = desktopEntry(item.entryPath());
    const QMap<QString, QString> menu
        = desktopEntry(staged(QStringLiteral("/share/applications/dev.elbrusk.zembra.desktop")));
    // Each key must also be present in the menu entry, so two missing values cannot pass as equal
    // empty strings.
    for (const char *key : { "Type", "Name", "Exec", "Icon", "Terminal" }) {
        const QString name = QString::fromLatin1(key);
        EXPECT_FALSE(menu.value(name).isEmpty()) << key;
        EXPECT_EQ(autostart.value(name), menu.value(name)) << key;
    }
    const ProcessResult validation = runProgram(QStringLiteral("desktop-file-validate"), { item.entryPath() });
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
}

} // namespace
