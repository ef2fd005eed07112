/*
 * Exercises DictionaryService's export to JSON text and its import in replace and append modes.
 * Each test gets a fresh TestPlatform, a LogCapture and a service, so the service reads and writes
 * the test's defaults store and its log lines can be matched word for word. The json helper makes
 * the same text an export produces, which is then fed to import. Tests check the list in memory,
 * the bytes under storageKey, the defaults write count and the log together.
 */
#include "dictionary/DictionaryService.h"
#include "dictionary/EntryBuilders.h"
#include "platform/JsonCoding.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using ImportMode = DictionaryService::ImportMode;

// Encodes entries with listToJson, the encoding whose text the export is expected to match.
QString json(const QList<DictionaryEntry> &entries)
{
    return QString::fromUtf8(DictionaryEntry::listToJson(entries));
}

// Members are built in declaration order, so the platform and the log capture exist before the
// service's constructor runs and reads the defaults.
class DictionaryImportExportTest : public ::testing::Test
{
protected:
    TestPlatform platform;
    LogCapture log;
    DictionaryService service;
};

} // namespace

// An empty service exports "[]", and an export is one line with no line breaks. Replacing from
// that text after clearing the list brings back an equal list, including the disabled flag and the
// "all" language. The stored bytes decode to the same list.
TEST_F(DictionaryImportExportTest, ExportThenReplaceRestoresTheSameList)
{
    EXPECT_EQ(service.exportToJSON(), QStringLiteral("[]"));
    DictionaryEntry gpt = replacement("gpt", "GPT");
    gpt.language = QStringLiteral("all");
    gpt.isEnabled = false;
    service.addEntry(word("Zembra"));
    service.addEntry(gpt);
    const QList<DictionaryEntry> before = service.entries();
    const std::optional<QString> exported = service.exportToJSON();
    ASSERT_TRUE(exported);
    EXPECT_FALSE(exported->contains(QLatin1Char('\n')));

    // The list is cleared first, so the second replace must rebuild everything from the text
    // alone.
    service.importFromJSON(QStringLiteral("[]"), ImportMode::replace);
    service.importFromJSON(*exported, ImportMode::replace);
    EXPECT_EQ(service.entries(), before);
    EXPECT_TRUE(log.contains("✅ Dictionary: Replaced with 2 entries"));
    EXPECT_EQ(DictionaryEntry::listFromJson(*platform.defaults().data(DictionaryService::storageKey)), before);
}

// A non-array, text that is not JSON and an entry missing its expansion all throw
// DictionaryServiceError with code 1 and the same description. Neither the list nor the stored
// data changes, and no write happens.
TEST_F(DictionaryImportExportTest, InvalidTextChangesNothing)
{
    service.addEntry(word("keep"));
    const QList<DictionaryEntry> before = service.entries();
    const int writes = platform.defaults().writeCount();
    const QString missingExpansion
        = R"([{"id":"0B4C1AD2-53A5-4D28-A3C5-8D9F1E2B3C4D","type":"customWord","isEnabled":true,"createdAt":0,"modifiedAt":0}])";
    for (const QString &text : { QStringLiteral(R"({"a":1})"), QStringLiteral("not json"), missingExpansion }) {
        try {
            service.importFromJSON(text, ImportMode::replace);
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const DictionaryServiceError &error) {
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Invalid JSON format"));
            EXPECT_EQ(DictionaryServiceError::domain(), QStringLiteral("DictionaryService"));
            EXPECT_EQ(error.code(), 1);
        }
    }
    EXPECT_EQ(service.entries(), before);
    EXPECT_EQ(platform.defaults().writeCount(), writes);
}

// Append compares each incoming replacement's normalized trigger only with the list as it stood
// before the import, so both "brb" rows go in. Custom words are not compared at all. An id already
// in the list is skipped. Six rows with two taken triggers and one known id give three skipped and
// three appended, six in all.
TEST_F(DictionaryImportExportTest, AppendSkipsTakenTriggersAndKnownIds)
{
    service.addEntry(replacement("gpt", "GPT"));
    service.addEntry(replacement(QStringLiteral("cafe\u0301"), QStringLiteral("Café")));
    service.addEntry(word("Zoom"));
    const DictionaryEntry knownWord = service.entries().last();
    log.clear();

    const QList<DictionaryEntry> file {
        replacement(" GPT\t", "ChatGPT"), // trigger already taken, in another case and with blanks
        replacement(QStringLiteral("Caf\u00E9"), QStringLiteral("coffee")), // taken, spelt with a composed letter
        replacement("brb", "be right back"),
        replacement("brb", "bye"), // same trigger twice in the file, neither present before: both taken
        word("zoom"),              // custom words are not compared
        knownWord,                 // an id already in the list
    };
    service.importFromJSON(json(file), ImportMode::append);

    ASSERT_EQ(service.entries().size(), 6);
    EXPECT_EQ(service.entries()[3], file[2]);
    EXPECT_EQ(service.entries()[4], file[3]);
    EXPECT_EQ(service.entries()[5], file[4]); // taken as it is: no device stamped
    EXPECT_TRUE(log.contains("🔵 Dictionary: Skipping duplicate trigger ' GPT\t'"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 Dictionary: Skipping duplicate trigger 'Caf\u00E9'")));
    EXPECT_TRUE(log.contains("🔵 Dictionary: Skipping entry with existing id " + Json::uuidString(knownWord.id)));
    EXPECT_TRUE(log.contains("✅ Dictionary: Appended 3 entries (skipped 3 duplicates)"));

    // Importing the same file again adds nothing: every id is known by now.
    service.importFromJSON(json(file), ImportMode::append);
    EXPECT_EQ(service.entries().size(), 6);
}

// Replace keeps the first copy of each id and logs each later one. Of six rows, firstAgain twice
// and secondAgain once are repeats, which gives three skip lines and three entries. Appending into
// an emptied list keeps the same three.
TEST_F(DictionaryImportExportTest, ReplaceKeepsTheFirstOfEveryRepeatedIdAsMergeDoes)
{
    service.addEntry(word("before"));
    const DictionaryEntry first = word("first");
    DictionaryEntry firstAgain = replacement("ft", "first again"); // the same id, another kind and text
    firstAgain.id = first.id;
    const DictionaryEntry second = replacement("brb", "be right back");
    DictionaryEntry secondAgain = second;
    secondAgain.expansion = QStringLiteral("bye");
    const DictionaryEntry third = word("third");
    const QString file = json({ first, second, firstAgain, third, secondAgain, firstAgain });
    log.clear();

    service.importFromJSON(file, ImportMode::replace);
    EXPECT_EQ(service.entries(), (QList<DictionaryEntry> { first, second, third }));
    EXPECT_EQ(
        DictionaryEntry::listFromJson(*platform.defaults().data(DictionaryService::storageKey)), service.entries());
    EXPECT_EQ(log.lines().filter(QStringLiteral("🔵 Dictionary: Skipping entry with existing id ")).size(), 3);
    EXPECT_TRUE(log.contains("🔵 Dictionary: Skipping entry with existing id " + Json::uuidString(first.id)));
    EXPECT_TRUE(log.contains("🔵 Dictionary: Skipping entry with existing id " + Json::uuidString(second.id)));
    EXPECT_TRUE(log.contains("✅ Dictionary: Replaced with 3 entries"));

    // Merge keeps the same copies of the same file.
    service.importFromJSON(QStringLiteral("[]"), ImportMode::replace);
    service.importFromJSON(file, ImportMode::append);
    EXPECT_EQ(service.entries(), (QList<DictionaryEntry> { first, second, third }));
}

// Appending an empty array still writes once and logs zero counts. Replacing with one empties the
// list.
TEST_F(DictionaryImportExportTest, EmptyArrays)
{
    service.addEntry(word("a"));
    const int writes = platform.defaults().writeCount();
    service.importFromJSON(QStringLiteral("[]"), ImportMode::append);
    EXPECT_EQ(service.entries().size(), 1);
    EXPECT_EQ(platform.defaults().writeCount(), writes + 1);
    EXPECT_TRUE(log.contains("✅ Dictionary: Appended 0 entries (skipped 0 duplicates)"));

    service.importFromJSON(QStringLiteral("[]"), ImportMode::replace);
    EXPECT_TRUE(service.entries().isEmpty());
}
