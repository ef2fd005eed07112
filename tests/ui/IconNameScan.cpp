/*
 * Finds icon names in C++ source text by scanning, without parsing. A small lexer for quoted and
 * raw literals lets every walker skip string and character literals, so brackets, commas and
 * comment markers inside them are ignored. Comments are stripped first; iconParameters records
 * each function or stored lambda with a typed parameter named icon or iconName, and iconNames
 * takes literals from those argument positions in calls, from the bodies of icon-named functions
 * and from icon variables. iconNamesUnder reads every file's parameters before reading any file's
 * calls, so a helper declared in one file counts in all.
 */
#include "ui/IconNameScan.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace IconNameScan {

namespace {

// Index just past the literal that starts at `start` (a '"' or '\'').
qsizetype endOfLiteral(const QString &text, qsizetype start)
{
    // Works for both quote kinds; a backslash skips the next character, so in "a\"b" the escaped
    // quote does not end the literal and the result is 6.
    const QChar quote = text.at(start);
    qsizetype i = start + 1;
    while (i < text.size() && text.at(i) != quote) {
        if (text.at(i) == QLatin1Char('\\'))
            ++i;
        ++i;
    }
    // qMin keeps an unterminated literal ending at the text's end.
    return qMin(i + 1, text.size());
}

bool isRawStringStart(const QString &text, qsizetype i)
{
    // R must come right before the quote and must not end a longer identifier, so a name such as
    // myR followed by a string is not a raw string.
    return text.at(i) == QLatin1Char('"') && i > 0 && text.at(i - 1) == QLatin1Char('R')
        && (i < 2 || !(text.at(i - 2).isLetterOrNumber() || text.at(i - 2) == QLatin1Char('_')));
}

qsizetype endOfRawString(const QString &text, qsizetype start)
{
    // The delimiter is whatever lies between the quote and '(': for R"x(a)x" the closing sought is
    // )x". With no '(' or no closing, the rest of the text is consumed.
    const qsizetype open = text.indexOf(QLatin1Char('('), start);
    if (open < 0)
        return text.size();
    const QString closing = QLatin1Char(')') + text.mid(start + 1, open - start - 1) + QLatin1Char('"');
    const qsizetype end = text.indexOf(closing, open);
    return end < 0 ? text.size() : end + closing.size();
}

// Index of the bracket closing the one at `open`, or -1.
qsizetype matchingClose(const QString &text, qsizetype open)
{
    // One depth counts all three bracket kinds without matching their shapes; for "f(a[1])" with
    // open at 1, depth goes 1, 2, 1, 0 and the last ')' is returned.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Minus one because the loop's ++i then lands on the first character after the
            // literal.
            i = (isRawStringStart(text, i) ? endOfRawString(text, i) : endOfLiteral(text, i)) - 1;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

// The top-level comma-separated pieces between the bracket at `open` and its partner.
QStringList arguments(const QString &text, qsizetype open)
{
    const qsizetype close = matchingClose(text, open);
    if (close < 0)
        return {};
    QStringList result;
    int depth = 0;
    qsizetype pieceStart = open + 1;
    for (qsizetype i = open + 1; i < close; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            i = (isRawStringStart(text, i) ? endOfRawString(text, i) : endOfLiteral(text, i)) - 1;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            // Splitting only at depth 0 keeps nested calls whole: "(a, g(b, c))" gives "a" and
            // "g(b, c)".
            result.append(text.mid(pieceStart, i - pieceStart).trimmed());
            pieceStart = i + 1;
        }
    }
    const QString last = text.mid(pieceStart, close - pieceStart).trimmed();
    // Empty parentheses give an empty list, but "(a,)" gives "a" and an empty piece, keeping
    // argument positions.
    if (!last.isEmpty() || !result.isEmpty())
        result.append(last);
    return result;
}

// The contents of the ordinary string literals in `text` (QStringLiteral("…"), u"…", "…").
QStringList literals(const QString &text)
{
    QStringList result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Character literals are skipped whole, so '"' is not taken for the start of a string.
        if (c == QLatin1Char('\'')) {
            i = endOfLiteral(text, i) - 1;
        } else if (c == QLatin1Char('"')) {
            if (isRawStringStart(text, i)) {
                i = endOfRawString(text, i) - 1;
                continue;
            }
            const qsizetype end = endOfLiteral(text, i);
            // Drops both quotes; escapes stay as written. Raw string contents are never returned.
            result.append(text.mid(i + 1, end - i - 2));
            i = end - 1;
        }
    }
    return result;
}

bool looksLikeSymbolName(const QString &text)
{
    // Lower-case dot-separated words: "mic.fill" and "wifi.slash" pass, "Mic.fill", "a..b" and the
    // empty string do not.
    static const QRegularExpression shape(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    return shape.match(text).hasMatch();
}

const QRegularExpression &iconParameterDeclaration()
{
    // A parameter with a type: "const QString &icon", "QString iconName = {}".
    static const QRegularExpression pattern(
        QStringLiteral("^(?:const\\s+)?[\\w:<>]+(?:\\s+|\\s*[&*]+\\s*)(icon|iconName)\\s*(?:=.*)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

void addIconParameters(const QString &name, const QStringList &parameters, QList<IconParameter> &result)
{
    for (int index = 0; index < parameters.size(); ++index) {
        if (iconParameterDeclaration().match(parameters.at(index)).hasMatch()) {
            const IconParameter parameter { name, index };
            // Duplicates are dropped, so a function declared in both a header and a source is
            // recorded once.
            if (!result.contains(parameter))
                result.append(parameter);
        }
    }
}

} // namespace

QString withoutComments(const QString &source)
{
    QString result;
    result.reserve(source.size());
    // Literals are copied whole, so a "//" inside a string is not taken for a comment.
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        const QChar next = i + 1 < source.size() ? source.at(i + 1) : QChar();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = isRawStringStart(source, i) ? endOfRawString(source, i) : endOfLiteral(source, i);
            result += source.mid(i, end - i);
            i = end - 1;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            while (i < source.size() && source.at(i) != QLatin1Char('\n'))
                ++i;
            // The scan stops on the newline and the loop's ++i then skips it, so it is put back
            // here.
            result += QLatin1Char('\n');
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            // An unterminated block comment removes the rest of the source.
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? source.size() : end + 2;
            // Keep the line breaks, so nothing joins across a removed comment.
            result += QString(source.mid(i, stop - i).count(QLatin1Char('\n')), QLatin1Char('\n'));
            result += QLatin1Char(' ');
            i = stop - 1;
        } else {
            result += c;
        }
    }
    return result;
}

QList<IconParameter> iconParameters(const QString &source)
{
    const QString text = withoutComments(source);
    QList<IconParameter> result;
    // Functions and constructors: "show(const QString &message, const QString &icon, …)".
    static const QRegularExpression function(QStringLiteral("\\b(\\w+)\\s*\\("));
    // Every name followed by '(' is tried, calls and keywords included; only pieces matching the
    // typed parameter pattern are recorded. capturedEnd() - 1 is the '('.
    for (auto it = function.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        addIconParameters(match.captured(1), arguments(text, match.capturedEnd() - 1), result);
    }
    // Lambdas kept in a variable: "const auto addButton = [&](const QString &text, const QString &icon, …)".
    static const QRegularExpression lambda(QStringLiteral("\\b(\\w+)\\s*=\\s*\\[[^\\]]*\\]\\s*\\("));
    // The name before "= [captures](" is recorded as the callable, and its parameter list is read
    // like a function's.
    for (auto it = lambda.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        addIconParameters(match.captured(1), arguments(text, match.capturedEnd() - 1), result);
    }
    return result;
}

QSet<QString> iconNames(const QString &source, const QList<IconParameter> &parameters)
{
    const QString text = withoutComments(source);
    QSet<QString> result;
    // Symbol shape is required only where the source expression may hold other strings.
    const auto take = [&result](const QString &expression, bool onlySymbolShaped) {
        for (const QString &literal : literals(expression)) {
            if (!literal.isEmpty() && (!onlySymbolShaped || looksLikeSymbolName(literal)))
                result.insert(literal);
        }
    };

    // The Icons API itself takes the name first, after the painter for paint().
    QList<IconParameter> all = parameters;
    all += { { QStringLiteral("Icons::has"), 0 }, { QStringLiteral("Icons::pixmap"), 0 },
        { QStringLiteral("Icons::paint"), 1 } };

    static const QRegularExpression call(QStringLiteral("((?:\\w+::)*)(\\w+)\\s*\\("));
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString qualified = match.captured(1) + match.captured(2);
        QStringList args;
        bool argumentsRead = false;
        for (const IconParameter &parameter : all) {
            // A qualified entry matches by suffix of the call's qualified name, so "Icons::pixmap"
            // also matches "ui::Icons::pixmap"; an unqualified entry matches the bare name
            // whatever precedes it, so "show" matches toast.show(.
            const bool matches = parameter.function.contains(QStringLiteral("::"))
                ? qualified.endsWith(parameter.function)
                : match.captured(2) == parameter.function;
            if (!matches)
                continue;
            if (!argumentsRead) {
                // The arguments are split once per call, and only when some entry names that call.
                args = arguments(text, match.capturedEnd() - 1);
                argumentsRead = true;
            }
            // A call with fewer arguments than the recorded position adds nothing.
            if (parameter.index < args.size())
                take(args.at(parameter.index), false);
        }
    }

    // What a function named `icon` or `…Icon` returns: "QString NetworkError::icon() const { … }".
    static const QRegularExpression iconFunction(QStringLiteral(
        "\\b(?:icon|\\w+Icon)\\s*\\(([^()]*)\\)\\s*(?:const\\s*)?(?:noexcept\\s*)?(?:override\\s*)?(?:final\\s*)?\\{"));
    for (auto it = iconFunction.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The pattern ends on the body's '{'; all literals up to its matching '}' are taken, and
        // the parameter list may hold no nested parentheses.
        const qsizetype open = match.capturedEnd() - 1;
        const qsizetype close = matchingClose(text, open);
        if (close > open)
            take(text.mid(open, close - open), false);
    }

    // A name kept in a variable first: "const QString icon = …;".
    static const QRegularExpression iconVariable(QStringLiteral("\\b\\w*[iI]con(?:Name)?\\s*=(?!=)\\s*([^;]*);"));
    for (auto it = iconVariable.globalMatch(text); it.hasNext();)
        take(it.next().captured(1), true);

    return result;
}

QSet<QString> iconNamesUnder(const QString &folder, QStringList *scannedFiles)
{
    QStringList files;
    QDirIterator it(
        folder, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // Sorting fixes the order of files and so of the collected parameters.
    files.sort();

    QStringList sources;
    QList<IconParameter> parameters;
    for (const QString &path : std::as_const(files)) {
        QFile file(path);
        // An unreadable file is skipped here but still appears in scannedFiles.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        sources.append(QString::fromUtf8(file.readAll()));
        for (const IconParameter &parameter : iconParameters(sources.last())) {
            if (!parameters.contains(parameter))
                parameters.append(parameter);
        }
    }
    QSet<QString> result;
    // The second pass uses the parameters gathered from all files.
    for (const QString &source : std::as_const(sources))
        result.unite(iconNames(source, parameters));
    if (scannedFiles)
        *scannedFiles = files;
    return result;
}

} // namespace IconNameScan
