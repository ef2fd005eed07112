/*
 * Checks the texts TranscriptionStats derives from a word total and spoken seconds. The worked
 * cases imply a typing pace of 35 words per minute, so time saved is words/35 minus the spoken
 * minutes, never shown below zero. It is shown in whole minutes below an hour and in hours with
 * one decimal from an hour up.
 */
#include "history/TranscriptionStats.h"

#include <gtest/gtest.h>

TEST(TranscriptionStatsTest, DerivedTexts)
{
    struct Case
    {
        qint64 words;
        double seconds;
        const char *rate;
        const char *saved;
        const char *label;
    };
    // The rate is words over spoken minutes: 1000 words in 300 s is 200 per minute. Zero seconds
    // gives "--" even when there are words.
    const Case cases[] = {
        { 0, 0, "--", "0", "min saved" }, { 1000, 300, "200", "24", "min saved" }, // 28.57 - 5 = 23.57 minutes
        { 5000, 1200, "250", "2.0", "hrs saved" },                                 // 142.86 - 20 = 122.86 minutes
        { 350, 600, "35", "0", "min saved" },                                      // saved exactly nothing
        { 100, 0, "--", "0", "min saved" },                                        // words without recorded seconds
        { 100, 600, "10", "0", "min saved" }, // slower than typing: no saving shown
    };
    for (const Case &c : cases) {
        const TranscriptionStats stats { c.words, c.seconds, 1 };
        EXPECT_EQ(stats.wordsPerMinuteText(), QString::fromLatin1(c.rate)) << c.words << "/" << c.seconds;
        EXPECT_EQ(stats.timeSavedText(), QString::fromLatin1(c.saved)) << c.words << "/" << c.seconds;
        EXPECT_EQ(stats.timeSavedLabel(), QString::fromLatin1(c.label)) << c.words << "/" << c.seconds;
    }
}

TEST(TranscriptionStatsTest, UnitSwitchesOnUnroundedMinutes)
{
    // 59.6 minutes saved: words / 35 - 1 = 59.6 with one minute spoken.
    const TranscriptionStats almostAnHour { 2121, 60, 1 };
    // 59.6 rounds to "60" but stays in minutes, because the unit is chosen on the unrounded value.
    EXPECT_EQ(almostAnHour.timeSavedValue(), QStringLiteral("60"));
    EXPECT_EQ(almostAnHour.timeSavedUnit(), QStringLiteral("min"));

    const TranscriptionStats anHour { 2135, 60, 1 }; // 61 - 1 = 60
    // Exactly 60 minutes already switches to hours, shown as 60/60 = "1.0".
    EXPECT_EQ(anHour.timeSavedValue(), QStringLiteral("1.0"));
    EXPECT_EQ(anHour.timeSavedUnit(), QStringLiteral("hrs"));

    // An empty stats object has no rate and no saved value, yet it still reports the minute unit.
    EXPECT_FALSE(TranscriptionStats::empty().wordsPerMinute());
    EXPECT_FALSE(TranscriptionStats::empty().timeSavedValue());
    EXPECT_EQ(TranscriptionStats::empty().timeSavedUnit(), QStringLiteral("min"));
}
