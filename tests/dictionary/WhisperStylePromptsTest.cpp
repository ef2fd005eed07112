/*
 * Checks the style passages by language code: six are compared byte for byte with quoted text and
 * sizes, and the code list must start with "en" and be sorted and distinct after it. Every
 * supported language code must have a passage of bounded size. Lookup must be exact, returning
 * empty for anything not listed, and every passage must be one trimmed line in its language's own
 * punctuation.
 */
#include "dictionary/WhisperStylePrompts.h"

#include "core/TranscriptionLanguages.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(WhisperStylePromptsTest, QuotedPassagesAreByteForByte)
{
    // Adjacent literals join at compile time, so the breaks between them, even inside a word pair,
    // are not part of the passage. The comparison is on UTF-8 bytes, so each literal must hold
    // exactly those bytes.
    const std::pair<const char *, const char *> quoted[] = {
        { "en",
            "Hey, so I wanted to talk about this. You know what I mean? It's really important! I think we should focus "
            "on the main points. Like, when you consider all the options, it becomes clear. Does that make sense?" },
        { "de",
            "Also, ich wollte darüber reden. Weißt du, was ich meine? Das ist wirklich wichtig! Ich glaube, wir "
            "sollten "
            "uns auf die Hauptpunkte konzentrieren. Also, wenn du alle Optionen bedenkst, wird es klar. Ergibt das "
            "Sinn?" },
        { "fr",
            "Bon, je voulais parler de ça. Tu vois ce que je veux dire ? C'est vraiment important ! Je pense qu'on "
            "devrait se concentrer sur les points principaux. Genre, quand tu considères toutes les options, ça "
            "devient "
            "clair. Ça a du sens ?" },
        { "es",
            "Oye, quería hablar de esto. ¿Sabes a lo que me refiero? ¡Es muy importante! Creo que deberíamos "
            "centrarnos "
            "en los puntos principales. O sea, cuando consideras todas las opciones, queda claro. ¿Tiene sentido?" },
        { "ja",
            "ねえ、これについて話したかったんだ。わかるでしょ？本当に大事なことだよ！主なポイントに集中したほうがいいと"
            "思"
            "う。つまり、全部の選択肢を考えると、はっきりするんだ。意味わかる？" },
        { "zh",
            "嘿，我想聊一下这个事情。你懂我意思吗？这真的很重要！我觉得我们应该专注在主要的几点上。就是说，当你考虑了所"
            "有选"
            "项之后，就清楚了。这样说得通吗？" },
    };
    // These sizes are in UTF-8 bytes: every character of the Japanese and Chinese passages takes
    // three bytes, so their character counts are far lower.
    const std::pair<const char *, int> sizes[]
        = { { "en", 206 }, { "de", 216 }, { "fr", 234 }, { "es", 212 }, { "ja", 261 }, { "zh", 213 } };
    for (const auto &[code, passage] : quoted)
        EXPECT_EQ(WhisperStylePrompts::prompt(QString::fromLatin1(code)).toUtf8(), QByteArray(passage)) << code;
    for (const auto &[code, size] : sizes)
        EXPECT_EQ(WhisperStylePrompts::prompt(QString::fromLatin1(code)).toUtf8().size(), size) << code;
    EXPECT_EQ(WhisperStylePrompts::english(), WhisperStylePrompts::prompt(QStringLiteral("en")));
}

TEST(WhisperStylePromptsTest, EveryOfferedLanguageHasAPassageWithinRange)
{
    const QStringList codes = WhisperStylePrompts::codes();
    // Only the codes after "en" need to be in order. A set as large as the list means no code is
    // listed twice.
    EXPECT_EQ(codes.size(), 86);
    EXPECT_EQ(codes.first(), QStringLiteral("en"));
    EXPECT_TRUE(std::is_sorted(codes.begin() + 1, codes.end()));
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size());

    for (const TranscriptionLanguage &language : supportedLanguages()) {
        // An empty code has no passage, since lookup of an empty string returns empty.
        if (language.code.isEmpty())
            continue;
        const QString passage = WhisperStylePrompts::prompt(language.code);
        const qsizetype bytes = passage.toUtf8().size();
        // Even the largest passage, at 662 bytes, stays below the builder's 800-byte prompt limit.
        EXPECT_GE(bytes, 181) << language.code.toStdString();
        EXPECT_LE(bytes, 662) << language.code.toStdString();
        EXPECT_TRUE(codes.contains(language.code)) << language.code.toStdString();
    }
}

TEST(WhisperStylePromptsTest, LookupIsExactWithoutFallback)
{
    // Lookup does no case folding, no stripping of a region part and no fallback to English: each
    // of these gives an empty passage.
    EXPECT_EQ(WhisperStylePrompts::prompt(QString()), QString());
    EXPECT_EQ(WhisperStylePrompts::prompt(QStringLiteral("EN")), QString());
    EXPECT_EQ(WhisperStylePrompts::prompt(QStringLiteral("en-US")), QString());
    EXPECT_EQ(WhisperStylePrompts::prompt(QStringLiteral("xx")), QString());
}

TEST(WhisperStylePromptsTest, PassagesUseTheirLanguagesPunctuation)
{
    // Full-width marks in Chinese and Japanese, a blank before ? and ! in French,
    // inverted opening marks in Spanish.
    EXPECT_TRUE(WhisperStylePrompts::prompt("ja").endsWith(QChar(0xFF1F)));
    EXPECT_TRUE(WhisperStylePrompts::prompt("zh").contains(QChar(0xFF01)));
    EXPECT_TRUE(WhisperStylePrompts::prompt("fr").contains(QStringLiteral(" !")));
    EXPECT_TRUE(WhisperStylePrompts::prompt("es").contains(QChar(0x00BF)));
    // This holds for every listed code, not only the six quoted above.
    for (const QString &code : WhisperStylePrompts::codes()) {
        const QString passage = WhisperStylePrompts::prompt(code);
        EXPECT_FALSE(passage.contains(QLatin1Char('\n'))) << code.toStdString();
        EXPECT_EQ(passage, passage.trimmed()) << code.toStdString();
    }
}
