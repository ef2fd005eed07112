#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The recordings folder as a whole: what is in it, how big it is, and
// deleting it all or file by file. Every operation reads the folder afresh;
// nothing throws (an unreadable folder looks empty).
class AudioStorageManager final
{
public:
    // The extensions, lower case, that count as recordings.
    static const QSet<QString> &recordingExtensions();

    // Paths of the recordings (hidden files and subfolders left out), unsorted.
    static QStringList listRecordings();
    static qint64 recordingCount();
    static qint64 totalSizeBytes();
    static QString formattedTotalSize();
    // Deletes every recording; returns how many were deleted.
    static qint64 purgeAllRecordings();
    // Deletes one file anywhere; a missing file or a failure is ignored.
    static void deleteRecording(const QString &path);
    // Deletes the hidden partial files that a conversion killed half-way left
    // in the folder (nothing else lists them, so nothing else ever would);
    // returns how many. Only at launch, before any conversion can run.
    static qint64 removeStalePartialFiles();

    // A byte count as a file size is shown: decimal units ("Zero KB", "532 bytes", "14 KB", "1.2 MB").
    static QString formatByteCount(qint64 bytes);

    AudioStorageManager() = delete;
};
