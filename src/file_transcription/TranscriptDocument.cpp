/*
 * Converts a transcript between its text and the UTF-8 bytes of a file, and supplies the save
 * dialog's filters, suffixes and proposed name. Reading decodes strictly, so an invalid byte
 * anywhere gives an empty document, and writing goes through DurableFiles.
 */
#include "file_transcription/TranscriptDocument.h"

#include "platform/DurableFiles.h"

#include <QFile>
#include <QStringDecoder>

namespace {

const QString plainTextFilter = QStringLiteral("Plain Text (*.txt)");
const QString markdownFilter = QStringLiteral("Markdown (*.md)");

} // namespace

QStringList TranscriptDocument::writableNameFilters()
{
    return { plainTextFilter, markdownFilter };
}

QString TranscriptDocument::defaultSuffix(const QString &nameFilter)
{
    // Any filter other than the Markdown one, an unknown string included, proposes "txt".
    return nameFilter == markdownFilter ? QStringLiteral("md") : QStringLiteral("txt");
}

QByteArray TranscriptDocument::fileContents() const
{
    return text.toUtf8();
}

TranscriptDocument TranscriptDocument::fromFileContents(const QByteArray &bytes)
{
    // Stateless: a sequence cut off at the end counts as invalid, like any other bad byte.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    // The partly decoded text is thrown away, so the caller gets an empty document rather than one
    // with replacement characters in it.
    if (decoder.hasError())
        return {};
    return { std::move(decoded) };
}

bool TranscriptDocument::write(const QString &path) const
{
    return DurableFiles::saveFile(path, fileContents());
}

TranscriptDocument TranscriptDocument::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromFileContents(file.readAll());
}

QString TranscriptDocument::proposedName(const std::optional<QString> &title)
{
    if (!title || title->isEmpty())
        return QStringLiteral("Transcription");
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = title->lastIndexOf(QLatin1Char('.'));
    // For example, "notes.m4a" gives "notes", ".env" has its dot at index 0 and stays ".env", and
    // "talk" with no dot stays "talk".
    return dot > 0 ? title->left(dot) : *title;
}
