/*
 * Tests a settings store kept as one JSON object in a file. Each test builds a
 * JsonFileUserDefaults over a path in a temporary folder and changes it through its typed setters.
 * It then reopens the same path, or parses the file with QJsonDocument, to see what reached the
 * disk. The cases are a restart, unreadable text set aside beside the settings file, a folder
 * standing at the settings path, refused writes, a folder sync that fails after the replace,
 * hand-written JSON values, and typed reads of missing or mistyped keys. Log output is captured to
 * check that each failure is reported with its path.
 */
#include "platform/linux/JsonFileUserDefaults.h"

#include "FolderSyncFault.h"
#include "support/LogCapture.h"
#include "support/SettingsFileScope.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so a test can place a file deep under a fresh temporary folder.
// A failed ASSERT_TRUE here ends only this helper, not the calling test.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class JsonFileUserDefaultsTest : public ::testing::Test
{
protected:
    // The temporary folder goes with the fixture, so each test starts with no settings file.
    QTemporaryDir m_dir;
    // The settings file sits in a folder under the temporary one that is not made beforehand, so
    // the first save in a test has to make that folder itself.
    QString path() const { return m_dir.path() + QStringLiteral("/dev.elbrusk.zembra/defaults.json"); }
};

TEST_F(JsonFileUserDefaultsTest, ValuesSurviveARestartAsReadableJson)
{
    {
        // The inner block destroys the first store before the second one opens the path, so the
        // reopened store can only see what was written to disk.
        JsonFileUserDefaults defaults(path());
        EXPECT_TRUE(defaults.setBool(QStringLiteral("hotkey_f17_migration_done"), true));
        EXPECT_TRUE(defaults.setData(QStringLiteral("app_settings"), QByteArray(R"({"devMode":false})")));
        EXPECT_TRUE(defaults.setString(QStringLiteral("selectedTranscriptionModel"), QStringLiteral("whisper-1")));
        // A removal is saved too: the key must be gone after the restart, not only from memory.
        EXPECT_TRUE(defaults.removeValue(QStringLiteral("selectedTranscriptionModel")));
    }
    JsonFileUserDefaults reopened(path());
    EXPECT_TRUE(reopened.boolValue(QStringLiteral("hotkey_f17_migration_done")));
    EXPECT_EQ(reopened.data(QStringLiteral("app_settings")), QByteArray(R"({"devMode":false})"));
    EXPECT_FALSE(reopened.contains(QStringLiteral("selectedTranscriptionModel")));

    // Parsing the file directly shows the format: data set as bytes is stored as a JSON string of
    // that text, not as a nested object.
    const QJsonObject onDisk = QJsonDocument::fromJson(readAll(path())).object();
    EXPECT_EQ(onDisk.value(QStringLiteral("app_settings")).toString(), QStringLiteral(R"({"devMode":false})"))
        << "encoded JSON is kept as a JSON string holding that text";
    // Masking with the group and other read bits must give no bits, so only the owner can read the
    // file.
    EXPECT_EQ(
        QFile::permissions(path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

// Text that is not a JSON object is set aside, never saved over; a settings
// file reached through a link keeps the link, so that the saves after it
// still reach the file it names (a dotfiles layout).
TEST_F(JsonFileUserDefaultsTest, ACorruptFileIsKeptAsideNotOverwritten)
{
    // The cases differ in how the settings path reaches the bad text: directly, or through a
    // relative link.
    struct Case
    {
        const char *what;
        QByteArray text;
        const char *link; // the settings file's link text, none for a plain file
    };
    // The first text is a truncated object; the second is not JSON at all.
    const QList<Case> cases {
        { "a plain file", QByteArrayLiteral("{\"app_settings\": \"trunc"), nullptr },
        // A merge left its conflict markers in the dotfiles' copy.
        { "a link to an unreadable file",
            QByteArrayLiteral("<<<<<<< HEAD\n{\"n\": 1}\n=======\n{\"n\": 2}\n>>>>>>> laptop\n"),
            "../../store/defaults.json" },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString settings = home.filePath(QStringLiteral("config/dev.elbrusk.zembra/defaults.json"));
        // With a link, the bad text lives at the link's target rather than at the settings path.
        const QString target = one.link ? home.filePath(QStringLiteral("store/defaults.json")) : settings;
        writeAll(target, one.text);
        if (one.link) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
            // The link text is relative, so it resolves against the settings file's own folder: up
            // two folders from config/dev.elbrusk.zembra to home, then into store/defaults.json,
            // which is the target.
            ASSERT_EQ(::symlink(one.link, QFile::encodeName(settings).constData()), 0);
        }

        LogCapture log;
        // The bad text is met when the store opens: it starts empty, and its first save still
        // succeeds.
        JsonFileUserDefaults defaults(settings);
        EXPECT_FALSE(defaults.contains(QStringLiteral("app_settings")));
        EXPECT_TRUE(defaults.setBool(QStringLiteral("x"), true));

        const QDir folder(QFileInfo(settings).absolutePath());
        // Exactly one set-aside copy must exist beside the settings path, named after the settings
        // file with a corrupt- suffix.
        const QStringList aside = folder.entryList({ QStringLiteral("defaults.json.corrupt-*") }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        const QString asidePath = folder.filePath(aside.first());
        // The copy is a plain file holding the bytes, not a second link to the target.
        EXPECT_FALSE(QFileInfo(asidePath).isSymLink());
        EXPECT_EQ(readAll(asidePath), one.text) << "the unreadable text is on the disk";
        // A single log line names the copy's path, and in the link case also the target, so both
        // can be found.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().contains(asidePath)) << log.lines().first().toStdString();

        if (one.link) {
            EXPECT_TRUE(QFileInfo(settings).isSymLink()) << "the link is still a link";
            // readlink does not end its text with a null and returns -1 on failure. Taking the max
            // with 0 turns a failure into an empty string, and the zeroed buffer is read only up
            // to the returned length.
            char text[256] = {};
            EXPECT_EQ(std::string(text,
                          static_cast<size_t>(std::max<ssize_t>(
                              0, ::readlink(QFile::encodeName(settings).constData(), text, sizeof(text))))),
                one.link);
            EXPECT_TRUE(log.lines().first().contains(target)) << log.lines().first().toStdString();
        }
        // The save went to the link target, so the target now holds the new object.
        EXPECT_TRUE(QJsonDocument::fromJson(readAll(target)).object().value(QStringLiteral("x")).toBool())
            << "the saved settings are in the file the settings path leads to";
        // A fresh store over the same path reads the saved value back through the link.
        EXPECT_TRUE(JsonFileUserDefaults(settings).boolValue(QStringLiteral("x")));
    }
}

TEST_F(JsonFileUserDefaultsTest, AStoreThatCannotBeReadIsNeverWritten)
{
    // Something that exists but cannot be read as a file (root reads every file,
    // so permissions cannot stand in for this here).
    ASSERT_TRUE(QDir().mkpath(path()));
    LogCapture log;
    // A folder at the settings path cannot be read as a file. The store reports itself read-only,
    // refuses the set, leaves the folder in place and logs at least one line.
    JsonFileUserDefaults defaults(path());
    EXPECT_TRUE(defaults.isReadOnly());
    EXPECT_FALSE(defaults.setBool(QStringLiteral("x"), true));
    EXPECT_FALSE(defaults.contains(QStringLiteral("x")));
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_FALSE(log.lines().isEmpty());
}

TEST_F(JsonFileUserDefaultsTest, AFailedWriteKeepsThePreviousValue)
{
    // The scope supplies a store over its own file and a switch that makes that file's saves fail.
    SettingsFileScope file;
    JsonFileUserDefaults &defaults = file.defaults();
    ASSERT_TRUE(defaults.setInteger(QStringLiteral("n"), 1));
    ASSERT_TRUE(file.refuseWrites(true));
    LogCapture log;
    // Both a set and a removal fail while writes are refused, and the value in memory stays 1, so
    // memory does not run ahead of the file.
    EXPECT_FALSE(defaults.setInteger(QStringLiteral("n"), 2));
    EXPECT_FALSE(defaults.removeValue(QStringLiteral("n")));
    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 1);
    EXPECT_FALSE(log.lines().isEmpty());

    ASSERT_TRUE(file.refuseWrites(false));
    EXPECT_TRUE(defaults.setInteger(QStringLiteral("m"), 3));
    // Once writes resume, saving m writes the whole object, so a reopened store still finds n as
    // 1.
    EXPECT_EQ(JsonFileUserDefaults(file.filePath()).integer(QStringLiteral("n")), 1) << "written whole again";
}

// Once the new file has taken the old one's place every read sees it: a
// folder the disk then does not confirm makes no refusal of it. The store,
// its answer to the caller and the file agree, and the next save keeps it.
TEST_F(JsonFileUserDefaultsTest, AChangeInPlaceWhoseFolderTheDiskDoesNotConfirmIsKept)
{
    JsonFileUserDefaults defaults(path());
    ASSERT_TRUE(defaults.setInteger(QStringLiteral("n"), 1));
    LogCapture log;
    {
        // While the fault is alive, the folder sync after the replace fails once. The set still
        // returns true because the new file has already taken the old one's place.
        FolderSyncFault fault;
        EXPECT_TRUE(defaults.setInteger(QStringLiteral("n"), 2)) << "the change is in place";
        ASSERT_EQ(fault.failures(), 1) << "the folder's sync was the step that failed";
    }
    // The value is 2 in memory and through a fresh reopen. The single log line names the path and
    // the system's error text.
    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 2);
    EXPECT_EQ(JsonFileUserDefaults(path()).integer(QStringLiteral("n")), 2);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(path())) << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("Input/output error")))
        << log.lines().first().toStdString();

    // A later change writes the whole store again: the value stays.
    EXPECT_TRUE(defaults.setInteger(QStringLiteral("m"), 3));
    // The next save writes both keys, so the value kept despite the failed sync is not lost.
    const JsonFileUserDefaults reopened(path());
    EXPECT_EQ(reopened.integer(QStringLiteral("n")), 2);
    EXPECT_EQ(reopened.integer(QStringLiteral("m")), 3);
}

TEST_F(JsonFileUserDefaultsTest, DataWrittenByHandAsJsonRatherThanAStringStillReads)
{
    // The hand-written file holds an object and an array where the store itself would write
    // strings.
    writeAll(path(), QByteArrayLiteral(R"({"app_settings": {"devMode": true}, "list": [1, 2]})"));
    JsonFileUserDefaults defaults(path());
    // data() turns a non-string value back into compact JSON text: {"devMode": true} reads as
    // {"devMode":true}, and [1, 2] as [1,2].
    EXPECT_EQ(defaults.data(QStringLiteral("app_settings")), QByteArray(R"({"devMode":true})"));
    EXPECT_EQ(defaults.data(QStringLiteral("list")), QByteArray("[1,2]"));
}

TEST_F(JsonFileUserDefaultsTest, TypedReadsOfMissingOrMistypedValuesAreEmpty)
{
    JsonFileUserDefaults defaults(path());
    defaults.setString(QStringLiteral("s"), QStringLiteral("text"));
    // A missing key reads as false and as no data, and a string read as an integer gives 0. An
    // infinite double is refused, since JSON has no number for it.
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("missing")));
    EXPECT_FALSE(defaults.data(QStringLiteral("missing")).has_value());
    EXPECT_EQ(defaults.integer(QStringLiteral("s")), 0);
    EXPECT_FALSE(defaults.setDouble(QStringLiteral("d"), std::numeric_limits<double>::infinity()));
}
