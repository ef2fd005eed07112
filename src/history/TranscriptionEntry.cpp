/*
 * Converts statuses to and from their stored strings and gives an entry its derived values: the
 * word count fixed at construction, a prefix cut at character boundaries, and the creation time.
 * Both text helpers walk user-perceived characters (grapheme clusters) with QTextBoundaryFinder
 * rather than UTF-16 code units, so an accented letter or an emoji counts as one.
 */
#include "history/TranscriptionEntry.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

#include <QTextBoundaryFinder>

QString rawValue(TranscriptionStatus status)
{
    switch (status) {
    case TranscriptionStatus::success:
        return QStringLiteral("success");
    case TranscriptionStatus::pending:
        return QStringLiteral("pending");
    case TranscriptionStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only for a value outside the enum's three cases; such a value is written as
    // "success".
    return QStringLiteral("success");
}

std::optional<TranscriptionStatus> transcriptionStatusFromRaw(const QString &raw)
{
    // Parsing goes back through rawValue, so each stored name is spelled in one place only.
    for (const TranscriptionStatus status :
        { TranscriptionStatus::success, TranscriptionStatus::pending, TranscriptionStatus::failed }) {
        if (raw == rawValue(status))
            return status;
    }
    return std::nullopt;
}

TranscriptionEntry::TranscriptionEntry(Fields fields)
    : m_fields(std::move(fields))
    , m_wordCount(countWords(m_fields.text))
{
}

QString TranscriptionEntry::leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

qint64 TranscriptionEntry::countWords(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 words = 0;
    bool inWord = false;
    qsizetype start = 0;
    // Each grapheme either is a lone plain space or is not, and a word starts at every non-space
    // that follows a space or begins the text. Example: "a  b " gives a, space, space, b, space,
    // which counts 2. Leading, trailing and repeated spaces add nothing, and a text of spaces only
    // gives 0.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // A space followed by a combining mark is one character that is not a space.
        const bool isSpace = end - start == 1 && text.at(start) == QLatin1Char(' ');
        if (!isSpace && !inWord)
            ++words;
        inWord = !isSpace;
        start = end;
    }
    return words;
}

QDateTime TranscriptionEntry::currentTime()
{
    // Without a platform clock the system's local time is used.
    if (auto clock = Platform::clockPtr())
        return clock->wallNow();
    return QDateTime::currentDateTime();
}
