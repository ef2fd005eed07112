#include "dictionary/TranscriptReplacements.h"

#include "dictionary/EntryBuilders.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

QString apply(const QList<DictionaryEntry> &entries, const QString &text)
{
    return TranscriptReplacements::apply(entries, text);
}

} // namespace

TEST(TranscriptReplacementsTest, WholeWordsInAnyCaseWithSpokenEndings)
{
    TestPlatform platform;
    LogCapture log;
    const QList<DictionaryEntry> gpt { replacement("gpt", "GPT") };
    EXPECT_EQ(apply(gpt, "two gpts, gpt's answer, GPTES and gpt"), "two GPTs, GPT's answer, GPTES and GPT");
    EXPECT_EQ(apply(gpt, "I use gpt daily"), "I use GPT daily");
    EXPECT_EQ(apply(gpt, "Gpt and gPT"), "GPT and GPT");
    EXPECT_TRUE(log.contains("📝 Dictionary: Replaced 'gpts' with 'GPTs' (suffix: s)"));
    EXPECT_TRUE(log.contains("📝 Dictionary: Replaced 'GPTES' with 'GPTES' (suffix: ES)"));
    EXPECT_TRUE(log.contains("📝 Dictionary: Replaced 'gpt' with 'GPT'"));

    const QList<DictionaryEntry> cat { replacement("cat", "Cat") };
    EXPECT_EQ(apply(cat, "category concat cats cat"), "category concat Cats Cat");
}

TEST(TranscriptReplacementsTest, TriggersAreLiteralAndExpansionsInsertedLiterally)
{
    TestPlatform platform;
    EXPECT_EQ(apply({ replacement("c.v", "CV") }, "my csv and my c.v"), "my csv and my CV");
    EXPECT_EQ(apply({ replacement("price", "$1 \\1") }, "the price is right"), "the $1 \\1 is right");
    EXPECT_EQ(apply({ replacement("a+b", "sum") }, "a+b and aab"), "sum and aab");
}

TEST(TranscriptReplacementsTest, LongerTriggersFirstThenListOrder)
{
    TestPlatform platform;
    const QList<DictionaryEntry> entries { replacement("york", "York, PA"), replacement("new york", "New York City") };
    EXPECT_EQ(apply(entries, "I live in new york"), "I live in New York, PA City");

    // Equal lengths keep list order: the first rewrites, the second sees its output.
    const QList<DictionaryEntry> sameLength { replacement("abc", "xyz"), replacement("xyz", "done") };
    EXPECT_EQ(apply(sameLength, "abc"), "done");
    const QList<DictionaryEntry> reversed { replacement("xyz", "done"), replacement("abc", "xyz") };
    EXPECT_EQ(apply(reversed, "abc"), "xyz");
}

TEST(TranscriptReplacementsTest, OnlyEnabledReplacementsApplyWhateverTheirLanguage)
{
    TestPlatform platform;
    DictionaryEntry customWord;
    customWord.trigger = QStringLiteral("gpt");
    customWord.expansion = QStringLiteral("GPT");
    DictionaryEntry japanese = replacement("zoom", "Zoom");
    japanese.language = QStringLiteral("ja");
    EXPECT_EQ(apply({ customWord, replacement("gpt", "GPT", false), japanese }, "gpt on zoom"), "gpt on Zoom");
}

TEST(TranscriptReplacementsTest, BlankAroundOrEmptyTriggersCannotCorruptText)
{
    TestPlatform platform;
    EXPECT_EQ(apply({ replacement("gpt ", "GPT") }, "gpt rocks, gpts too"), "GPT rocks, GPTs too");
    EXPECT_EQ(apply({ replacement("\tgpt", "GPT") }, "a gpt"), "a GPT");
    EXPECT_EQ(apply({ replacement("", "X"), replacement("  ", "Y") }, "nothing changes here"), "nothing changes here");
}

TEST(TranscriptReplacementsTest, WordBoundariesFollowUnicodeLetters)
{
    TestPlatform platform;
    // A trigger ending in punctuation needs a word character right after it.
    EXPECT_EQ(apply({ replacement("approx.", "approximately") }, "approx. ten"), "approx. ten");
    EXPECT_EQ(apply({ replacement("approx.", "approximately") }, "approx.ten"), "approximatelyten");
    // Accented letters and combining marks are word characters.
    EXPECT_EQ(apply({ replacement("cafe", "CAFE") }, "cafe\u0301 cafe"), "cafe\u0301 CAFE");
    EXPECT_EQ(apply({ replacement("über", "Ueber") }, "ÜBER überall"), "Ueber überall");
}
