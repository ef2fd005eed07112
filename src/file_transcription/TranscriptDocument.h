#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A transcript as a text file: UTF-8 without a byte-order mark, nothing added
// or converted. The plain-text and Markdown choices of the save dialog write
// the same bytes; only the proposed extension differs.
struct TranscriptDocument
{
    QString text;

    // The save dialog's choices, in order: plain text, then "md".
    static QStringList writableNameFilters();
    // The extension (without the dot) that a name filter of writableNameFilters() proposes.
    static QString defaultSuffix(const QString &nameFilter);

    // The bytes as a file holds them. A text that is not valid UTF-8 reads as empty.
    QByteArray fileContents() const;
    static TranscriptDocument fromFileContents(const QByteArray &bytes);

    // Writes the whole file or nothing (DurableFiles::saveFile); false when
    // the file could not be written, which then holds what it held.
    bool write(const QString &path) const;
    // An unreadable file gives an empty text.
    static TranscriptDocument read(const QString &path);

    // The name a save dialog proposes for a result titled `title`: the title
    // without its last extension ("Meeting notes.final.m4a" → "Meeting notes.final"),
    // else "Transcription".
    static QString proposedName(const std::optional<QString> &title);
};
