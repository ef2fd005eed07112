/*
 * Checks the fixed table of transcription languages: its size, the auto-detect row with an empty
 * code first and English second, the name order of the rest, that codes are distinct lower-case
 * two-letter codes, and a sample of rows by position.
 */
#include "core/TranscriptionLanguages.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

TEST(TranscriptionLanguagesTest, AutoDetectAndEnglishLeadTheRestByName)
{
    const QList<TranscriptionLanguage> &languages = supportedLanguages();
    ASSERT_EQ(languages.size(), 87);
    EXPECT_EQ(languages[0].code, QString());
    EXPECT_EQ(languages[0].name, QStringLiteral("Auto-detect (recommended)"));
    EXPECT_EQ(languages[1].code, QStringLiteral("en"));
    EXPECT_EQ(languages[1].name, QStringLiteral("English"));

    // Starting at 3 compares row 2 with row 3 onward, so the first two rows are exempt; the strict
    // comparison also fails on a repeated name.
    for (qsizetype row = 3; row < languages.size(); ++row) {
        EXPECT_LT(languages[row - 1].name, languages[row].name) << "row " << row;
    }
}

TEST(TranscriptionLanguagesTest, CodesAreDistinctTwoLetterCodes)
{
    static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
    QSet<QString> codes;
    QSet<QString> names;
    // mid(1) skips the auto-detect row, whose code is empty, leaving 86 of the 87 rows.
    for (const TranscriptionLanguage &language : supportedLanguages().mid(1)) {
        EXPECT_TRUE(twoLetters.match(language.code).hasMatch()) << language.code.toStdString();
        codes.insert(language.code);
        names.insert(language.name);
    }
    EXPECT_EQ(codes.size(), 86);
    EXPECT_EQ(names.size(), 86);
}

TEST(TranscriptionLanguagesTest, RowsPairTheRightCodeAndName)
{
    const struct
    {
        qsizetype row;
        const char *code;
        const char *name;
    } rows[] = {
        { 2, "af", "Afrikaans" },
        { 14, "my", "Burmese" },
        { 22, "tl", "Filipino (Tagalog)" },
        { 30, "ht", "Haitian Creole" },
        { 32, "he", "Hebrew" },
        { 50, "ms", "Malay" },
        { 51, "ml", "Malayalam" },
        { 55, "no", "Norwegian" },
        { 57, "fa", "Persian" },
        { 70, "es", "Spanish" },
        { 85, "cy", "Welsh" },
        { 86, "yo", "Yoruba" },
    };
    const QList<TranscriptionLanguage> &languages = supportedLanguages();
    for (const auto &expected : rows) {
        // Guards the index so a shorter table fails here instead of reading out of range.
        ASSERT_LT(expected.row, languages.size());
        EXPECT_EQ(languages[expected.row].code, QString::fromUtf8(expected.code)) << "row " << expected.row;
        EXPECT_EQ(languages[expected.row].name, QString::fromUtf8(expected.name)) << "row " << expected.row;
    }
}
