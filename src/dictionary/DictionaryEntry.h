#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

enum class DictionaryEntryType {
    customWord,
    replacement,
};

QString rawValue(DictionaryEntryType type);
// Exactly "customWord" or "replacement" (case-sensitive); anything else is nullopt.
std::optional<DictionaryEntryType> dictionaryEntryTypeFromRaw(const QString &raw);

// One entry of the user dictionary: a custom word the recogniser should know, or a
// trigger→expansion pair applied to finished transcripts. A plain value; the
// store validates, the constructor never does.
struct DictionaryEntry
{
    static inline const QString allLanguagesCode = QStringLiteral("all");

    QUuid id = QUuid::createUuid();
    DictionaryEntryType type = DictionaryEntryType::customWord;
    std::optional<QString> trigger;
    QString expansion;
    bool isEnabled = true;
    QDateTime createdAt = currentDate();
    QDateTime modifiedAt = currentDate();
    std::optional<QString> sourceDevice;
    std::optional<QString> language; // "all": every language; none or empty: "en"

    // The platform clock's wall time, so tests with a fake clock get fixed dates.
    static QDateTime currentDate();

    // Whether the entry applies to a request in `code` (empty counts as "en").
    bool matchesLanguage(const QString &code) const;
    bool isValid() const;
    // For a replacement with a trigger: the trigger trimmed of blanks and tabs,
    // lower-cased and composed (NFC).
    std::optional<QString> normalizedTrigger() const;

    // The stored JSON object. Dates are seconds since 2001-01-01 UTC; absent
    // optionals are left out.
    QJsonObject toJson() const;
    // Throws JsonDecodeError on a missing or null required key, a value of the
    // wrong type, an id that is no UUID or an unknown type text.
    static DictionaryEntry fromJson(const QJsonObject &object, const QString &path = {});

    // Whole lists, all or nothing: one bad element fails the array.
    static QList<DictionaryEntry> listFromJson(const QByteArray &utf8);
    static QByteArray listToJson(const QList<DictionaryEntry> &entries);

    friend bool operator==(const DictionaryEntry &a, const DictionaryEntry &b);
    friend bool operator!=(const DictionaryEntry &a, const DictionaryEntry &b) { return !(a == b); }
};

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of the stored form.
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

// Blanks and tabs (Unicode space separators and U+0009) trimmed at both ends;
// line breaks stay.
QString trimmedOfBlanks(const QString &text);

Q_DECLARE_METATYPE(DictionaryEntry)
