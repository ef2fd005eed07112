#include "core/ControlCharacters.h"

#include <gtest/gtest.h>

TEST(ControlCharactersTest, C0C1AndDelGoCarriageReturnsBreakLinesAndEverythingElseStays)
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
        { "CR LF is one line feed; bell, backspace and NUL go", QString::fromUtf16(u"a\r\nb\u0007c\u0008d\u0000e", 10),
            QStringLiteral("a\nbcde") },
        // A line break written the old Mac way, or one a service ends its lines with.
        { "a lone carriage return is a line feed", QStringLiteral("line one\rline two\r"),
            QStringLiteral("line one\nline two\n") },
        { "CR CR LF is two line breaks", QStringLiteral("a\r\r\nb"), QStringLiteral("a\n\nb") },
        { "unit separator, the last C0", QStringLiteral("x\x1fy"), QStringLiteral("xy") },
        { "C1: next line, CSI, application program command", QString::fromUtf16(u"a\u0085b\u009b201~c\u009fd\u0080e"),
            QStringLiteral("ab201~cde") },
        // DEL erases the character before it in a terminal's line editor.
        { "DEL goes, no-break space stays", QString::fromUtf16(u"a\u007fb\u00a0c\u007f"),
            QString::fromUtf16(u"ab\u00a0c") },
        { "letters, accents and emoji", QString::fromUtf16(u"Café naïve \U0001F600 日本"),
            QString::fromUtf16(u"Café naïve \U0001F600 日本") },
        { "only controls", QString::fromUtf16(u"\u001b\u0007\u007f\u0085"), QString() },
        { "empty", QString(), QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlCharacters::removed(c.text), c.expected);
    }
}
