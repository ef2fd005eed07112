/*
 * Keeps the recent-transcriptions list in memory and mirrors it into the platform's user defaults
 * under storageKey. The constructor reads the stored bytes once. add, deleteRecord and clear
 * change the list, emit recordsChanged when it really changed, and then call save. save writes
 * only after m_unreadableCopy.flush() succeeds, so a stored value that load could not decode is
 * set aside before anything overwrites it.
 */
#include "file_transcription/FileTranscriptionHistory.h"

#include "platform/Clock.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

FileTranscriptionHistory &FileTranscriptionHistory::shared()
{
    // Lives until the process ends; never destroyed after the application object.
    static FileTranscriptionHistory *instance = new FileTranscriptionHistory;
    return *instance;
}

FileTranscriptionHistory::FileTranscriptionHistory(QObject *parent)
    : QObject(parent)
{
    load();
}

void FileTranscriptionHistory::load()
{
    const std::optional<QByteArray> bytes = Platform::userDefaults().data(storageKey);
    // No stored value leaves the list empty, with nothing logged.
    if (!bytes)
        return;
    try {
        m_records = FileTranscriptionRecord::listFromJson(*bytes);
    } catch (const JsonDecodeError &error) {
        // The next change saves over the stored value, so the unreadable list
        // (perhaps with one bad record) is copied aside first.
        const bool kept = m_unreadableCopy.keep(*bytes);
        SystemLog::write(QStringLiteral("🔴 [FileXcr] Stored recent transcriptions are unreadable (%1 %2); %3")
                             .arg(error.path(), error.problem(),
                                 kept ? QStringLiteral("a copy is kept under \"%1\"").arg(unreadableCopyKey)
                                      : QStringLiteral("keeping a copy failed, so it is not saved over")));
    }
}

void FileTranscriptionHistory::add(const QString &fileName, const QString &text, double durationSeconds)
{
    if (text.trimmed().isEmpty())
        return;
    FileTranscriptionRecord record;
    record.id = QUuid::createUuid();
    record.fileName = fileName;
    record.text = text;
    record.createdAt = Platform::clock().wallNow().toUTC();
    record.durationSeconds = durationSeconds;
    m_records.prepend(record);
    // Example: with 20 records, adding one makes 21, and resize drops the oldest one at the back,
    // keeping 20.
    if (m_records.size() > maxRecords)
        m_records.resize(maxRecords);
    Q_EMIT recordsChanged();
    save();
}

void FileTranscriptionHistory::deleteRecord(const QUuid &id)
{
    const auto removed = m_records.removeIf([&id](const FileTranscriptionRecord &record) { return record.id == id; });
    // Signals only on a real removal but saves either way, which also gives a pending unreadable
    // copy another chance to be flushed.
    if (removed > 0)
        Q_EMIT recordsChanged();
    save();
}

void FileTranscriptionHistory::clear()
{
    const bool hadRecords = !m_records.isEmpty();
    m_records.clear();
    if (hadRecords)
        Q_EMIT recordsChanged();
    save();
}

bool FileTranscriptionHistory::save()
{
    // While the unreadable stored list is not yet copied aside, nothing is written, so the list in
    // memory and the stored value may differ.
    if (!m_unreadableCopy.flush()) {
        SystemLog::write(QStringLiteral(
            "🔴 [FileXcr] Not saving - the unreadable stored transcriptions could not be copied aside first"));
        return false;
    }
    QByteArray bytes;
    try {
        bytes = FileTranscriptionRecord::listToJson(m_records);
    } catch (const JsonEncodeError &) {
        return false; // the stored value stays as it was; the list in memory keeps the change
    }
    // A storage failure leaves the list in memory changed; the next change writes the whole list
    // again.
    if (!Platform::userDefaults().setData(storageKey, bytes)) {
        SystemLog::write(QStringLiteral("🔴 [FileXcr] Failed to save %1 recent transcriptions").arg(m_records.size()));
        return false;
    }
    return true;
}
