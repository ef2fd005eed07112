/*
 * Checks how WhisperPromptBuilder turns dictionary entries and a language code into a Whisper
 * prompt: the language's style passage, then the distinct words sorted, ending in a period, all
 * within 800 UTF-8 bytes. Entries are filtered by language and by being enabled, and a replacement
 * contributes its expansion. When everything does not fit, the style passage is dropped first and
 * then the word list is cut. The character count and DictionaryService go through the same
 * builder.
 */
#include "dictionary/DictionaryService.h"
#include "dictionary/EntryBuilders.h"
#include "dictionary/WhisperPromptBuilder.h"
#include "dictionary/WhisperStylePrompts.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// The prompt limit is counted in UTF-8 bytes, not QChars, so an accented letter such as é counts
// 2.
qsizetype bytes(const QString &text)
{
    return text.toUtf8().size();
}

// Every test gets a fresh platform and log capture, so the log holds only the lines of that test's
// own calls.
class WhisperPromptTest : public ::testing::Test
{
protected:
    QString prompt(const QList<DictionaryEntry> &entries, const QString &language)
    {
        return WhisperPromptBuilder::build(entries, language);
    }

    TestPlatform platform;
    LogCapture log;
};

} // namespace

TEST_F(WhisperPromptTest, StylePassageThenSortedDistinctWords)
{
    const QString de = QStringLiteral("de");
    // The duplicate "Zoom" appears once, and "Zoom" sorts before "apple" because capitals come
    // first. The byte count is 216 for the German passage plus " Zoom, apple." at 13, which makes
    // 229.
    const QString result = prompt({ word("Zoom", de), word("apple", de), word("Zoom", de) }, de);
    EXPECT_EQ(result, WhisperStylePrompts::prompt("de") + QStringLiteral(" Zoom, apple."));
    EXPECT_EQ(bytes(result), 229);
    EXPECT_TRUE(log.contains(QStringLiteral("🟢 [Dictionary] Combined full style + 2 dictionary words (229 bytes)")));
    EXPECT_TRUE(log.contains(QStringLiteral("🟣 [Dictionary] FINAL WHISPER PROMPT (229 bytes): ") + result));
}

TEST_F(WhisperPromptTest, AutomaticDetectionHasNoStylePassage)
{
    // With no language there is no passage, yet the list still starts with a blank.
    EXPECT_EQ(prompt({ word("Kubernetes") }, QString()), QStringLiteral(" Kubernetes."));
    EXPECT_EQ(prompt({}, QString()), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 [Dictionary] No dictionary words - using style prompt only")));
    EXPECT_EQ(prompt({}, QStringLiteral("en")), WhisperStylePrompts::english());
    EXPECT_EQ(bytes(WhisperStylePrompts::english()), 206);
    // A code with a region part has no passage, and entries without language mean plain "en".
    EXPECT_EQ(prompt({ word("Zembra") }, QStringLiteral("en-US")), QString());
}

TEST_F(WhisperPromptTest, LanguageFilterDisabledEntriesAndReplacementExpansions)
{
    const QList<DictionaryEntry> entries {
        word("Französisch", QStringLiteral("fr")),
        word("Überall", QStringLiteral("all")),
        word("Englisch"),
        word("Aus", QStringLiteral("de"), false),
        word("Deutsch", QStringLiteral("de")),
        replacement("gpt", "GPT"),
    };
    const QString style = WhisperStylePrompts::prompt("de");
    // For "de", only "de" and "all" entries are kept: "fr", the entries with no language and the
    // disabled "Aus" all drop out. "Deutsch" sorts before "Überall" because Ü comes after the
    // ASCII letters.
    EXPECT_EQ(prompt(entries, QStringLiteral("de")), style + QStringLiteral(" Deutsch, Überall."));
    // The replacement (no language: English) contributes its expansion, never its trigger.
    EXPECT_EQ(prompt(entries, QString()), QStringLiteral(" Englisch, GPT, Überall."));
    // Custom words come first, but the final list is sorted anyway.
    EXPECT_EQ(prompt({ replacement("zz", "Alpha"), word("beta") }, QString()), QStringLiteral(" Alpha, beta."));
}

TEST_F(WhisperPromptTest, StylePassageFitsExactlyAtTheLimit)
{
    const QString english = WhisperStylePrompts::english();
    // 206 bytes of passage, the blank, 592 letters and the period make exactly 800.
    const QString fits(592, QLatin1Char('k'));
    const QString result = prompt({ word(fits) }, QStringLiteral("en"));
    EXPECT_EQ(result, english + QLatin1Char(' ') + fits + QLatin1Char('.'));
    EXPECT_EQ(bytes(result), 800);

    const QString tooLong(593, QLatin1Char('k'));
    // One letter more makes 801, so the passage goes. The words alone are 593 plus the period, 594
    // bytes, with no leading blank.
    EXPECT_EQ(prompt({ word(tooLong) }, QStringLiteral("en")), tooLong + QLatin1Char('.'));
    EXPECT_TRUE(log.contains(
        QStringLiteral("⚠️ [Dictionary] Dictionary only (1 words, 594 bytes) - no room for style prompt")));
}

TEST_F(WhisperPromptTest, DictionaryOfExactlyEightHundredBytesIsSentAloneAndWhole)
{
    // With its leading blank this prompt would be 801 bytes. The result has no blank, so its 800
    // bytes are sent uncut.
    const QString word799(799, QLatin1Char('a'));
    const QString result = prompt({ word(word799) }, QString());
    EXPECT_EQ(result, word799 + QLatin1Char('.'));
    EXPECT_EQ(bytes(result), 800);
}

TEST_F(WhisperPromptTest, TruncationDropsTheWordThatEndedTheKeptPrefix)
{
    // 100 words of 7 bytes: word k ends at byte 9k - 2, so the 799-byte prefix
    // ends exactly after word 89, complete, and it goes anyway.
    QList<DictionaryEntry> entries;
    QStringList words;
    // Each word is 7 bytes followed by ", ", so the list takes 100×7 + 99×2 + 1 = 899 bytes, the
    // figure in the log, and the English passage is dropped.
    for (int i = 1; i <= 100; ++i) {
        words.append(QStringLiteral("w%1").arg(i, 6, 10, QLatin1Char('0')));
        entries.append(word(words.last()));
    }
    const QString result = prompt(entries, QStringLiteral("en"));
    EXPECT_EQ(result, words.mid(0, 88).join(QStringLiteral(", ")) + QLatin1Char('.'));
    EXPECT_LE(bytes(result), 800);
    EXPECT_TRUE(
        log.contains(QStringLiteral("🔴 [Dictionary] Dictionary exceeds 800 bytes (899) - truncated to fit limit")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ [Dictionary] Consider reducing dictionary size to ensure all words fit")));
}

TEST_F(WhisperPromptTest, SingleHugeWordIsCutAtWholeCharacters)
{
    // 400 × 2 bytes plus the period is 801 bytes, so one é goes, leaving 798 + 1 = 799 bytes.
    const QString accented = QString(400, QChar(0x00E9)); // 800 bytes
    const QString result = prompt({ word(accented) }, QString());
    EXPECT_EQ(result, QString(399, QChar(0x00E9)) + QLatin1Char('.'));
    EXPECT_EQ(bytes(result), 799);

    // A cluster of a letter and a combining mark is never split.
    QString clusters;
    // 266 clusters take 798 bytes and the period makes 799. A 267th cluster would reach 802 bytes,
    // so the string is cut at 532 QChars.
    for (int i = 0; i < 300; ++i)
        clusters += QStringLiteral("e\u0301"); // 3 bytes each, 900 in all
    const QString cut = prompt({ word(clusters) }, QString());
    EXPECT_EQ(cut, clusters.left(2 * 266) + QLatin1Char('.'));
}

TEST_F(WhisperPromptTest, PromptCharacterCountUsesEnglishAndEveryEnabledEntry)
{
    EXPECT_EQ(WhisperPromptBuilder::characterCount({}), 206);
    // The count ignores language, so "ja" counts, but it skips the disabled entry. "GPT" and
    // "Zoom" each count once, with a blank before the list and ", " between them; the second
    // "Zoom" and the period add nothing.
    EXPECT_EQ(WhisperPromptBuilder::characterCount({ word("Zoom", QStringLiteral("ja")), word("off", {}, false),
                  replacement("gpt", "GPT"), word("Zoom") }),
        206 + 1 + 4 + 2 + 3);
    // A letter with its combining mark counts as one character.
    EXPECT_EQ(WhisperPromptBuilder::characterCount({ word(QStringLiteral("e\u0301")) }), 206 + 1 + 1);
}

TEST_F(WhisperPromptTest, ServiceBuildsFromItsEntries)
{
    DictionaryService service;
    // The service builds from the entries it was last given.
    service.setEntries({ word("Zembra") });
    EXPECT_EQ(service.buildWhisperPrompt(QString()), QStringLiteral(" Zembra."));
    EXPECT_EQ(service.promptCharacterCount(), 206 + 1 + 6);
}
