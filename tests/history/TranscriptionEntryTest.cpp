/*
 * Checks TranscriptionEntry's word counting, the defaults a new entry gets, and the exact string
 * form of TranscriptionStatus. The counting cases pin down that only a plain space separates
 * words. Punctuation, newlines, tabs and no-break spaces join their neighbours into one word.
 */
#include "history/TranscriptionEntry.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(TranscriptionEntryTest, WordsAreSeparatedOnlyByPlainSpaces)
{
    const std::pair<QString, qint64> cases[] = {
        { QString(), 0 },
        { QStringLiteral("   "), 0 },
        { QStringLiteral("  hello   world  "), 2 },
        { QStringLiteral("well-known, fine."), 2 },
        { QStringLiteral("well-known"), 1 },
        { QStringLiteral("a\nb"), 1 },
        { QStringLiteral("a\tb"), 1 },
        { QStringLiteral("a\u00A0b"), 1 },
        { QStringLiteral("a \u0301b"), 1 }, // a space carrying a combining mark is no space
        { QStringLiteral("日本語 のテキスト"), 2 },
    };
    for (const auto &[text, words] : cases)
        EXPECT_EQ(TranscriptionEntry::countWords(text), words) << text.toStdString();
}

TEST(TranscriptionEntryTest, ConstructionDefaultsAndComputedWordCount)
{
    // The timestamp check below holds only because the test platform's clock gives the same wall
    // time when it is read again after construction.
    TestPlatform platform;
    const TranscriptionEntry first({ .text = QStringLiteral("one two three") });
    const TranscriptionEntry second({ .text = QStringLiteral("x") });
    // Each entry gets its id at construction, so two entries built in a row must differ.
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.timestamp(), platform.clock().wallNow());
    EXPECT_EQ(first.status(), TranscriptionStatus::success);
    EXPECT_EQ(first.wordCount(), 3);
    // Target app, duration, audio file and error message all start empty when they are not given.
    EXPECT_FALSE(first.targetApp() || first.duration() || first.audioFileURL() || first.errorMessage());

    // The word count is taken from the text even for a failed entry, and an empty text gives 0.
    const TranscriptionEntry failed({ .text = QString(), .duration = 42.0, .status = TranscriptionStatus::failed });
    EXPECT_EQ(failed.wordCount(), 0);
}

TEST(TranscriptionEntryTest, StatusRawValuesAreExact)
{
    // Parsing is exact and case-sensitive: "Failed" and the empty string give no status, and
    // rawValue maps back to the lower-case form.
    EXPECT_EQ(transcriptionStatusFromRaw(QStringLiteral("success")), TranscriptionStatus::success);
    EXPECT_EQ(transcriptionStatusFromRaw(QStringLiteral("pending")), TranscriptionStatus::pending);
    EXPECT_EQ(transcriptionStatusFromRaw(QStringLiteral("failed")), TranscriptionStatus::failed);
    EXPECT_FALSE(transcriptionStatusFromRaw(QStringLiteral("Failed")));
    EXPECT_FALSE(transcriptionStatusFromRaw(QString()));
    EXPECT_EQ(rawValue(TranscriptionStatus::failed), QStringLiteral("failed"));
}
