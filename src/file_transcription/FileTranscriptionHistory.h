#pragma once

#include "file_transcription/FileTranscriptionRecord.h"
#include "platform/UnreadableCopy.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The 20 latest file transcriptions, newest first, written through to the user
// defaults as a JSON array on every change. Main thread only.
class FileTranscriptionHistory final : public QObject
{
    Q_OBJECT

public:
    static inline const QString storageKey = QStringLiteral("dev.elbrusk.zembra.fileTranscriptions");
    // Where a stored list that cannot be read is kept before anything is saved over it.
    static inline const QString unreadableCopyKey = QStringLiteral("dev.elbrusk.zembra.fileTranscriptions.unreadable");
    static constexpr qsizetype maxRecords = 20;

    // The program's list, created on first use.
    static FileTranscriptionHistory &shared();

    // Loads the stored list from the platform's user defaults; an unreadable
    // value gives an empty list. The program uses shared(); tests build their own.
    explicit FileTranscriptionHistory(QObject *parent = nullptr);

    const QList<FileTranscriptionRecord> &records() const { return m_records; }

    // Adds a record at the front unless `text` is blank (white space and line
    // breaks only); the text is kept as given.
    void add(const QString &fileName, const QString &text, double durationSeconds);
    // Removes every record with `id` and saves, also when none matched.
    void deleteRecord(const QUuid &id);
    void clear();
    // Writes the whole list; false when it could not be encoded or stored.
    bool save();

Q_SIGNALS:
    void recordsChanged();

private:
    void load();

    QList<FileTranscriptionRecord> m_records;
    UnreadableCopy m_unreadableCopy { unreadableCopyKey };
};
