/*
 * Builds the speech-to-text prompt from the style passage and the dictionary's written forms, and
 * measures text in UTF-8 bytes and user-perceived characters. writtenForms gathers, dedupes and
 * sorts the enabled entries' expansions. build joins them with ", " and a closing full stop, then
 * picks style plus dictionary, dictionary alone, or a truncated dictionary by the byte budget.
 * prefixWithinBytes cuts only at grapheme boundaries, so no character is ever split.
 * characterCount reuses the same forms for the page's size figure.
 */
#include "dictionary/WhisperPromptBuilder.h"

#include "dictionary/WhisperStylePrompts.h"
#include "platform/SystemLog.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace WhisperPromptBuilder {
namespace {

const QString separator = QStringLiteral(", ");

qsizetype utf8SizeOf(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Example: "A" adds 1, "é" (U+00E9) adds 2, "€" (U+20AC) adds 3, and an emoji stored as
        // two surrogates adds 2 + 2 = 4.
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isSurrogate(unit))
            bytes += 2; // a pair makes one four-byte sequence
        else
            bytes += 3;
    }
    return bytes;
}

// Written forms of the selected entries: custom words first, then replacement
// expansions; canonically equal duplicates dropped; ordered by Unicode scalar
// values of the composed text (so upper-case letters sort before lower-case).
QStringList writtenForms(
    const QList<DictionaryEntry> &entries, const std::function<bool(const DictionaryEntry &)> &take)
{
    QStringList words;
    // Custom words are gathered before replacements, so when two forms are canonically equal the
    // custom word's spelling is the one that survives.
    for (const DictionaryEntryType kind : { DictionaryEntryType::customWord, DictionaryEntryType::replacement }) {
        for (const DictionaryEntry &entry : entries) {
            if (entry.type == kind && entry.isEnabled && take(entry))
                words.append(entry.expansion);
        }
    }

    struct Keyed
    {
        QList<uint> scalars;
        QString text;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(words.size());
    QSet<QString> seen;
    for (const QString &word : std::as_const(words)) {
        // Precomposed "é" and "e" plus a combining acute compose alike and count as one word; the
        // first one met keeps its own spelling.
        const QString composed = word.normalized(QString::NormalizationForm_C);
        if (seen.contains(composed))
            continue;
        seen.insert(composed);
        keyed.push_back({ composed.toUcs4(), word });
    }
    // QList comparison is lexicographic, so "Qt" sorts before "Qtile" and "Zed" before "apple".
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.scalars < b.scalars; });

    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(keyed.size()));
    for (const Keyed &word : keyed)
        sorted.append(word.text);
    return sorted;
}

// The longest prefix of whole user-perceived characters within `limit` bytes.
QString prefixWithinBytes(const QString &text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype bytes = 0;
    // start always sits on the end of the last cluster that fit; if the first cluster alone
    // exceeds the limit, the result is empty.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const qsizetype clusterBytes = utf8SizeOf(QStringView(text).mid(start, end - start));
        if (bytes + clusterBytes > limit)
            break;
        bytes += clusterBytes;
        start = end;
    }
    return text.left(start);
}

} // namespace

qsizetype utf8Size(const QString &text)
{
    return utf8SizeOf(text);
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString build(const QList<DictionaryEntry> &entries, const QString &languageCode)
{
    const QString style = WhisperStylePrompts::prompt(languageCode);
    const QStringList words = writtenForms(
        entries, [&languageCode](const DictionaryEntry &entry) { return entry.matchesLanguage(languageCode); });

    QString prompt;
    if (words.isEmpty()) {
        SystemLog::write(QStringLiteral("🔵 [Dictionary] No dictionary words - using style prompt only"));
        prompt = style;
    } else {
        const QString dictionary = words.join(separator) + QLatin1Char('.');
        const qsizetype dictionaryBytes = utf8Size(dictionary);
        if (dictionaryBytes > maxPromptBytes) {
            // One byte is held back for the closing full stop. Cutting at the last separator drops
            // the word after it, which may have been cut short; if no separator was kept, the
            // single leading word stays, cut at a character boundary.
            QString kept = prefixWithinBytes(dictionary, maxPromptBytes - 1);
            const qsizetype lastSeparator = kept.lastIndexOf(separator);
            if (lastSeparator >= 0)
                kept.truncate(lastSeparator);
            prompt = kept + QLatin1Char('.');
            SystemLog::write(QStringLiteral("🔴 [Dictionary] Dictionary exceeds %1 bytes (%2) - truncated to fit limit")
                                 .arg(maxPromptBytes)
                                 .arg(dictionaryBytes));
            SystemLog::write(
                QStringLiteral("⚠️ [Dictionary] Consider reducing dictionary size to ensure all words fit"));
        } else if (utf8Size(style) + 1 + dictionaryBytes > maxPromptBytes) {
            // This fits, since the first branch already ruled out a dictionary over the budget.
            prompt = dictionary;
            SystemLog::write(
                QStringLiteral("⚠️ [Dictionary] Dictionary only (%1 words, %2 bytes) - no room for style prompt")
                    .arg(words.size())
                    .arg(dictionaryBytes));
        } else {
            prompt = style + QLatin1Char(' ') + dictionary;
            SystemLog::write(QStringLiteral("🟢 [Dictionary] Combined full style + %1 dictionary words (%2 bytes)")
                                 .arg(words.size())
                                 .arg(utf8Size(prompt)));
        }
    }

    SystemLog::write(
        QStringLiteral("🟣 [Dictionary] FINAL WHISPER PROMPT (%1 bytes): ").arg(utf8Size(prompt)) + prompt);
    return prompt;
}

int characterCount(const QList<DictionaryEntry> &entries)
{
    // Takes every enabled entry, whatever its language, unlike build.
    const QStringList words = writtenForms(entries, [](const DictionaryEntry &) { return true; });
    QString text = WhisperStylePrompts::english();
    if (!words.isEmpty())
        text += QLatin1Char(' ') + words.join(separator);
    // Counted in graphemes, not the bytes build budgets by, so this figure is not compared against
    // maxPromptBytes.
    return static_cast<int>(graphemeCount(text));
}

} // namespace WhisperPromptBuilder
