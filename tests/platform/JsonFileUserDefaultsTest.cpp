#include "platform/linux/JsonFileUserDefaults.h"

#include "FolderSyncFault.h"
#include "support/LogCapture.h"
#include "support/SettingsFileScope.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    QTemporaryDir m_dir;
    QString path() const { return m_dir.path() + QStringLiteral("/dev.elbrusk.zembra/defaults.json"); }
};

TEST_F(JsonFileUserDefaultsTest, ValuesSurviveARestartAsReadableJson)
{
    {
        JsonFileUserDefaults defaults(path());
        EXPECT_TRUE(defaults.setBool(QStringLiteral("hotkey_f17_migration_done"), true));
        EXPECT_TRUE(defaults.setData(QStringLiteral("app_settings"), QByteArray(R"({"devMode":false})")));
        EXPECT_TRUE(defaults.setString(QStringLiteral("selectedTranscriptionModel"), QStringLiteral("whisper-1")));
        EXPECT_TRUE(defaults.removeValue(QStringLiteral("selectedTranscriptionModel")));
    }
    JsonFileUserDefaults reopened(path());
    EXPECT_TRUE(reopened.boolValue(QStringLiteral("hotkey_f17_migration_done")));
    EXPECT_EQ(reopened.data(QStringLiteral("app_settings")), QByteArray(R"({"devMode":false})"));
    EXPECT_FALSE(reopened.contains(QStringLiteral("selectedTranscriptionModel")));

    const QJsonObject onDisk = QJsonDocument::fromJson(readAll(path())).object();
    EXPECT_EQ(onDisk.value(QStringLiteral("app_settings")).toString(), QStringLiteral(R"({"devMode":false})"))
        << "encoded JSON is kept as a JSON string holding that text";
    EXPECT_EQ(
        QFile::permissions(path()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST_F(JsonFileUserDefaultsTest, ACorruptFileIsKeptAsideNotOverwritten)
{
    writeAll(path(), QByteArrayLiteral("{\"app_settings\": \"trunc"));
    LogCapture log;
    JsonFileUserDefaults defaults(path());
    EXPECT_FALSE(defaults.contains(QStringLiteral("app_settings")));
    EXPECT_TRUE(defaults.setBool(QStringLiteral("x"), true));

    const QStringList aside
        = QDir(QFileInfo(path()).absolutePath()).entryList({ QStringLiteral("defaults.json.corrupt-*") }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path()).absolutePath() + QLatin1Char('/') + aside.first()),
        QByteArrayLiteral("{\"app_settings\": \"trunc"));
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(JsonFileUserDefaultsTest, AStoreThatCannotBeReadIsNeverWritten)
{
    // Something that exists but cannot be read as a file (root reads every file,
    // so permissions cannot stand in for this here).
    ASSERT_TRUE(QDir().mkpath(path()));
    LogCapture log;
    JsonFileUserDefaults defaults(path());
    EXPECT_TRUE(defaults.isReadOnly());
    EXPECT_FALSE(defaults.setBool(QStringLiteral("x"), true));
    EXPECT_FALSE(defaults.contains(QStringLiteral("x")));
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_FALSE(log.lines().isEmpty());
}

TEST_F(JsonFileUserDefaultsTest, AFailedWriteKeepsThePreviousValue)
{
    SettingsFileScope file;
    JsonFileUserDefaults &defaults = file.defaults();
    ASSERT_TRUE(defaults.setInteger(QStringLiteral("n"), 1));
    ASSERT_TRUE(file.refuseWrites(true));
    LogCapture log;
    EXPECT_FALSE(defaults.setInteger(QStringLiteral("n"), 2));
    EXPECT_FALSE(defaults.removeValue(QStringLiteral("n")));
    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 1);
    EXPECT_FALSE(log.lines().isEmpty());

    ASSERT_TRUE(file.refuseWrites(false));
    EXPECT_TRUE(defaults.setInteger(QStringLiteral("m"), 3));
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
        FolderSyncFault fault;
        EXPECT_TRUE(defaults.setInteger(QStringLiteral("n"), 2)) << "the change is in place";
        ASSERT_EQ(fault.failures(), 1) << "the folder's sync was the step that failed";
    }
    EXPECT_EQ(defaults.integer(QStringLiteral("n")), 2);
    EXPECT_EQ(JsonFileUserDefaults(path()).integer(QStringLiteral("n")), 2);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(path())) << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("Input/output error")))
        << log.lines().first().toStdString();

    // A later change writes the whole store again: the value stays.
    EXPECT_TRUE(defaults.setInteger(QStringLiteral("m"), 3));
    const JsonFileUserDefaults reopened(path());
    EXPECT_EQ(reopened.integer(QStringLiteral("n")), 2);
    EXPECT_EQ(reopened.integer(QStringLiteral("m")), 3);
}

TEST_F(JsonFileUserDefaultsTest, DataWrittenByHandAsJsonRatherThanAStringStillReads)
{
    writeAll(path(), QByteArrayLiteral(R"({"app_settings": {"devMode": true}, "list": [1, 2]})"));
    JsonFileUserDefaults defaults(path());
    EXPECT_EQ(defaults.data(QStringLiteral("app_settings")), QByteArray(R"({"devMode":true})"));
    EXPECT_EQ(defaults.data(QStringLiteral("list")), QByteArray("[1,2]"));
}

TEST_F(JsonFileUserDefaultsTest, TypedReadsOfMissingOrMistypedValuesAreEmpty)
{
    JsonFileUserDefaults defaults(path());
    defaults.setString(QStringLiteral("s"), QStringLiteral("text"));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("missing")));
    EXPECT_FALSE(defaults.data(QStringLiteral("missing")).has_value());
    EXPECT_EQ(defaults.integer(QStringLiteral("s")), 0);
    EXPECT_FALSE(defaults.setDouble(QStringLiteral("d"), std::numeric_limits<double>::infinity()));
}
