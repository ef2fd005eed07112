#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// How a dictation ended. The raw values are the stored form.
enum class TranscriptionStatus {
    success,
    pending, // accepted when read; nothing creates it
    failed,
};

QString rawValue(TranscriptionStatus status);
// Exactly "success", "pending" or "failed" (case-sensitive); anything else is nullopt.
std::optional<TranscriptionStatus> transcriptionStatusFromRaw(const QString &raw);

// One dictation as the history keeps it. A value: a retried dictation is a new
// entry with the same id and timestamp. The word count is always computed from
// the text, never taken from storage.
class TranscriptionEntry
{
public:
    struct Fields
    {
        QUuid id = QUuid::createUuid();
        QDateTime timestamp = currentTime();
        QString text;
        std::optional<QString> targetApp;
        std::optional<double> duration;      // seconds
        std::optional<QString> audioFileURL; // a file-system path despite the name
        TranscriptionStatus status = TranscriptionStatus::success;
        std::optional<QString> errorMessage;
    };

    // TranscriptionEntry({ .text = "hello", .targetApp = "Editor" })
    explicit TranscriptionEntry(Fields fields);

    QUuid id() const { return m_fields.id; }
    QDateTime timestamp() const { return m_fields.timestamp; }
    QString text() const { return m_fields.text; }
    std::optional<QString> targetApp() const { return m_fields.targetApp; }
    std::optional<double> duration() const { return m_fields.duration; }
    std::optional<QString> audioFileURL() const { return m_fields.audioFileURL; }
    qint64 wordCount() const { return m_wordCount; }
    TranscriptionStatus status() const { return m_fields.status; }
    std::optional<QString> errorMessage() const { return m_fields.errorMessage; }
    const Fields &fields() const { return m_fields; }

    // Words are separated only by the plain space U+0020, compared as whole
    // user-perceived characters: tabs, line breaks and no-break spaces join words.
    static qint64 countWords(const QString &text);
    // The first `count` user-perceived characters, for log lines and previews.
    static QString leadingCharacters(const QString &text, int count);

    // The platform clock's wall time, so tests with a fake clock get fixed stamps.
    static QDateTime currentTime();

private:
    Fields m_fields;
    qint64 m_wordCount;
};

Q_DECLARE_METATYPE(TranscriptionEntry)
