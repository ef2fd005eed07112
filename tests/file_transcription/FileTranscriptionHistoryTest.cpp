#include "file_transcription/FileTranscriptionHistory.h"

#include "platform/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class FileTranscriptionHistoryTest : public ::testing::Test
{
protected:
    QJsonArray storedArray()
    {
        const auto bytes = platform.defaults().data(FileTranscriptionHistory::storageKey);
        EXPECT_TRUE(bytes.has_value());
        return QJsonDocument::fromJson(bytes.value_or(QByteArray())).array();
    }

    TestPlatform platform;
    LogCapture log;
};

QStringList fileNames(const FileTranscriptionHistory &history)
{
    QStringList names;
    for (const FileTranscriptionRecord &record : history.records())
        names.append(record.fileName);
    return names;
}

TEST_F(FileTranscriptionHistoryTest, KeepsTheTwentyNewestNewestFirstAcrossRestarts)
{
    FileTranscriptionHistory history;
    for (int i = 1; i <= 21; ++i)
        history.add(QStringLiteral("file%1.mp3").arg(i), QStringLiteral("text %1").arg(i), i * 10.0);

    ASSERT_EQ(history.records().size(), 20);
    EXPECT_EQ(history.records().first().fileName, QStringLiteral("file21.mp3"));
    EXPECT_EQ(history.records().last().fileName, QStringLiteral("file2.mp3")) << "the oldest dropped off";

    FileTranscriptionHistory reloaded;
    EXPECT_EQ(reloaded.records(), history.records());
    EXPECT_EQ(storedArray().size(), 20);
}

TEST_F(FileTranscriptionHistoryTest, StoresFiveKeysWithTheDateAsSecondsSince2001AndTheTextUnchanged)
{
    platform.clock().setWallTime(QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40), QTimeZone::utc()));
    FileTranscriptionHistory history;
    history.add(QStringLiteral("talk.mp3"), QStringLiteral("  hello\n"), 12.5);

    const QJsonArray array = storedArray();
    ASSERT_EQ(array.size(), 1);
    const QJsonObject object = array.first().toObject();
    EXPECT_EQ(object.keys(), (QStringList { "createdAt", "durationSeconds", "fileName", "id", "text" }));
    EXPECT_EQ(object.value("createdAt").toDouble(), 100.0);
    EXPECT_EQ(object.value("durationSeconds").toDouble(), 12.5);
    EXPECT_EQ(object.value("fileName").toString(), QStringLiteral("talk.mp3"));
    EXPECT_EQ(object.value("text").toString(), QStringLiteral("  hello\n")) << "kept as given, not trimmed";
    const QString id = object.value("id").toString();
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(QUuid::fromString(id), history.records().first().id);
}

TEST_F(FileTranscriptionHistoryTest, BlankTextAddsAndWritesNothing)
{
    FileTranscriptionHistory history;
    const int writes = platform.defaults().writeCount();
    history.add(QStringLiteral("quiet.wav"), QStringLiteral(" \n\t \r\n"), 3);
    history.add(QStringLiteral("empty.wav"), QString(), 3);
    EXPECT_TRUE(history.records().isEmpty());
    EXPECT_EQ(platform.defaults().writeCount(), writes);
    EXPECT_FALSE(platform.defaults().contains(FileTranscriptionHistory::storageKey));
}

TEST_F(FileTranscriptionHistoryTest, DeleteRemovesOnlyThatRecordAndAlwaysRewrites)
{
    FileTranscriptionHistory history;
    history.add(QStringLiteral("a.mp3"), QStringLiteral("one"), 1);
    history.add(QStringLiteral("b.mp3"), QStringLiteral("two"), 2);
    history.add(QStringLiteral("c.mp3"), QStringLiteral("three"), 3);

    history.deleteRecord(history.records().at(1).id);
    EXPECT_EQ(fileNames(history), (QStringList { "c.mp3", "a.mp3" }));

    const int writes = platform.defaults().writeCount();
    history.deleteRecord(QUuid::createUuid());
    EXPECT_EQ(fileNames(history), (QStringList { "c.mp3", "a.mp3" }));
    EXPECT_EQ(platform.defaults().writeCount(), writes + 1) << "an unknown id still rewrites the stored list";

    history.clear();
    EXPECT_TRUE(history.records().isEmpty());
    EXPECT_EQ(storedArray().size(), 0);
}

TEST_F(FileTranscriptionHistoryTest, PublishesEveryChange)
{
    FileTranscriptionHistory history;
    int changes = 0;
    QObject::connect(&history, &FileTranscriptionHistory::recordsChanged, [&changes]() { ++changes; });
    history.add(QStringLiteral("a.mp3"), QStringLiteral("one"), 1);
    history.deleteRecord(history.records().first().id);
    history.add(QStringLiteral("b.mp3"), QStringLiteral("two"), 1);
    history.clear();
    EXPECT_EQ(changes, 4);
}

// Each stored value that cannot be read as a whole list starts the list empty;
// the first add then stores a list of one, and the unreadable value is kept aside.
TEST_F(FileTranscriptionHistoryTest, UnreadableStoredValueStartsEmptyAndIsKeptAside)
{
    const QByteArray validRecord = R"({"id":"6F1C2A3B-1111-2222-3333-444455556666","fileName":"a.mp3",)"
                                   R"("text":"hi","createdAt":1,"durationSeconds":2})";
    const QList<std::pair<const char *, QByteArray>> cases = {
        { "not JSON", QByteArrayLiteral("this is not json") },
        { "an object, not an array", QByteArrayLiteral(R"({"records":[]})") },
        { "a record without its text", QByteArray(validRecord).replace(R"("text":"hi",)", "") },
        { "a duration that is text",
            QByteArray(validRecord).replace(R"("durationSeconds":2)", R"("durationSeconds":"2")") },
        { "one bad record among good ones", "[" + validRecord + ",{\"id\":5}]" },
    };
    for (const auto &[label, bytes] : cases) {
        SCOPED_TRACE(label);
        platform.defaults().removeValue(FileTranscriptionHistory::unreadableCopyKey);
        ASSERT_TRUE(platform.defaults().setData(FileTranscriptionHistory::storageKey, bytes));

        FileTranscriptionHistory history;
        EXPECT_TRUE(history.records().isEmpty());
        EXPECT_EQ(platform.defaults().data(FileTranscriptionHistory::storageKey), bytes) << "loading writes nothing";

        history.add(QStringLiteral("new.mp3"), QStringLiteral("fresh"), 1);
        EXPECT_EQ(storedArray().size(), 1);
        EXPECT_EQ(platform.defaults().data(FileTranscriptionHistory::unreadableCopyKey), bytes);
    }
}

TEST_F(FileTranscriptionHistoryTest, ReadsStoredRecordsAndIgnoresExtraKeys)
{
    const QByteArray stored = R"([{"id":"6f1c2a3b-1111-2222-3333-444455556666","fileName":"a.mp3","text":"hi",)"
                              R"("createdAt":100.5,"durationSeconds":2,"extra":true}])";
    ASSERT_TRUE(platform.defaults().setData(FileTranscriptionHistory::storageKey, stored));
    FileTranscriptionHistory history;
    ASSERT_EQ(history.records().size(), 1);
    const FileTranscriptionRecord &record = history.records().first();
    EXPECT_EQ(record.id, QUuid::fromString(QStringLiteral("6F1C2A3B-1111-2222-3333-444455556666")));
    EXPECT_EQ(record.createdAt, QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), QTimeZone::utc()));
    EXPECT_EQ(record.durationSeconds, 2.0);
}

TEST_F(FileTranscriptionHistoryTest, AValueJsonCannotHoldSkipsTheWriteButKeepsTheChangeInMemory)
{
    FileTranscriptionHistory history;
    history.add(QStringLiteral("a.mp3"), QStringLiteral("one"), 1);
    const auto before = platform.defaults().data(FileTranscriptionHistory::storageKey);
    history.add(QStringLiteral("b.mp3"), QStringLiteral("two"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(history.records().size(), 2);
    EXPECT_EQ(platform.defaults().data(FileTranscriptionHistory::storageKey), before);
}

TEST_F(FileTranscriptionHistoryTest, AnUnreadableValueIsNeverSavedOverBeforeItsCopyIsKept)
{
    const QByteArray unreadable = "not json at all";
    ASSERT_TRUE(platform.defaults().setData(FileTranscriptionHistory::storageKey, unreadable));
    platform.defaults().setFailWrites(true);
    FileTranscriptionHistory history;
    platform.defaults().setFailWrites(false);

    // The copy could not be written at load, so it is written before the first save.
    history.add(QStringLiteral("new.mp3"), QStringLiteral("fresh"), 1);
    EXPECT_EQ(platform.defaults().data(FileTranscriptionHistory::unreadableCopyKey), unreadable);
    EXPECT_EQ(storedArray().size(), 1);
}

} // namespace
