/*
 * Answers questions about the recordings folder by listing it each time and keeping the files
 * whose suffix, lower-cased, is m4a, wav or caf; the count, total size and purge all build on that
 * list. Deleting a single recording first discards its prepared upload, and a separate sweep
 * removes the hidden partial files that a conversion leaves behind. formatByteCount renders sizes
 * in decimal units.
 */
#include "audio/AudioStorageManager.h"

#include "audio/PreparedUploads.h"
#include "audio/RecordingFiles.h"
#include "platform/NumberText.h"
#include "core/FileLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

const QSet<QString> &AudioStorageManager::recordingExtensions()
{
    static const QSet<QString> extensions { QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("caf") };
    return extensions;
}

QStringList AudioStorageManager::listRecordings()
{
    QStringList result;
    const QFileInfoList entries
        = QDir(RecordingFiles::recordingsDirectory()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // suffix() is the text after the last dot, so "take.v2.WAV" counts as a wav recording.
        if (recordingExtensions().contains(entry.suffix().toLower()))
            result.append(entry.absoluteFilePath());
    }
    return result;
}

qint64 AudioStorageManager::recordingCount()
{
    return listRecordings().size();
}

qint64 AudioStorageManager::totalSizeBytes()
{
    qint64 total = 0;
    for (const QString &path : listRecordings())
        total += QFileInfo(path).size();
    return total;
}

QString AudioStorageManager::formattedTotalSize()
{
    return formatByteCount(totalSizeBytes());
}

qint64 AudioStorageManager::purgeAllRecordings()
{
    qint64 deleted = 0;
    // The count includes only the files that QFile::remove actually deleted; a file that fails to
    // delete is skipped without notice.
    for (const QString &path : listRecordings()) {
        if (QFile::remove(path))
            ++deleted;
    }
    FileLogger::shared().log(QStringLiteral("🗑️ [AudioStorage] Purged %1 recordings").arg(deleted));
    return deleted;
}

void AudioStorageManager::deleteRecording(const QString &path)
{
    // A recording given up before its conversion takes its prepared upload with it.
    PreparedUploads::discard(path);
    QFile::remove(path);
}

QString AudioStorageManager::formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    const double value = static_cast<double>(bytes);
    // Examples: 532 gives "532 bytes", and 14499 rounds to 14 KB. Rounding happens after the check
    // against one million, so 999600 reads as 1000 KB rather than 1 MB, while 1234567 gives 1.2
    // MB.
    if (value < 1e6)
        return QStringLiteral("%1 KB").arg(NumberText::fixed(std::round(value / 1e3), 0));
    if (value < 1e9)
        return QStringLiteral("%1 MB").arg(NumberText::fixed(value / 1e6, 1));
    return QStringLiteral("%1 GB").arg(NumberText::fixed(value / 1e9, 2));
}

qint64 AudioStorageManager::removeStalePartialFiles()
{
    // The upload conversion writes ".<recording name>.<uuid>.partial" and
    // renames it into place when done.
    const QFileInfoList entries = QDir(RecordingFiles::recordingsDirectory())
                                      .entryInfoList({ QStringLiteral(".*.partial") },
                                          QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    qint64 removed = 0;
    for (const QFileInfo &entry : entries) {
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    if (removed > 0)
        FileLogger::shared().log(
            QStringLiteral("🗑️ [AudioStorage] Removed %1 unfinished conversion file(s)").arg(removed));
    return removed;
}
