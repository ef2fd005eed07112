#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

// One finished file transcription as the recent list keeps it.
struct FileTranscriptionRecord
{
    QUuid id;
    QString fileName;
    QString text;
    QDateTime createdAt;
    double durationSeconds = 0;

    // Stored form: {"id", "fileName", "text", "createdAt" (seconds since
    // 2001-01-01 UTC), "durationSeconds"}; every key required, extra keys ignored.
    // Reading throws JsonDecodeError, writing JsonEncodeError (a NaN duration).
    static FileTranscriptionRecord fromJson(const QJsonObject &object, const QString &path);
    QJsonObject toJson() const;

    // Whole lists, all or nothing: one bad record fails the array.
    static QList<FileTranscriptionRecord> listFromJson(const QByteArray &utf8);
    static QByteArray listToJson(const QList<FileTranscriptionRecord> &records);

    friend bool operator==(const FileTranscriptionRecord &a, const FileTranscriptionRecord &b) = default;
};
