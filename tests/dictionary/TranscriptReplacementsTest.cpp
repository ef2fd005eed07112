#include "dictionary/TranscriptReplacements.h"

#include "dictionary/EntryBuilders.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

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

namespace {

QString chainWord(int index)
{
    return QStringLiteral("w%1").arg(index, 2, 10, QLatin1Char('0'));
}

// Entries that feed each other, as an imported or synced dictionary may:
// each expansion holds the next entry's trigger twice ("w00" → "w01 w01",
// "w01" → "w02 w02", …), with `filler` between the two, so that every entry
// doubles the text the one before it made.
QList<DictionaryEntry> chained(int count, const QString &filler = QStringLiteral(" "))
{
    QList<DictionaryEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(replacement(chainWord(i), chainWord(i + 1) + filler + chainWord(i + 1)));
    return entries;
}

int linesStartingWith(const LogCapture &log, const QString &start)
{
    const QStringList lines = log.lines();
    return static_cast<int>(
        std::count_if(lines.cbegin(), lines.cend(), [&start](const QString &line) { return line.startsWith(start); }));
}

} // namespace

// Each entry doubles the text until the next would take it past the bound:
// that one is left out, and one line says so; the entries after it find
// none of their triggers in the text, which is what the entries before it
// made. Fourteen entries fit: 16,384 words of "w14".
TEST(TranscriptReplacementsTest, EntriesThatFeedEachOtherLeaveOutTheOneThatWouldGrowTheTextPastTheBound)
{
    TestPlatform platform;
    QStringList fourteenth;
    for (int i = 0; i < 16384; ++i)
        fourteenth.append(chainWord(14));
    const QString expected = fourteenth.join(QLatin1Char(' '));
    ASSERT_LE(expected.size(), TranscriptReplacements::maximumLength);
    ASSERT_GT(2 * expected.size(), TranscriptReplacements::maximumLength);

    for (const int count : { 15, 24 }) {
        SCOPED_TRACE(count);
        LogCapture log;
        const QString result = apply(chained(count), QStringLiteral("so w00 said"));
        EXPECT_EQ(result.size(), expected.size() + 8);
        EXPECT_TRUE(result == QStringLiteral("so ") + expected + QStringLiteral(" said")) << "not the text so far";
        EXPECT_EQ(linesStartingWith(log, QStringLiteral("🟡 Dictionary:")), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("🟡 Dictionary: Replacements left out, as the text would grow past "
                                                "100000 characters: 'w14'; 1 of %1 replacements not applied")
                                     .arg(count)));
        // One line per replacement made: 1 + 2 + … + 8192.
        EXPECT_EQ(linesStartingWith(log, QStringLiteral("📝 Dictionary: Replaced")), 16383);
    }
}

// The same with longer expansions, some 3 KB for the whole dictionary: the
// text is what the entries before the one left out make, and that one would
// have taken it past the bound.
TEST(TranscriptReplacementsTest, LongExpansionsThatFeedEachOtherLeaveOutTheOneThatWouldGrowPastTheBound)
{
    TestPlatform platform;
    const QString filler = QStringLiteral(" and then a long sentence of words that none of the entries looks for, "
                                          "said once and then said all over again ");
    const QList<DictionaryEntry> entries = chained(24, filler);
    LogCapture log;
    const QString result = apply(entries, QStringLiteral("w00"));
    EXPECT_LE(result.size(), TranscriptReplacements::maximumLength);
    EXPECT_GT(2 * result.size(), TranscriptReplacements::maximumLength) << "stopped before it had to";

    const QString leftOut
        = QStringLiteral("🟡 Dictionary: Replacements left out, as the text would grow past 100000 characters: 'w");
    ASSERT_EQ(linesStartingWith(log, leftOut), 1);
    const QStringList lines = log.lines();
    const QString line = *std::find_if(
        lines.cbegin(), lines.cend(), [&leftOut](const QString &candidate) { return candidate.startsWith(leftOut); });
    EXPECT_TRUE(line.endsWith(QStringLiteral("'; 1 of 24 replacements not applied"))) << line.toStdString();
    const int applied = line.mid(leftOut.size(), 2).toInt();
    ASSERT_GT(applied, 0);
    EXPECT_TRUE(apply(entries.mid(0, applied), QStringLiteral("w00")) == result)
        << "not the text of the " << applied << " entries before the stop";
}

// Below the bound every replacement applies, however much it adds. An entry
// that would take the text past the bound is left out, alone: every other
// entry, before or after it, keeping the length, shrinking it or growing it
// within the bound, still applies, to a text that crosses the bound and to
// one already past it alike, and one line names what was left out.
TEST(TranscriptReplacementsTest, OnlyAnEntryThatWouldGrowTheTextPastTheBoundIsLeftOut)
{
    TestPlatform platform;
    constexpr qsizetype bound = TranscriptReplacements::maximumLength;
    const QString signature(4999, QLatin1Char('x'));
    const QString twenty = QStringList(20, QStringLiteral("sig")).join(QLatin1Char(' '));
    const QString signed20 = QStringList(20, signature).join(QLatin1Char(' '));
    ASSERT_EQ(signed20.size(), bound - 1);
    const QString past(bound + 10, QLatin1Char('z'));
    const auto leftOut = [](const QString &triggers, int count, int of) {
        return QStringLiteral("🟡 Dictionary: Replacements left out, as the text would grow past 100000 characters: ")
            + triggers + QStringLiteral("; %1 of %2 replacements not applied").arg(count).arg(of);
    };
    struct Case
    {
        const char *name;
        QList<DictionaryEntry> entries;
        QString text;
        QString expected;
        int replaced; // lines of replacements made
        QString line; // the line that names what was left out; none when empty
    };
    const QList<DictionaryEntry> gonnaThenBtw { replacement("gonna", "going to"), replacement("btw", "BTW") };
    const Case cases[] = {
        { "below the bound", { replacement("sig", signature) }, twenty, signed20, 20, {} },
        { "up to the bound", { replacement("sig", signature) }, twenty + QLatin1Char('.'), signed20 + QLatin1Char('.'),
            20, {} },
        { "one past it", { replacement("sig", signature) }, twenty + QStringLiteral(".."),
            twenty + QStringLiteral(".."), 0, leftOut(QStringLiteral("'sig'"), 1, 1) },
        { "past it, keeping the length", { replacement("gpt", "GPT") }, past + QStringLiteral(" gpt gpts"),
            past + QStringLiteral(" GPT GPTs"), 2, {} },
        { "past it, growing", { replacement("gpt", "GPT!") }, past + QStringLiteral(" gpt gpts"),
            past + QStringLiteral(" gpt gpts"), 0, leftOut(QStringLiteral("'gpt'"), 1, 1) },
        { "past it, growing then keeping", gonnaThenBtw, past + QStringLiteral(" gonna say btw"),
            past + QStringLiteral(" gonna say BTW"), 1, leftOut(QStringLiteral("'gonna'"), 1, 2) },
        { "past it, growing then shrinking", { replacement("gonna", "going to"), replacement("and", "&") },
            past + QStringLiteral(" gonna and"), past + QStringLiteral(" gonna &"), 1,
            leftOut(QStringLiteral("'gonna'"), 1, 2) },
        { "crossing it, growing then keeping", { replacement("sig", signature), replacement("btw", "BTW") },
            twenty + QStringLiteral(" btw"), twenty + QStringLiteral(" BTW"), 1,
            leftOut(QStringLiteral("'sig'"), 1, 2) },
        { "crossing it, growing then shrinking", { replacement("sig", signature), replacement("and", "&") },
            twenty + QStringLiteral(" and"), twenty + QStringLiteral(" &"), 1, leftOut(QStringLiteral("'sig'"), 1, 2) },
        { "crossing it, then growing within it",
            { replacement("sig", signature), replacement("btw", "by the way"), replacement("gpt", "GPT!") },
            twenty + QStringLiteral(" btw gpt"), twenty + QStringLiteral(" by the way GPT!"), 2,
            leftOut(QStringLiteral("'sig'"), 1, 3) },
        { "two left out among the rest",
            { replacement("gonna", "going to"), replacement("wanna", "want to"), replacement("btw", "BTW") },
            past + QStringLiteral(" wanna btw gonna"), past + QStringLiteral(" wanna BTW gonna"), 1,
            leftOut(QStringLiteral("'gonna', 'wanna'"), 2, 3) },
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        LogCapture log;
        const QString result = apply(one.entries, one.text);
        EXPECT_TRUE(result == one.expected) << "the text ends in: " << result.right(40).toStdString();
        EXPECT_LE(result.size(), std::max(bound, one.text.size()));
        EXPECT_EQ(linesStartingWith(log, QStringLiteral("📝 Dictionary: Replaced")), one.replaced);
        EXPECT_EQ(linesStartingWith(log, QStringLiteral("🟡 Dictionary:")), one.line.isEmpty() ? 0 : 1);
        if (!one.line.isEmpty()) {
            EXPECT_TRUE(log.contains(one.line))
                << "the log holds: " << log.lines().join(QLatin1Char('\n')).right(300).toStdString();
        }
    }
}
