#include "dictionary/TranscriptReplacements.h"

#include "dictionary/WhisperPromptBuilder.h"
#include "platform/SystemLog.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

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

void applyRule(const Rule &rule, QString &text)
{
    const QRegularExpression &pattern = patternFor(rule.trigger);
    if (!pattern.isValid())
        return;

    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches.append(it.next());

    const QString &expansion = rule.entry->expansion;
    // Last to first, so each change leaves the earlier matches' positions valid.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QRegularExpressionMatch &match = *it;
        QString replacement = expansion;
        if (match.hasCaptured(1)) {
            const QString suffix = match.captured(1);
            replacement += suffix;
            SystemLog::write(QStringLiteral("📝 Dictionary: Replaced '") + match.captured(0) + QStringLiteral("' with '")
                + replacement + QStringLiteral("' (suffix: ") + suffix + QLatin1Char(')'));
        } else {
            SystemLog::write(QStringLiteral("📝 Dictionary: Replaced '") + rule.trigger + QStringLiteral("' with '")
                + expansion + QLatin1Char('\''));
        }
        // Literal insertion: no group references or escapes are expanded.
        text.replace(match.capturedStart(0), match.capturedLength(0), replacement);
    }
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
    for (const Rule &rule : rules)
        applyRule(rule, text);
    return text;
}

} // namespace TranscriptReplacements
