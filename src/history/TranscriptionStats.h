#pragma once

#include <QString>

#include <optional>

// Running totals of every successful dictation, kept apart from the history rows
// so that they survive pruning and deletion, and what the Home page derives
// from them against typing at 35 words per minute.
struct TranscriptionStats
{
    qint64 totalWords = 0;
    double totalDuration = 0.0; // seconds
    qint64 transcriptionCount = 0;

    static TranscriptionStats empty() { return {}; }

    // Absent without recorded seconds.
    std::optional<double> wordsPerMinute() const;
    // Typing minutes minus speaking minutes; absent without recorded seconds.
    std::optional<double> timeSavedMinutes() const;
    // "%.0f" minutes below an hour, "%.1f" hours from an hour on; absent unless
    // something was saved.
    std::optional<QString> timeSavedValue() const;
    // "hrs" from an hour saved on, "min" otherwise.
    QString timeSavedUnit() const;

    // The statistics strip's texts: the rate or "--", the saving or "0", and the
    // unit followed by " saved".
    QString wordsPerMinuteText() const;
    QString timeSavedText() const;
    QString timeSavedLabel() const;

    static constexpr double typingWordsPerMinute = 35.0;
};
