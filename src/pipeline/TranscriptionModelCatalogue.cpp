/*
 * Holds one fixed table of facts for the six transcription models and answers every per-model
 * question by a linear search of it. The provider functions are two-way choices on the enum. The
 * stored model choice is read and written through UserDefaults under selectedModelKey, as the
 * model's raw API name. Prices are kept both as numbers and with a decimal count, so the formatted
 * text shows each model's intended precision.
 */
#include "pipeline/TranscriptionModelCatalogue.h"

#include "pipeline/WorkerAPI.h"
#include "platform/UserDefaults.h"
#include "core/EndpointSettings.h"

#include <array>

namespace {

// One row of the catalogue; its text fields are static literals, converted to QString on each
// lookup.
struct ModelFacts
{
    TranscriptionModelOption option;
    const char *raw;
    TranscriptionProvider provider;
    const char *displayName;
    const char *description;
    double pricePerMinute;
    int minuteDecimals;
    double pricePerHour;
    int accuracy;
    int speed;
    const char *speedFactor;
    bool multilingual;
    const char *badge; // nullptr: none
};

// Declaration order, which is also the order of allCases().
constexpr std::array<ModelFacts, 6> models { {
    { TranscriptionModelOption::openAI_whisper1, "whisper-1", TranscriptionProvider::openAI, "Whisper-1",
        "Original Whisper model", 0.006, 3, 0.36, 4, 2, "~2x", true, nullptr },
    { TranscriptionModelOption::openAI_gpt4oTranscribe, "gpt-4o-transcribe", TranscriptionProvider::openAI,
        "GPT-4o Transcribe", "Most accurate, captures nuances", 0.006, 3, 0.36, 5, 2, "~2x", true, "Most Accurate" },
    { TranscriptionModelOption::openAI_gpt4oMiniTranscribe, "gpt-4o-mini-transcribe", TranscriptionProvider::openAI,
        "GPT-4o Mini Transcribe", "Fast and cost-effective", 0.003, 3, 0.18, 4, 3, "~3x", true, nullptr },
    { TranscriptionModelOption::groq_whisperLargeV3, "whisper-large-v3", TranscriptionProvider::groq,
        "Whisper Large v3", "High-quality, multilingual", 0.00185, 3, 0.111, 5, 4, "217x", true, nullptr },
    { TranscriptionModelOption::groq_whisperLargeV3Turbo, "whisper-large-v3-turbo", TranscriptionProvider::groq,
        "Whisper v3 Turbo", "Fastest, best value", 0.000667, 4, 0.04002, 4, 5, "228x", true, "Recommended" },
    { TranscriptionModelOption::groq_distilWhisper, "distil-whisper-large-v3-en", TranscriptionProvider::groq,
        "Distil-Whisper (English)", "English only, very fast", 0.000333, 4, 0.01998, 3, 5, "250x", false, nullptr },
} };

// Linear search over the six rows. An option value that matches no row, such as one cast from an
// out-of-range integer, reads as models[4]: the whisper-large-v3-turbo row, which is also the
// stored default.
const ModelFacts &facts(TranscriptionModelOption option)
{
    for (const ModelFacts &entry : models) {
        if (entry.option == option)
            return entry;
    }
    return models[4];
}

} // namespace

namespace TranscriptionProviders {

QList<TranscriptionProvider> allCases()
{
    return { TranscriptionProvider::openAI, TranscriptionProvider::groq };
}

std::optional<TranscriptionProvider> fromRawValue(const QString &raw)
{
    // Goes through rawValue, so only the exact strings it returns match; "OpenAI" or "groq "
    // yields nullopt.
    for (TranscriptionProvider provider : allCases()) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString rawValue(TranscriptionProvider provider)
{
    // Any value other than openAI maps to the Groq strings; displayName and icon make the same
    // two-way choice.
    return provider == TranscriptionProvider::openAI ? QStringLiteral("openai") : QStringLiteral("groq");
}

QString displayName(TranscriptionProvider provider)
{
    return provider == TranscriptionProvider::openAI ? QStringLiteral("OpenAI") : QStringLiteral("Groq");
}

QString icon(TranscriptionProvider provider)
{
    return provider == TranscriptionProvider::openAI ? QStringLiteral("brain.head.profile")
                                                     : QStringLiteral("bolt.fill");
}

QString baseURL(TranscriptionProvider provider)
{
    // OpenAI gets its configured origin plus "/v1"; Groq gets WorkerAPI's direct base URL rather
    // than a provider host.
    if (provider == TranscriptionProvider::openAI)
        return EndpointSettings::openAIAPIOrigin() + QStringLiteral("/v1");
    return WorkerAPI::directBaseURL();
}

QList<TranscriptionModelOption> models(TranscriptionProvider provider)
{
    // Listed in this order per provider, which differs from the table order that
    // TranscriptionModels::allCases() follows.
    if (provider == TranscriptionProvider::openAI)
        return { TranscriptionModelOption::openAI_gpt4oMiniTranscribe, TranscriptionModelOption::openAI_gpt4oTranscribe,
            TranscriptionModelOption::openAI_whisper1 };
    return { TranscriptionModelOption::groq_whisperLargeV3Turbo, TranscriptionModelOption::groq_whisperLargeV3,
        TranscriptionModelOption::groq_distilWhisper };
}

} // namespace TranscriptionProviders

namespace TranscriptionModels {

QList<TranscriptionModelOption> allCases()
{
    QList<TranscriptionModelOption> result;
    // Follows the table, so the result is in enum declaration order.
    for (const ModelFacts &entry : models)
        result.append(entry.option);
    return result;
}

std::optional<TranscriptionModelOption> fromRawValue(const QString &raw)
{
    for (const ModelFacts &entry : models) {
        // Exact, case-sensitive match against the API names; "whisper-large-v3-turbo" gives
        // groq_whisperLargeV3Turbo.
        if (raw == QLatin1String(entry.raw))
            return entry.option;
    }
    return std::nullopt;
}

QString rawValue(TranscriptionModelOption option)
{
    return QString::fromUtf8(facts(option).raw);
}

TranscriptionProvider provider(TranscriptionModelOption option)
{
    return facts(option).provider;
}

QString displayName(TranscriptionModelOption option)
{
    return QString::fromUtf8(facts(option).displayName);
}

QString modelDescription(TranscriptionModelOption option)
{
    return QString::fromUtf8(facts(option).description);
}

double pricePerMinute(TranscriptionModelOption option)
{
    return facts(option).pricePerMinute;
}

QString formattedPricePerMinute(TranscriptionModelOption option)
{
    const ModelFacts &entry = facts(option);
    // 'f' formatting of QString::number does not follow the locale.
    return QStringLiteral("$") + QString::number(entry.pricePerMinute, 'f', entry.minuteDecimals)
        + QStringLiteral("/min");
}

double pricePerHour(TranscriptionModelOption option)
{
    return facts(option).pricePerHour;
}

QString formattedPricePerHour(TranscriptionModelOption option)
{
    // Always two decimals, so small rates round: 0.04002 shows as "$0.04/hr" and 0.01998 as
    // "$0.02/hr".
    return QStringLiteral("$") + QString::number(facts(option).pricePerHour, 'f', 2) + QStringLiteral("/hr");
}

int accuracyRating(TranscriptionModelOption option)
{
    return facts(option).accuracy;
}

int speedRating(TranscriptionModelOption option)
{
    return facts(option).speed;
}

QString speedFactor(TranscriptionModelOption option)
{
    return QString::fromUtf8(facts(option).speedFactor);
}

bool isMultilingual(TranscriptionModelOption option)
{
    return facts(option).multilingual;
}

std::optional<QString> badge(TranscriptionModelOption option)
{
    const char *text = facts(option).badge;
    // A null pointer in the row means no badge; two rows carry one.
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

QString badgeColor(TranscriptionModelOption option)
{
    const auto text = badge(option);
    // Compares the optional with a string. nullopt equals neither string, so models without a
    // badge get "gray".
    if (text == QStringLiteral("Recommended"))
        return QStringLiteral("blue");
    if (text == QStringLiteral("Most Accurate"))
        return QStringLiteral("purple");
    return QStringLiteral("gray");
}

TranscriptionModelOption selectedTranscriptionModel(const UserDefaults &defaults)
{
    // Both steps must succeed. A stored "Whisper-1", in the wrong case, fails fromRawValue and
    // yields the turbo model.
    if (const auto stored = defaults.string(QString::fromLatin1(selectedModelKey))) {
        if (const auto option = fromRawValue(*stored))
            return *option;
    }
    return TranscriptionModelOption::groq_whisperLargeV3Turbo;
}

void setSelectedTranscriptionModel(UserDefaults &defaults, TranscriptionModelOption option)
{
    // Stores the raw API name, which is the form selectedTranscriptionModel parses back.
    defaults.setString(QString::fromLatin1(selectedModelKey), rawValue(option));
}

} // namespace TranscriptionModels
