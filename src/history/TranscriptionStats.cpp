/*
 * Derives the statistics strip's figures from the running totals. Each rate needs a positive
 * duration. A saving shows as whole minutes below an hour and as tenths of an hour from an hour
 * on.
 */
#include "history/TranscriptionStats.h"

#include "platform/NumberText.h"

std::optional<double> TranscriptionStats::wordsPerMinute() const
{
    if (totalDuration <= 0.0)
        return std::nullopt;
    return static_cast<double>(totalWords) / (totalDuration / 60.0);
}

std::optional<double> TranscriptionStats::timeSavedMinutes() const
{
    if (totalDuration <= 0.0)
        return std::nullopt;
    // 1,050 words in 600 seconds: 1050 / 35 gives 30 typing minutes, minus 10 speaking minutes,
    // leaves 20 saved. The result goes negative when speaking was slower than typing.
    return static_cast<double>(totalWords) / typingWordsPerMinute - totalDuration / 60.0;
}

std::optional<QString> TranscriptionStats::timeSavedValue() const
{
    const std::optional<double> minutes = timeSavedMinutes();
    if (!minutes || *minutes <= 0.0)
        return std::nullopt;
    if (*minutes < 60.0)
        return NumberText::fixed(*minutes, 0);
    return NumberText::fixed(*minutes / 60.0, 1);
}

QString TranscriptionStats::timeSavedUnit() const
{
    const std::optional<double> minutes = timeSavedMinutes();
    return minutes && *minutes >= 60.0 ? QStringLiteral("hrs") : QStringLiteral("min");
}

QString TranscriptionStats::wordsPerMinuteText() const
{
    const std::optional<double> rate = wordsPerMinute();
    return rate ? NumberText::fixed(*rate, 0) : QStringLiteral("--");
}

QString TranscriptionStats::timeSavedText() const
{
    return timeSavedValue().value_or(QStringLiteral("0"));
}

QString TranscriptionStats::timeSavedLabel() const
{
    return timeSavedUnit() + QStringLiteral(" saved");
}
