/*
 * Checks the transcript post-processor against a table of input and expected-output pairs, each
 * run through postProcess. It then checks the log lines written for each change, the order in
 * which stripTrailingHallucination removes caption phrases and fillers, and that characters splits
 * text into grapheme clusters. The table's groups follow the processing steps: trimming and empty
 * input, doubled words, caption phrases and fillers, capitalisation after sentence ends, and the
 * final period and trailing space.
 */
#include "pipeline/TranscriptPostProcessor.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Both strings are UTF-8 literals, decoded with fromUtf8 in the test so the non-ASCII cases
// compare as Unicode text.
struct Case
{
    const char *input;
    const char *expected;
};

// GoogleTest uses this to print a failing parameter, so a failure shows the quoted input instead
// of raw bytes.
void PrintTo(const Case &value, std::ostream *os)
{
    *os << '"' << value.input << '"';
}

class PostProcessTable : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(PostProcessTable, TidiesTheTranscript)
{
    const Case &c = GetParam();
    EXPECT_EQ(TranscriptPostProcessor::postProcess(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
}

// Stripping a lone caption phrase leaves a single space, while input that is only whitespace
// returns an empty string; normal output instead ends in punctuation followed by a space.
INSTANTIATE_TEST_SUITE_P(Cases, PostProcessTable,
    ::testing::Values(
        // Trimming, and the early return that appends nothing.
        Case { "  hello world  ", "Hello world. " }, Case { "   ", "" }, Case { "\t \t", "" },
        Case { "\nhello\n", "\nhello\n. " },
        // Doubled words: repeated passes, legitimate repetitions too, the first word's case kept.
        Case { "the the the cat sat", "The cat sat. " }, Case { "I had had enough", "I had enough. " },
        Case { "The the end", "The end. " },
        // Caption phrases, repeated search, word boundary, filler after the phrases.
        Case { "Hello. Thank you for watching.", "Hello. " }, Case { "Thank you for watching!", " " },
        Case { "THANK YOU FOR WATCHING.", " " },
        Case { "Great. Thanks for watching. Thank you for watching.", "Great. " },
        Case { "I said nothanks for watching", "I said nothanks for watching. " },
        Case { "So we begin [Music]", "So we begin. " }, Case { "Ende (Music)", "Ende. " },
        Case { "Nice. Um... ♪", "Nice. " },
        Case { "C'est tout. Sous-titrage ST' 501", "C'est tout. Sous-titrage ST' 501. " },
        Case { "C'est tout. Sous-titrage ST'", "C'est tout. " },
        Case { "Fertig. Untertitel im Auftrag des ZDF", "Fertig. " }, Case { "好的 谢谢观看", "好的. " },
        // Fillers: one, only with its leading space, case-sensitive.
        Case { "I went there Um...", "I went there. " }, Case { "Um.", "Um. " },
        Case { "It works. Yeah. Yeah.", "It works. Yeah. " }, Case { "It works yeah.", "It works yeah. " },
        // Sentence starts.
        Case { "is it? yes", "Is it? Yes. " }, Case { "wow! great", "Wow! Great. " },
        Case { "see dr. smith etc. and more", "See dr. smith etc. and more. " },
        Case { "wait... then", "Wait... then. " }, Case { "visit example.com now", "Visit example.Com now. " },
        Case { "meet at 5 p.m. today", "Meet at 5 p.m. today. " }, Case { "use e.g. this", "Use e.g. this. " },
        Case { "\"quoted\" text", "\"quoted\" text. " }, Case { "42 apples", "42 apples. " },
        // Final punctuation.
        Case { "Well,", "Well, " }, Case { "He said “yes”", "He said “yes”. " }, Case { "Done…", "Done… " },
        // Characters are user-perceived characters.
        Case { "ßig", "SSig. " }, Case { "éa. ébc", "Éa. Ébc. " },
        Case { "e\u0301t\u00e9. o\u0301k", "E\u0301t\u00e9. O\u0301k. " },
        Case { "👍🏽 nice", "👍🏽 nice. " }));

TEST(TranscriptPostProcessorTest, LogsEveryChangeItMakes)
{
    LogCapture log;
    // The caption phrase is stripped before doubled words are removed, which is why the before and
    // after lines below no longer contain it.
    TranscriptPostProcessor::postProcess(QStringLiteral("the the cat. sat Thank you for watching."));
    EXPECT_TRUE(
        log.contains(QStringLiteral("📝 Post-process: Stripped caption hallucination: \"thank you for watching\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 Post-process: Removed doubled words")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝   Before: \"the the cat. sat\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝   After:  \"the cat. sat\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 Post-process: Capitalized first letter")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 Post-process: Capitalized after '.'")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 Post-process: Added missing period")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 Post-process: Added trailing space")));

    log.clear();
    // When stripping leaves nothing, the result is one space and the punctuation step is skipped.
    EXPECT_EQ(TranscriptPostProcessor::postProcess(QStringLiteral("Thanks for watching")), QStringLiteral(" "));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Post-process: Empty result, skipping punctuation check")));

    log.clear();
    // Called on its own, stripTrailingHallucination removes the filler and its leading space, and
    // adds no period or trailing space.
    EXPECT_EQ(
        TranscriptPostProcessor::stripTrailingHallucination(QStringLiteral("Fine Mm-hmm.")), QStringLiteral("Fine"));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 Post-process: Stripped trailing filler: \"Mm-hmm.\"")));
}

TEST(TranscriptPostProcessorTest, CaptionPhraseIsRemovedBeforeTheFiller)
{
    // The filler is at the end only once the phrase is gone.
    EXPECT_EQ(TranscriptPostProcessor::stripTrailingHallucination(QStringLiteral("Done Okay. Thanks for watching!")),
        QStringLiteral("Done"));
    // A filler before the phrase that is not at the end afterwards stays.
    EXPECT_EQ(TranscriptPostProcessor::stripTrailingHallucination(QStringLiteral("Okay. Done thanks for watching")),
        QStringLiteral("Okay. Done"));
}

TEST(TranscriptPostProcessorTest, CountsGraphemeClusters)
{
    // An e with a combining accent, a thumbs-up with a skin-tone modifier, and an a make three
    // clusters out of seven UTF-16 units.
    EXPECT_EQ(TranscriptPostProcessor::characters(QStringLiteral("e\u0301👍🏽a")).size(), 3);
    EXPECT_TRUE(TranscriptPostProcessor::characters(QString()).isEmpty());
}
