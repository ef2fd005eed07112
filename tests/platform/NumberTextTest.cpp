/*
 * Checks that NumberText writes numbers the same way under a German default locale, where a comma
 * is the usual decimal separator. Whole doubles keep ".0", shortest round-trip digits are used
 * (0.1 + 0.2 gives 0.30000000000000004), and very small or large values take an exponent. fixed
 * rounds to the given digits, so 1799.96 gives 1800.0.
 */
#include "platform/NumberText.h"

#include "support/TestEnvironment.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(NumberTextTest, DescribesNumbersTheSameWayInEveryLocale)
{
    std::string missing;
    // Skipped when the German C locale cannot be set on this machine.
    if (!useGermanCLocale(missing))
        GTEST_SKIP() << missing;
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const struct
    {
        double value;
        const char *text;
    } doubles[] = {
        { 1.0, "1.0" },
        { 48000.0, "48000.0" },
        { 0.5, "0.5" },
        { -2.25, "-2.25" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 0.0, "0.0" },
        { 1e-5, "1e-05" },
        { 1e16, "1e+16" },
        { 123.456, "123.456" },
    };
    for (const auto &row : doubles)
        EXPECT_EQ(NumberText::describe(row.value), QString::fromLatin1(row.text)) << row.text;

    // A float is written from its own shortest digits, so 0.6f gives 0.6 rather than the longer
    // digits of the same value held as a double.
    EXPECT_EQ(NumberText::describe(0.6f), QStringLiteral("0.6"));
    EXPECT_EQ(NumberText::describe(1.0f), QStringLiteral("1.0"));
    EXPECT_EQ(NumberText::fixed(400.0, 1), QStringLiteral("400.0"));
    EXPECT_EQ(NumberText::fixed(1799.96, 1), QStringLiteral("1800.0"));
    EXPECT_EQ(NumberText::fixed(0.44, 1), QStringLiteral("0.4"));

    // Both the C locale and Qt's default locale are put back so later tests run as before.
    setlocale(LC_ALL, "C");
    QLocale::setDefault(previous);
}
