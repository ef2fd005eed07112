#include "dictionary/TranscriptReplacements.h"

#include "dictionary/WhisperPromptBuilder.h"
#include "platform/SystemLog.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace TranscriptReplacements {
namespace {

// A word boundary where a word character is a letter, a mark, a decimal digit or
// connector punctuation. PCRE's own \b leaves marks out, which would split words
// written with combining accents.
const QString wordBoundary = QStringLiteral("(?:(?<=[\\p{L}\\p{M}\\p{Nd}\\p{Pc}])(?![\\p{L}\\p{M}\\p{Nd}\\p{Pc}])"
                                            "|(?<![\\p{L}\\p{M}\\p{Nd}\\p{Pc}])(?=[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]))");

struct Rule
{
    QString trigger;
    const DictionaryEntry *entry;
    qsizetype length;
};

// Compiling an expression costs far more than matching it against a short
// transcript, and the dictionary rarely changes between dictations, so compiled
// expressions are kept per trigger (per thread: an expression object is not
// meant to be shared across threads while it compiles).
const QRegularExpression &patternFor(const QString &trigger)
{
    constexpr qsizetype maximumKept = 4096;
    thread_local QHash<QString, QRegularExpression> compiled;
    if (const auto found = compiled.constFind(trigger); found != compiled.cend())
        return *found;
    if (compiled.size() >= maximumKept)
        compiled.clear();
    QRegularExpression pattern(
        wordBoundary + QRegularExpression::escape(trigger) + QStringLiteral("('s|s|es)?") + wordBoundary,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    pattern.optimize();
    return *compiled.insert(trigger, pattern);
}

// One match of a rule's trigger, as positions in the text it was found in.
struct Match
{
    qsizetype start;
    qsizetype length;
    qsizetype suffixStart; // -1: no ending was spoken
    qsizetype suffixLength;
};

// Rewrites `text` with every match of the rule, unless that would make it grow
// past maximumLength: then it is left as it is and false is returned.
bool applyRule(const Rule &rule, QString &text)
{
    const QRegularExpression &pattern = patternFor(rule.trigger);
    if (!pattern.isValid())
        return true;

    const QString &expansion = rule.entry->expansion;
    std::vector<Match> matches;
    qsizetype length = text.size();
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool suffixed = match.hasCaptured(1);
        matches.push_back({ match.capturedStart(0), match.capturedLength(0), suffixed ? match.capturedStart(1) : -1,
            suffixed ? match.capturedLength(1) : 0 });
        length += expansion.size() + matches.back().suffixLength - matches.back().length;
    }
    if (matches.empty())
        return true;
    if (length > maximumLength && length > text.size())
        return false;

    // One line per replacement, the last match first.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        if (it->suffixStart >= 0) {
            const QString suffix = text.mid(it->suffixStart, it->suffixLength);
            SystemLog::write(QStringLiteral("📝 Dictionary: Replaced '") + text.mid(it->start, it->length)
                + QStringLiteral("' with '") + expansion + suffix + QStringLiteral("' (suffix: ") + suffix
                + QLatin1Char(')'));
        } else {
            SystemLog::write(QStringLiteral("📝 Dictionary: Replaced '") + rule.trigger + QStringLiteral("' with '")
                + expansion + QLatin1Char('\''));
        }
    }
    // Built in one pass: replacing each match in place would move the rest
    // of the text once per match. The expansion goes in literally, no group
    // references or escapes expanded.
    QString rewritten;
    rewritten.reserve(length);
    qsizetype from = 0;
    for (const Match &match : matches) {
        rewritten.append(QStringView(text).sliced(from, match.start - from));
        rewritten.append(expansion);
        if (match.suffixStart >= 0)
            rewritten.append(QStringView(text).sliced(match.suffixStart, match.suffixLength));
        from = match.start + match.length;
    }
    rewritten.append(QStringView(text).sliced(from));
    text = std::move(rewritten);
    return true;
}

} // namespace

QString apply(const QList<DictionaryEntry> &entries, const QString &transcript)
{
    std::vector<Rule> rules;
    for (const DictionaryEntry &entry : entries) {
        if (!entry.isEnabled || entry.type != DictionaryEntryType::replacement || !entry.trigger)
            continue;
        // Blanks around a trigger would make it match across word boundaries, and
        // an empty trigger would match at every boundary: both would corrupt text.
        const QString trigger = trimmedOfBlanks(*entry.trigger);
        if (trigger.isEmpty())
            continue;
        rules.push_back({ trigger, &entry, WhisperPromptBuilder::graphemeCount(trigger) });
    }
    std::stable_sort(rules.begin(), rules.end(), [](const Rule &a, const Rule &b) { return a.length > b.length; });

    QString text = transcript;
    // An entry left out changes nothing, so the ones after it go on with the
    // text as it stands: each is still bound by the same length, and one that
    // keeps the text's length or shortens it, or adds within the bound,
    // applies as it would have anyway.
    QStringList leftOut;
    for (const Rule &rule : rules) {
        if (!applyRule(rule, text))
            leftOut.append(QLatin1Char('\'') + rule.trigger + QLatin1Char('\''));
    }
    if (!leftOut.isEmpty()) {
        SystemLog::write(
            QStringLiteral("🟡 Dictionary: Replacements left out, as the text would grow past %1 characters: ")
                .arg(maximumLength)
            + leftOut.join(QStringLiteral(", "))
            + QStringLiteral("; %1 of %2 replacements not applied").arg(leftOut.size()).arg(rules.size()));
    }
    return text;
}

} // namespace TranscriptReplacements
