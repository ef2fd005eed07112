#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// The speech-to-text providers and models the program knows, and the one
// stored choice ("selectedTranscriptionModel"). No page writes the choice:
// the relay with "whisper-large-v3-turbo" is used unless the key was set from
// outside the program to one of the six raw values.

enum class TranscriptionProvider { openAI, groq };

enum class TranscriptionModelOption {
    openAI_whisper1,
    openAI_gpt4oTranscribe,
    openAI_gpt4oMiniTranscribe,
    groq_whisperLargeV3,
    groq_whisperLargeV3Turbo,
    groq_distilWhisper,
};

namespace TranscriptionProviders {

QList<TranscriptionProvider> allCases();
// Exact, case-sensitive: "openai" and "groq" only.
std::optional<TranscriptionProvider> fromRawValue(const QString &raw);
QString rawValue(TranscriptionProvider provider);
inline QString id(TranscriptionProvider provider)
{
    return rawValue(provider);
}
QString displayName(TranscriptionProvider provider);
QString icon(TranscriptionProvider provider);
// The requests build their URLs themselves; this is descriptive only.
QString baseURL(TranscriptionProvider provider);
QList<TranscriptionModelOption> models(TranscriptionProvider provider);

} // namespace TranscriptionProviders

namespace TranscriptionModels {

inline constexpr auto selectedModelKey = "selectedTranscriptionModel";

QList<TranscriptionModelOption> allCases();
std::optional<TranscriptionModelOption> fromRawValue(const QString &raw);
QString rawValue(TranscriptionModelOption option);
inline QString id(TranscriptionModelOption option)
{
    return rawValue(option);
}
inline QString apiModelName(TranscriptionModelOption option)
{
    return rawValue(option);
}
TranscriptionProvider provider(TranscriptionModelOption option);
QString displayName(TranscriptionModelOption option);
QString modelDescription(TranscriptionModelOption option);
double pricePerMinute(TranscriptionModelOption option);
QString formattedPricePerMinute(TranscriptionModelOption option);
double pricePerHour(TranscriptionModelOption option);
QString formattedPricePerHour(TranscriptionModelOption option);
int accuracyRating(TranscriptionModelOption option);
int speedRating(TranscriptionModelOption option);
QString speedFactor(TranscriptionModelOption option);
bool isMultilingual(TranscriptionModelOption option);
std::optional<QString> badge(TranscriptionModelOption option);
QString badgeColor(TranscriptionModelOption option);

// The stored choice; a missing or unknown value reads as the relay's default
// model and is left as it is.
TranscriptionModelOption selectedTranscriptionModel(const UserDefaults &defaults);
void setSelectedTranscriptionModel(UserDefaults &defaults, TranscriptionModelOption option);

} // namespace TranscriptionModels
