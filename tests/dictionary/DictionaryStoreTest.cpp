/*
 * Covers how DictionaryService loads its list from the user defaults when built and saves it back:
 * first start, reload, cleaning of stored expansions, unreadable stored data, failed writes,
 * change signals and a real JSON defaults file. Each test builds its services after the fixture's
 * TestPlatform and LogCapture exist, so a service reads whatever the test placed under storageKey
 * beforehand. The defaults double can fail writes and counts them, which tells a refused save from
 * a skipped one.
 */
#include "dictionary/DictionaryService.h"
#include "dictionary/EntryBuilders.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString key = DictionaryService::storageKey;

class DictionaryStoreTest : public ::testing::Test
{
protected:
    TestPlatform platform;
    LogCapture log;
};

} // namespace

// With nothing stored, the constructor writes "[]" at once, and the save line is logged before the
// initialisation line. Sync stays off and its status idle.
TEST_F(DictionaryStoreTest, FirstStartStoresTheEmptyArray)
{
    DictionaryService service;
    EXPECT_TRUE(service.entries().isEmpty());
    EXPECT_EQ(platform.defaults().data(key), QByteArray("[]"));
    EXPECT_FALSE(service.iCloudSyncEnabled());
    EXPECT_EQ(service.syncStatus(), DictionaryService::SyncStatus::idle());
    EXPECT_EQ(log.lines().mid(0, 2),
        (QStringList { "💾 Dictionary: Saved 0 entries", "✅ Dictionary: Initialized with 0 default entries" }));
    EXPECT_TRUE(log.contains("🔵 [Dictionary] Service initialized with 0 entries (CloudKit disabled in v1.0.x)"));
}

// A stored sync flag of true is ignored. The inner scope ends the first service before the second
// is built, so the second reads only what the first saved, in the same order.
TEST_F(DictionaryStoreTest, SavedListLoadsBackInOrderAndSyncStaysOff)
{
    platform.defaults().setBool(QStringLiteral("iCloudSyncEnabled"), true);
    QList<DictionaryEntry> saved;
    {
        DictionaryService first;
        DictionaryEntry gpt;
        gpt.type = DictionaryEntryType::replacement;
        gpt.trigger = QStringLiteral("gpt");
        gpt.expansion = QStringLiteral("GPT");
        gpt.language = QStringLiteral("all");
        ASSERT_EQ(first.addEntry(word("Zembra")).kind(), DictionaryService::AddEntryResult::Kind::success);
        ASSERT_EQ(first.addEntry(gpt).kind(), DictionaryService::AddEntryResult::Kind::success);
        saved = first.entries();
    }
    log.clear();
    DictionaryService second;
    EXPECT_EQ(second.entries(), saved);
    EXPECT_FALSE(second.iCloudSyncEnabled());
    EXPECT_TRUE(log.contains("✅ Dictionary: Loaded 2 entries"));
}

// A null trigger in stored data loads as absent.
TEST_F(DictionaryStoreTest, NullTriggerReadsAsAbsent)
{
    platform.defaults().setData(key,
        R"([{"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","trigger":null,"expansion":"x",)"
        R"("isEnabled":true,"createdAt":0,"modifiedAt":0}])");
    DictionaryService service;
    ASSERT_EQ(service.entries().size(), 1);
    EXPECT_FALSE(service.entries().first().trigger);
}

// A list stored before expansions were cleaned is read as they are kept now;
// an entry with no text left would delete its trigger from every transcript.
TEST_F(DictionaryStoreTest, StoredExpansionsLoseTheirControlCharactersAndOneLeftEmptyIsLeftOut)
{
    // Loading removes control characters, so this expansion becomes "be right back".
    const DictionaryEntry kept = replacement(QStringLiteral("brb"), QStringLiteral("be right\x07 back"));
    // Nothing is left of this expansion once its control characters are removed, so the entry is
    // dropped and its id logged.
    const DictionaryEntry empty = replacement(QStringLiteral("meeting"), QStringLiteral("\x1b\x07"));
    platform.defaults().setData(key, DictionaryEntry::listToJson({ kept, empty }));
    DictionaryService service;
    ASSERT_EQ(service.entries().size(), 1);
    EXPECT_EQ(service.entries().first().expansion, QStringLiteral("be right back"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("🟡 Dictionary: Leaving out a stored entry with no text: ") + Json::uuidString(empty.id)));
    // With the empty entry gone, "meeting" stays in the text untouched.
    EXPECT_EQ(
        service.applyReplacements(QStringLiteral("the meeting is at noon")), QStringLiteral("the meeting is at noon"));
}

// One bad element makes the whole list unreadable, and the service starts empty. The bytes under
// storageKey are not overwritten at start and are also copied to unreadableCopyKey. That copy
// still holds the original bytes after a later add.
TEST_F(DictionaryStoreTest, UnreadableStoredListIsKeptAsideBeforeAnySave)
{
    const QByteArray unreadable
        = R"([{"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","expansion":"keep me",)"
          R"("isEnabled":true,"createdAt":0,"modifiedAt":0},{"type":"bogus"}])";
    platform.defaults().setData(key, unreadable);
    DictionaryService service;
    EXPECT_TRUE(service.entries().isEmpty());
    EXPECT_TRUE(log.contains("✅ Dictionary: Initialized with 0 default entries"));
    // Nothing written over it at start, and the bytes are kept for the user.
    EXPECT_EQ(platform.defaults().data(key), unreadable);
    EXPECT_EQ(platform.defaults().data(DictionaryService::unreadableCopyKey), unreadable);

    service.addEntry(word("new"));
    EXPECT_EQ(service.entries().size(), 1);
    EXPECT_EQ(platform.defaults().data(DictionaryService::unreadableCopyKey), unreadable);
}

// While writes fail, the unreadable original stays under storageKey and no success is logged. Once
// writes work again, saveEntries succeeds, leaves the copy under unreadableCopyKey and writes the
// current list under storageKey.
TEST_F(DictionaryStoreTest, UnreadableListIsNotOverwrittenWhileItCannotBeKept)
{
    const QByteArray unreadable = R"([{"id":"nope"}])";
    platform.defaults().setData(key, unreadable);
    platform.defaults().setFailWrites(true);
    DictionaryService service;
    service.addEntry(word("new"));
    EXPECT_EQ(platform.defaults().data(key), unreadable);
    EXPECT_FALSE(log.contains("💾 Dictionary: Saved 1 entries"));

    platform.defaults().setFailWrites(false);
    EXPECT_TRUE(service.saveEntries());
    EXPECT_EQ(platform.defaults().data(DictionaryService::unreadableCopyKey), unreadable);
    EXPECT_EQ(DictionaryEntry::listFromJson(*platform.defaults().data(key)), service.entries());
}

// saveEntries returns false on a failed write. addEntry then reports notSaved and leaves the entry
// out of the list. The failure line counts the entries the service tried to save.
TEST_F(DictionaryStoreTest, FailedSaveIsNotLoggedAsSuccess)
{
    DictionaryService service;
    log.clear();
    platform.defaults().setFailWrites(true);
    EXPECT_FALSE(service.saveEntries());
    // An entry the next start would not have is not shown either.
    EXPECT_EQ(service.addEntry(word("Zembra")).kind(), DictionaryService::AddEntryResult::Kind::notSaved);
    EXPECT_TRUE(service.entries().isEmpty());
    EXPECT_FALSE(log.contains("💾 Dictionary: Saved 1 entries"));
    EXPECT_TRUE(log.contains("🔴 Dictionary: Failed to save 1 entries"));
}

// An add and a delete each emit entriesChanged once, two signals in all.
TEST_F(DictionaryStoreTest, EveryAssignmentIsAnnounced)
{
    DictionaryService service;
    QSignalSpy changes(&service, &DictionaryService::entriesChanged);
    service.addEntry(word("a"));
    service.deleteEntry(service.entries().first());
    EXPECT_EQ(changes.count(), 2);
}

// With a JsonFileUserDefaults on a temporary file, the list is stored as a JSON string holding the
// array text, not as a nested array. A second instance on the same path rereads what actually
// reached the file.
TEST_F(DictionaryStoreTest, StoredInARealDefaultsFileAsJsonText)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/defaults.json");
    // TestPlatform puts its own previous defaults back at the end of the test.
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(path));
    DictionaryService service;
    service.addEntry(word("Zembra"));

    auto reread = std::make_shared<JsonFileUserDefaults>(path);
    const QJsonValue stored = reread->value(key);
    ASSERT_TRUE(stored.isString());
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    ASSERT_TRUE(document.isArray());
    EXPECT_EQ(document.array().first().toObject().value("expansion").toString(), QStringLiteral("Zembra"));
}
