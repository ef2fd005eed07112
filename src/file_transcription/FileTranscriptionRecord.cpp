/*
 * Converts recent-transcription records to and from JSON objects keyed by the five Key names, and
 * whole lists to and from compact UTF-8 bytes. fromJson reads every key through one helper that
 * labels failures with their place; listFromJson hands each array element to fromJson through
 * Json::decodeArray.
 */
#include "file_transcription/FileTranscriptionRecord.h"

#include "dictionary/DictionaryEntry.h"
#include "platform/JsonCoding.h"

#include <QJsonArray>

namespace {

namespace Key {
const QString id = QStringLiteral("id");
const QString fileName = QStringLiteral("fileName");
const QString text = QStringLiteral("text");
const QString createdAt = QStringLiteral("createdAt");
const QString durationSeconds = QStringLiteral("durationSeconds");
} // namespace Key

QString keyPath(const QString &path, const QString &key)
{
    // An empty path gives the bare key; path "[3]" and key "text" give "[3].text".
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

} // namespace

FileTranscriptionRecord FileTranscriptionRecord::fromJson(const QJsonObject &object, const QString &path)
{
    // Each value is named by its place in the stored array ("[3].text") when it fails.
    const auto read = [&](const QString &key, auto convert) {
        const QString place = keyPath(path, key);
        return convert(Json::required(object, key, place), place);
    };
    FileTranscriptionRecord record;
    record.id = read(Key::id, Json::toUuid);
    record.fileName = read(Key::fileName, Json::toString);
    record.text = read(Key::text, Json::toString);
    // Stored as seconds since the reference date and turned back into a QDateTime here; toJson
    // does the reverse.
    record.createdAt = dateFromReferenceSeconds(read(Key::createdAt, Json::toDouble));
    record.durationSeconds = read(Key::durationSeconds, Json::toDouble);
    return record;
}

QJsonObject FileTranscriptionRecord::toJson() const
{
    // Json::fromDouble is given the key name, so a value it cannot encode, such as a NaN duration,
    // is reported under that key.
    return QJsonObject {
        { Key::id, Json::uuidString(id) },
        { Key::fileName, fileName },
        { Key::text, text },
        { Key::createdAt, Json::fromDouble(secondsSinceReferenceDate(createdAt), Key::createdAt) },
        { Key::durationSeconds, Json::fromDouble(durationSeconds, Key::durationSeconds) },
    };
}

QList<FileTranscriptionRecord> FileTranscriptionRecord::listFromJson(const QByteArray &utf8)
{
    return Json::decodeArray(utf8, &FileTranscriptionRecord::fromJson);
}

QByteArray FileTranscriptionRecord::listToJson(const QList<FileTranscriptionRecord> &records)
{
    QJsonArray array;
    for (const FileTranscriptionRecord &record : records)
        array.append(record.toJson());
    return Json::compactBytes(array);
}
