/*
 * Tests the transcription model catalogue: how the chosen model is read from and written to
 * platform defaults, the per-option table of raw values, providers, display text, prices and
 * language support, and the provider lookups. A choice counts only when the stored value is a
 * string matching an option's raw value exactly; anything else reads as the default option. The
 * option table is checked row by row against allCases() order, so the rows array must list options
 * in that same order.
 */
#include "pipeline/TranscriptionModelCatalogue.h"

#include "support/RelayStandIn.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace TranscriptionModels;

// The stored value is read but never repaired, so an unmatched string or a non-string value stays
// in the defaults after every read.
TEST(TranscriptionModelCatalogueTest, ChoiceReadsAsTheRelayDefaultUnlessARawValueIsStored)
{
    TestPlatform platform;
    // With nothing stored, the choice is groq_whisperLargeV3Turbo, whose provider is groq.
    EXPECT_EQ(selectedTranscriptionModel(platform.defaults()), TranscriptionModelOption::groq_whisperLargeV3Turbo);
    EXPECT_EQ(provider(selectedTranscriptionModel(platform.defaults())), TranscriptionProvider::groq);

    // Matching is case-sensitive: "Whisper-1" and "WHISPER-1" fall back to the default while
    // "whisper-1" selects openAI_whisper1, and an empty string counts as no choice.
    const struct
    {
        QString stored;
        TranscriptionModelOption expected;
    } cases[] = {
        { QStringLiteral("Whisper-1"), TranscriptionModelOption::groq_whisperLargeV3Turbo },
        { QStringLiteral("WHISPER-1"), TranscriptionModelOption::groq_whisperLargeV3Turbo },
        { QString(), TranscriptionModelOption::groq_whisperLargeV3Turbo },
        { QStringLiteral("whisper-1"), TranscriptionModelOption::openAI_whisper1 },
        { QStringLiteral("gpt-4o-mini-transcribe"), TranscriptionModelOption::openAI_gpt4oMiniTranscribe },
        { QStringLiteral("distil-whisper-large-v3-en"), TranscriptionModelOption::groq_distilWhisper },
    };
    for (const auto &c : cases) {
        platform.defaults().setString(QString::fromLatin1(selectedModelKey), c.stored);
        EXPECT_EQ(selectedTranscriptionModel(platform.defaults()), c.expected) << c.stored.toStdString();
        // Reading must not rewrite the stored value, even when that value matched nothing.
        EXPECT_EQ(platform.defaults().string(QString::fromLatin1(selectedModelKey)), c.stored) << "left unchanged";
    }
    // A value of another JSON type is no choice either.
    platform.defaults().setBool(QString::fromLatin1(selectedModelKey), true);
    EXPECT_EQ(selectedTranscriptionModel(platform.defaults()), TranscriptionModelOption::groq_whisperLargeV3Turbo);

    // Writing stores the option's raw value as a string, replacing the bool stored just before.
    setSelectedTranscriptionModel(platform.defaults(), TranscriptionModelOption::openAI_gpt4oTranscribe);
    EXPECT_EQ(platform.defaults().string(QString::fromLatin1(selectedModelKey)), QStringLiteral("gpt-4o-transcribe"));
}

TEST(TranscriptionModelCatalogueTest, OptionsCarryTheirTable)
{
    // One row per option; raw doubles as the expected API model name and as the input for the
    // fromRawValue round trip.
    struct Row
    {
        TranscriptionModelOption option;
        const char *raw;
        TranscriptionProvider provider;
        const char *name;
        const char *perMinute;
        const char *perHour;
        const char *badgeColor;
        bool multilingual;
    };
    const Row rows[] = {
        { TranscriptionModelOption::openAI_whisper1, "whisper-1", TranscriptionProvider::openAI, "Whisper-1",
            "$0.006/min", "$0.36/hr", "gray", true },
        { TranscriptionModelOption::openAI_gpt4oTranscribe, "gpt-4o-transcribe", TranscriptionProvider::openAI,
            "GPT-4o Transcribe", "$0.006/min", "$0.36/hr", "purple", true },
        { TranscriptionModelOption::openAI_gpt4oMiniTranscribe, "gpt-4o-mini-transcribe", TranscriptionProvider::openAI,
            "GPT-4o Mini Transcribe", "$0.003/min", "$0.18/hr", "gray", true },
        { TranscriptionModelOption::groq_whisperLargeV3, "whisper-large-v3", TranscriptionProvider::groq,
            "Whisper Large v3", "$0.002/min", "$0.11/hr", "gray", true },
        { TranscriptionModelOption::groq_whisperLargeV3Turbo, "whisper-large-v3-turbo", TranscriptionProvider::groq,
            "Whisper v3 Turbo", "$0.0007/min", "$0.04/hr", "blue", true },
        { TranscriptionModelOption::groq_distilWhisper, "distil-whisper-large-v3-en", TranscriptionProvider::groq,
            "Distil-Whisper (English)", "$0.0003/min", "$0.02/hr", "gray", false },
    };
    // Guards the fixed loop bound, so rows[i] and allCases().at(i) stay in range for all six
    // indexes.
    ASSERT_EQ(allCases().size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        const Row &row = rows[i];
        EXPECT_EQ(allCases().at(i), row.option);
        EXPECT_EQ(rawValue(row.option), QString::fromLatin1(row.raw));
        EXPECT_EQ(apiModelName(row.option), QString::fromLatin1(row.raw));
        EXPECT_EQ(fromRawValue(QString::fromLatin1(row.raw)), row.option);
        EXPECT_EQ(provider(row.option), row.provider);
        EXPECT_EQ(displayName(row.option), QString::fromUtf8(row.name));
        EXPECT_EQ(formattedPricePerMinute(row.option), QString::fromLatin1(row.perMinute)) << row.raw;
        EXPECT_EQ(formattedPricePerHour(row.option), QString::fromLatin1(row.perHour)) << row.raw;
        EXPECT_EQ(badgeColor(row.option), QString::fromLatin1(row.badgeColor));
        EXPECT_EQ(isMultilingual(row.option), row.multilingual);
    }
    // Badge, speed factor and description are spot-checked on single options rather than tabled.
    EXPECT_EQ(badge(TranscriptionModelOption::groq_whisperLargeV3Turbo), QStringLiteral("Recommended"));
    EXPECT_EQ(badge(TranscriptionModelOption::openAI_whisper1), std::nullopt);
    EXPECT_EQ(speedFactor(TranscriptionModelOption::groq_whisperLargeV3), QStringLiteral("217x"));
    EXPECT_EQ(
        modelDescription(TranscriptionModelOption::groq_distilWhisper), QStringLiteral("English only, very fast"));
}

// Provider raw values are case-sensitive: "OpenAI" decodes to nullopt.
TEST(TranscriptionModelCatalogueTest, ProvidersDecodeFromTheirRawValuesOnly)
{
    TestPlatform platform;
    RelayStandIn relay;
    // The groq base URL is expected to follow the relay's direct-route URL once the relay is
    // pointed at these defaults, while the openAI base URL is a fixed address.
    relay.pointDefaultsAt(platform.defaults());

    EXPECT_EQ(TranscriptionProviders::fromRawValue(QStringLiteral("openai")), TranscriptionProvider::openAI);
    EXPECT_EQ(TranscriptionProviders::fromRawValue(QStringLiteral("groq")), TranscriptionProvider::groq);
    EXPECT_EQ(TranscriptionProviders::fromRawValue(QStringLiteral("OpenAI")), std::nullopt);
    EXPECT_EQ(TranscriptionProviders::displayName(TranscriptionProvider::groq), QStringLiteral("Groq"));
    EXPECT_EQ(TranscriptionProviders::icon(TranscriptionProvider::openAI), QStringLiteral("brain.head.profile"));
    EXPECT_EQ(TranscriptionProviders::baseURL(TranscriptionProvider::groq), relay.baseURL(RelayStandIn::Route::direct));
    EXPECT_EQ(
        TranscriptionProviders::baseURL(TranscriptionProvider::openAI), QStringLiteral("https://api.openai.com/v1"));
    // models() has its own order per provider: openAI's list starts with the mini model, not with
    // whisper-1 as allCases() does.
    EXPECT_EQ(TranscriptionProviders::models(TranscriptionProvider::openAI).first(),
        TranscriptionModelOption::openAI_gpt4oMiniTranscribe);
    EXPECT_EQ(TranscriptionProviders::models(TranscriptionProvider::groq).first(),
        TranscriptionModelOption::groq_whisperLargeV3Turbo);
}
