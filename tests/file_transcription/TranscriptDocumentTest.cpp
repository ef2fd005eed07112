/*
 * Checks TranscriptDocument's file round trip and naming helpers with gtest. Writing must give
 * identical UTF-8 bytes for .txt and .md, and reading gives empty text for bytes that are not
 * valid UTF-8 or for a missing file. A failing write must return false. proposedName must strip
 * one extension and fall back to a default title, and the writable filters must be plain text,
 * then Markdown.
 */
#include "file_transcription/TranscriptDocument.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT rather than ASSERT so the helper can return a value; a failed open records a failure
// and yields empty bytes.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(TranscriptDocument, WritesUtf8WithoutBomTheSameBytesForEveryType)
{
    QTemporaryDir folder;
    // The text mixes multi-byte characters, an emoji with a variation selector, CRLF and LF, and a
    // final newline, so any BOM, newline rewriting or added newline would change the bytes.
    const QString text = QStringLiteral("Größe → café 🎙️\r\nline two\n");
    const TranscriptDocument document { text };
    const QString txt = folder.filePath(QStringLiteral("t.txt"));
    const QString md = folder.filePath(QStringLiteral("t.md"));
    ASSERT_TRUE(document.write(txt));
    ASSERT_TRUE(document.write(md));

    const QByteArray bytes = readBytes(txt);
    EXPECT_EQ(bytes, text.toUtf8()) << "no BOM, no line-ending conversion, no trailing newline";
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(readBytes(md), bytes);
    // Reading the .md file back must give the identical QString, which closes the round trip.
    EXPECT_EQ(TranscriptDocument::read(md).text, text);
}

TEST(TranscriptDocument, EmptyTranscriptWritesAnEmptyFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("empty.txt"));
    ASSERT_TRUE(TranscriptDocument {}.write(path));
    EXPECT_TRUE(readBytes(path).isEmpty());
}

TEST(TranscriptDocument, BytesThatAreNotUtf8ReadAsEmpty)
{
    // Each of the first two inputs is invalid UTF-8: one has stray high bytes, the other is a
    // sequence cut short at the end. Plain ASCII passes through unchanged.
    EXPECT_EQ(TranscriptDocument::fromFileContents(QByteArray("caf\xE9 cr\xE8me")).text, QString()) << "Latin-1";
    EXPECT_EQ(TranscriptDocument::fromFileContents(QByteArray("ends mid-sequence \xE2\x86")).text, QString());
    EXPECT_EQ(TranscriptDocument::fromFileContents(QByteArray("plain")).text, QStringLiteral("plain"));
    EXPECT_EQ(TranscriptDocument::read(QStringLiteral("/nonexistent/file.txt")).text, QString());
}

TEST(TranscriptDocument, AFolderWithoutWriteAccessFailsWithoutThrowing)
{
    // Nothing can be created under /proc, so the write must report false instead of raising an
    // exception.
    EXPECT_FALSE(TranscriptDocument { QStringLiteral("x") }.write(QStringLiteral("/proc/no-such-folder/t.txt")));
}

TEST(TranscriptDocument, ProposedNameDropsOnlyTheLastExtension)
{
    // Only the text after the last dot is dropped. A name with no dot, or with only a leading dot,
    // stays whole, and both a missing title and an empty one fall back to Transcription.
    const QList<std::pair<std::optional<QString>, QString>> cases = {
        { QStringLiteral("Meeting notes.final.m4a"), QStringLiteral("Meeting notes.final") },
        { QStringLiteral("talk.mp3"), QStringLiteral("talk") },
        { QStringLiteral("README"), QStringLiteral("README") },
        { QStringLiteral(".hidden"), QStringLiteral(".hidden") },
        { std::nullopt, QStringLiteral("Transcription") },
        { QString(), QStringLiteral("Transcription") },
    };
    for (const auto &[title, expected] : cases)
        EXPECT_EQ(TranscriptDocument::proposedName(title), expected)
            << title.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(TranscriptDocument, OffersPlainTextThenMarkdown)
{
    const QStringList filters = TranscriptDocument::writableNameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(TranscriptDocument::defaultSuffix(filters.at(0)), QStringLiteral("txt"));
    EXPECT_EQ(TranscriptDocument::defaultSuffix(filters.at(1)), QStringLiteral("md"));
}

} // namespace
