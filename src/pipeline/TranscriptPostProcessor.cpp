/*
 * Cleans a speech-to-text transcript before insertion. postProcess trims the text and strips
 * trailing caption phrases and one trailing filler. It then collapses repeated words, capitalises
 * the first letter and each letter after a sentence end, and adds a period when final punctuation
 * is missing. Every non-blank input gets one trailing space. Text is handled as a list of grapheme
 * clusters from characters(), so a letter with a combining mark counts as one element in
 * comparisons and capitalisation.
 */
#include "pipeline/TranscriptPostProcessor.h"

#include "dictionary/DictionaryEntry.h"
#include "platform/SystemLog.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <optional>

namespace {

void log(const QString &line)
{
    SystemLog::write(line);
}

// Lower case, in the order they are tried. "amara.org" is the volunteer
// subtitling community and "Mooji" the teacher whose captions the models
// reproduce over silence.
const QStringList &captionPhrases()
{
    static const QStringList phrases {
        QStringLiteral("thank you for watching"),
        QStringLiteral("thanks for watching"),
        QStringLiteral("thank you for watching, please subscribe"),
        QStringLiteral("thanks for watching, please subscribe"),
        QStringLiteral("subtitles by the amara.org community"),
        QStringLiteral("subtitles on behalf of zdf"),
        QStringLiteral("satsang with mooji"),
        QStringLiteral("untertitel der amara.org-community"),
        QStringLiteral("untertitel im auftrag des zdf"),
        QStringLiteral("untertitelung im auftrag des zdf"),
        QStringLiteral("sous-titrage société radio-canada"),
        QStringLiteral("sous-titrage st'"),
        QStringLiteral("sous-titrage"),
        QStringLiteral("merci d'avoir regardé cette vidéo"),
        QStringLiteral("gracias por ver el video"),
        QStringLiteral("subtítulos realizados por la comunidad de amara.org"),
        QStringLiteral("obrigado por assistir"),
        QStringLiteral("grazie per la visione"),
        QStringLiteral("sampai jumpa"),
        QStringLiteral("sampai jumpa di video selanjutnya"),
        QStringLiteral("terima kasih telah menonton"),
        QStringLiteral("terima kasih sudah menonton"),
        QStringLiteral("спасибо за просмотр"),
        QStringLiteral("подписывайтесь на мой канал"),
        QStringLiteral("ご視聴ありがとうございました"),
        QStringLiteral("見てくれてありがとう"),
        QStringLiteral("チャンネル登録お願いします"),
        QStringLiteral("谢谢观看"),
        QStringLiteral("謝謝觀看"),
        QStringLiteral("谢谢观看 下集再见"),
        QStringLiteral("谢谢大家"),
        QStringLiteral("시청해주셔서 감사합니다"),
        QStringLiteral("구독과 좋아요 부탁드립니다"),
        QStringLiteral("شكرا على المشاهدة"),
        QStringLiteral("شكرا للمشاهدة"),
        QStringLiteral("[music]"),
        QStringLiteral("(music)"),
        QStringLiteral("[applause]"),
        QStringLiteral("[laughter]"),
        QStringLiteral("♪"),
    };
    return phrases;
}

const QStringList &fillers()
{
    // Each filler starts with a space, so it goes only when it follows other text: "Sounds good.
    // Okay." loses " Okay.", while a transcript of just "Okay." is kept.
    static const QStringList list {
        QStringLiteral(" Yeah."),
        QStringLiteral(" Yeah?"),
        QStringLiteral(" Yeah,"),
        QStringLiteral(" Yeah!"),
        QStringLiteral(" Yes."),
        QStringLiteral(" Yep."),
        QStringLiteral(" Yep!"),
        QStringLiteral(" Okay."),
        QStringLiteral(" OK."),
        QStringLiteral(" Right."),
        QStringLiteral(" Right?"),
        QStringLiteral(" Sure."),
        QStringLiteral(" Sure!"),
        QStringLiteral(" So."),
        QStringLiteral(" So,"),
        QStringLiteral(" You know?"),
        QStringLiteral(" You know."),
        QStringLiteral(" Mm-hmm."),
        QStringLiteral(" Mhm."),
        QStringLiteral(" Hmm."),
        QStringLiteral(" Um."),
        QStringLiteral(" Um..."),
        QStringLiteral(" Um,"),
        QStringLiteral(" Uh."),
        QStringLiteral(" Uh..."),
        QStringLiteral(" Uh,"),
    };
    return list;
}

bool isSeparator(const QString &character)
{
    // Compared one grapheme cluster at a time; only closing quotes and brackets are listed, not
    // opening ones.
    static const QSet<QString> separators {
        QStringLiteral(" "),
        QStringLiteral("\t"),
        QStringLiteral("\n"),
        QStringLiteral("\r"),
        QStringLiteral("."),
        QStringLiteral("!"),
        QStringLiteral("?"),
        QStringLiteral(","),
        QStringLiteral(";"),
        QStringLiteral(":"),
        QStringLiteral("\u2026"),
        QStringLiteral("\""),
        QStringLiteral("'"),
        QStringLiteral("\u2019"),
        QStringLiteral("\u201C"),
        QStringLiteral("\u201D"),
        QStringLiteral("\u00BB"),
        QStringLiteral(")"),
        QStringLiteral("]"),
        QStringLiteral("}"),
        QStringLiteral("-"),
    };
    return separators.contains(character);
}

const QSet<QString> &abbreviations()
{
    // Keys are lower case without their final period; dotted ones such as "e.g" are found only
    // through the whole-token check in endsAbbreviation.
    static const QSet<QString> set {
        QStringLiteral("dr"),
        QStringLiteral("mr"),
        QStringLiteral("mrs"),
        QStringLiteral("ms"),
        QStringLiteral("prof"),
        QStringLiteral("sr"),
        QStringLiteral("jr"),
        QStringLiteral("st"),
        QStringLiteral("ave"),
        QStringLiteral("blvd"),
        QStringLiteral("rd"),
        QStringLiteral("ln"),
        QStringLiteral("inc"),
        QStringLiteral("ltd"),
        QStringLiteral("co"),
        QStringLiteral("corp"),
        QStringLiteral("etc"),
        QStringLiteral("vs"),
        QStringLiteral("e.g"),
        QStringLiteral("i.e"),
        QStringLiteral("a.m"),
        QStringLiteral("p.m"),
        QStringLiteral("jan"),
        QStringLiteral("feb"),
        QStringLiteral("mar"),
        QStringLiteral("apr"),
        QStringLiteral("jun"),
        QStringLiteral("jul"),
        QStringLiteral("aug"),
        QStringLiteral("sep"),
        QStringLiteral("oct"),
        QStringLiteral("nov"),
        QStringLiteral("dec"),
        QStringLiteral("mon"),
        QStringLiteral("tue"),
        QStringLiteral("wed"),
        QStringLiteral("thu"),
        QStringLiteral("fri"),
        QStringLiteral("sat"),
        QStringLiteral("sun"),
        QStringLiteral("no"),
        QStringLiteral("vol"),
        QStringLiteral("pg"),
        QStringLiteral("pp"),
        QStringLiteral("ch"),
        QStringLiteral("sec"),
        QStringLiteral("fig"),
        QStringLiteral("approx"),
        QStringLiteral("dept"),
        QStringLiteral("est"),
        QStringLiteral("min"),
        QStringLiteral("max"),
    };
    return set;
}

char32_t firstCodePoint(const QString &character)
{
    // An empty cluster maps to 0, which none of the QChar tests below classify as space, lower
    // case or punctuation.
    if (character.isEmpty())
        return 0;
    const QChar first = character.at(0);
    // Only the first code point of a cluster is examined, with a surrogate pair combined into it.
    if (first.isHighSurrogate() && character.size() > 1)
        return QChar::surrogateToUcs4(first, character.at(1));
    return first.unicode();
}

bool isWhitespace(const QString &character)
{
    return QChar::isSpace(firstCodePoint(character));
}

bool isLowercaseLetter(const QString &character)
{
    return QChar::isLower(firstCodePoint(character));
}

bool isPunctuation(const QString &character)
{
    return QChar::isPunct(firstCodePoint(character));
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A phrase is compared without the separators it ends with, because the text
// it is compared against has had its own trailing separators removed; that
// lets "[Music]" and "(music)" match as intended.
QStringList phraseCharacters(const QString &phrase)
{
    QStringList characters = TranscriptPostProcessor::characters(phrase.toLower());
    // For example "[music]" becomes "[music" here, since "]" is a separator.
    while (!characters.isEmpty() && isSeparator(characters.last()))
        characters.removeLast();
    return characters;
}

std::optional<QString> trailingPhraseMatch(const QStringList &text, const QStringList &phrase)
{
    qsizetype end = text.size();
    // Example: in "Great. Thanks for watching!" the "!" is skipped, the 19 clusters before it
    // equal the phrase once lowered, and "Great." is returned trimmed.
    while (end > 0 && isSeparator(text.at(end - 1)))
        --end;
    const qsizetype length = phrase.size();
    if (length == 0 || end < length)
        return std::nullopt;
    const qsizetype start = end - length;
    for (qsizetype i = 0; i < length; ++i) {
        if (text.at(start + i).toLower() != phrase.at(i))
            return std::nullopt;
    }
    // The phrase must start the text or follow whitespace or punctuation, so "wethanks for
    // watching" is left whole.
    if (start > 0 && !isWhitespace(text.at(start - 1)) && !isPunctuation(text.at(start - 1)))
        return std::nullopt;
    // An empty remainder is still a match: a transcript that is only a caption phrase becomes
    // empty.
    return text.mid(0, start).join(QString()).trimmed();
}

// True when the period at `index` belongs to an abbreviation: the word before
// it, cut at whitespace or a period, is one ("etc.", "Dr."), or the whole
// blank-delimited word around it is one with inner periods ("e.g.", "p.m.").
bool endsAbbreviation(const QStringList &characters, qsizetype index)
{
    // For "e.g. this" at index 3, this scan stops at the inner period and gives "g", so the token
    // pass below finds "e.g.", chops its last period and matches "e.g".
    qsizetype wordStart = index;
    while (wordStart > 0 && !isWhitespace(characters.at(wordStart - 1)) && characters.at(wordStart - 1) != u".")
        --wordStart;
    const QString word = characters.mid(wordStart, index - wordStart).join(QString()).toLower();
    if (abbreviations().contains(word))
        return true;

    qsizetype tokenStart = index;
    while (tokenStart > 0 && !isWhitespace(characters.at(tokenStart - 1)))
        --tokenStart;
    qsizetype tokenEnd = index;
    while (tokenEnd < characters.size() && !isWhitespace(characters.at(tokenEnd)))
        ++tokenEnd;
    QString token = characters.mid(tokenStart, tokenEnd - tokenStart).join(QString()).toLower();
    while (!token.isEmpty() && isSeparator(token.right(1)))
        token.chop(1);
    return token.contains(QLatin1Char('.')) && abbreviations().contains(token);
}

void capitaliseAfterSentenceEnds(QStringList &characters)
{
    static const QSet<QString> sentenceEnds { QStringLiteral("."), QStringLiteral("?"), QStringLiteral("!") };
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString c = characters.at(i);
        if (!sentenceEnds.contains(c))
            continue;
        if (c == u".") {
            const bool nextIsPeriod = i + 1 < characters.size() && characters.at(i + 1) == u".";
            const bool previousIsPeriod = i > 0 && characters.at(i - 1) == u".";
            // A period inside a run such as "..." never ends a sentence, so "wait... then" keeps
            // its lower case.
            if (nextIsPeriod || previousIsPeriod)
                continue;
            if (i > 0 && endsAbbreviation(characters, i))
                continue;
        }
        // Only whitespace is skipped, so a quote after the end blocks capitalisation: in "done.
        // \"next" the word stays lower case.
        qsizetype next = i + 1;
        while (next < characters.size() && isWhitespace(characters.at(next)))
            ++next;
        if (next < characters.size() && isLowercaseLetter(characters.at(next))) {
            // The upper-case form can be longer than the cluster, e.g. "ß" becomes "SS", and it
            // replaces that one element.
            characters[next] = characters.at(next).toUpper();
            log(QStringLiteral("📝 Post-process: Capitalized after '") + c + QLatin1Char('\''));
        }
    }
}

} // namespace

QStringList TranscriptPostProcessor::characters(const QString &text)
{
    QStringList result;
    // Each slice between consecutive boundaries becomes one element; empty text gives an empty
    // list, and the end > start test skips zero-length steps.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

QString TranscriptPostProcessor::stripTrailingHallucination(const QString &input)
{
    // Built once on the first call, in the same order as captionPhrases(), so an index found here
    // names the right phrase in the log.
    static const QList<QStringList> phrases = []() {
        QList<QStringList> list;
        for (const QString &phrase : captionPhrases())
            list.append(phraseCharacters(phrase));
        return list;
    }();

    QString text = input;
    bool stripped = true;
    // Repeats until no phrase matches, each pass restarting from the first phrase on freshly split
    // clusters, so "... Thanks for watching. Thank you for watching." loses both endings.
    while (stripped) {
        stripped = false;
        const QStringList characters = TranscriptPostProcessor::characters(text);
        for (qsizetype entry = 0; entry < phrases.size(); ++entry) {
            if (const auto rest = trailingPhraseMatch(characters, phrases.at(entry))) {
                text = *rest;
                log(QStringLiteral("📝 Post-process: Stripped caption hallucination: ")
                    + quoted(captionPhrases().at(entry)));
                stripped = true;
                break;
            }
        }
    }

    // Checked after the phrase loop and case-sensitively on the raw string; only one filler goes:
    // "Fine. Okay. Yeah." loses " Yeah." but keeps " Okay.".
    for (const QString &filler : fillers()) {
        if (text.endsWith(filler)) {
            text.chop(filler.size());
            log(QStringLiteral("📝 Post-process: Stripped trailing filler: ") + quoted(filler.mid(1)));
            break;
        }
    }
    return text;
}

QString TranscriptPostProcessor::removeDoubledWords(const QString &input)
{
    // Case insensitive, and the first occurrence is kept, so "The the cat" becomes "The cat";
    // Unicode properties let \w match letters of any script.
    static const QRegularExpression doubled(QStringLiteral("\\b(\\w+)\\s+\\1\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!doubled.isValid()) {
        log(QStringLiteral("🔴 Post-process: Regex error in removeDoubledWords: ") + doubled.errorString());
        return input;
    }
    QString text = input;
    // Replaced until nothing changes, since one pass leaves "no no no" as "no no"; the second
    // gives "no".
    for (;;) {
        QString next = text;
        next.replace(doubled, QStringLiteral("\\1"));
        if (next == text)
            break;
        text = next;
    }
    if (text != input) {
        log(QStringLiteral("📝 Post-process: Removed doubled words"));
        log(QStringLiteral("📝   Before: ") + quoted(input));
        log(QStringLiteral("📝   After:  ") + quoted(text));
    }
    return text;
}

QString TranscriptPostProcessor::postProcess(const QString &transcript)
{
    // Blank input returns an empty string, without the trailing space added below.
    QString text = trimmedOfBlanks(transcript);
    if (text.isEmpty())
        return QString();

    text = stripTrailingHallucination(text);
    text = removeDoubledWords(text);

    QStringList characters = TranscriptPostProcessor::characters(text);
    // Only the very first cluster is checked, so text that starts with a quote or a digit is left
    // as is.
    if (!characters.isEmpty() && isLowercaseLetter(characters.first())) {
        characters[0] = characters.first().toUpper();
        log(QStringLiteral("📝 Post-process: Capitalized first letter"));
    }
    capitaliseAfterSentenceEnds(characters);
    text = characters.join(QString());

    static const QSet<QString> finalPunctuation { QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
        QStringLiteral(":"), QStringLiteral(";"), QStringLiteral(","), QStringLiteral("\u2026") };
    // Stripping can leave nothing, e.g. for a transcript of only "Thanks for watching."; no period
    // is added then and the result is a single space.
    if (characters.isEmpty()) {
        log(QStringLiteral("⚠️ Post-process: Empty result, skipping punctuation check"));
    } else if (!finalPunctuation.contains(characters.last())) {
        text.append(QLatin1Char('.'));
        log(QStringLiteral("📝 Post-process: Added missing period"));
    }

    text.append(QLatin1Char(' '));
    log(QStringLiteral("📝 Post-process: Added trailing space"));
    return text;
}
