#include "core/ControlCharacters.h"

#include <gtest/gtest.h>

TEST(ControlCharactersTest, C0AndC1ControlsGoAndEverythingElseStays)
{
    const struct
    {
        const char *name;
        QString text;
        QString expected;
    } cases[] = {
        // The end of bracketed paste, then a line that would run in a terminal.
        { "escape sequence", QStringLiteral("hello\x1b[201~\nrm -rf ~"), QStringLiteral("hello[201~\nrm -rf ~") },
        { "line feed and tab kept", QStringLiteral("one\ttwo\nthree"), QStringLiteral("one\ttwo\nthree") },
        { "carriage return, bell, backspace and NUL", QString::fromUtf16(u"a\r\nb\u0007c\u0008d\u0000e", 10),
            QStringLiteral("a\nbcde") },
        { "unit separator, the last C0", QStringLiteral("x\x1fy"), QStringLiteral("xy") },
        { "C1: next line, CSI, application program command", QString::fromUtf16(u"a\u0085b\u009b201~c\u009fd\u0080e"),
            QStringLiteral("ab201~cde") },
        { "DEL and no-break space are not C0 or C1", QString::fromUtf16(u"a\u007fb\u00a0c"),
            QString::fromUtf16(u"a\u007fb\u00a0c") },
        { "letters, accents and emoji", QString::fromUtf16(u"Café naïve \U0001F600 日本"),
            QString::fromUtf16(u"Café naïve \U0001F600 日本") },
        { "only controls", QStringLiteral("\x1b\x07\r"), QString() },
        { "empty", QString(), QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlCharacters::removed(c.text), c.expected);
    }
}
