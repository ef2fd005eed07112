/*
 * Converts dictionary entries to and from JSON, checks their validity and language, and compares
 * them. Dates travel as seconds since 2001-01-01 UTC, held as doubles, and come back rounded to
 * whole milliseconds. Optional fields are written only when present, and a missing key reads back
 * as absent. Trigger keys and equality compare text in Unicode composed form, so canonically equal
 * spellings match. Blank trimming removes only tabs and space separators.
 */
#include "dictionary/DictionaryEntry.h"

#include "platform/Clock.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>

namespace {

namespace Key {
const QString id = QStringLiteral("id");
const QString type = QStringLiteral("type");
const QString trigger = QStringLiteral("trigger");
const QString expansion = QStringLiteral("expansion");
const QString isEnabled = QStringLiteral("isEnabled");
const QString createdAt = QStringLiteral("createdAt");
const QString modifiedAt = QStringLiteral("modifiedAt");
const QString sourceDevice = QStringLiteral("sourceDevice");
const QString language = QStringLiteral("language");
} // namespace Key

// Stands in for a language that is absent or empty, both when matching and when a request gives no
// code.
const QString englishCode = QStringLiteral("en");

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceDateMs = 978307200000LL;

// Newlines and other control characters are not blank, so trimming keeps them and they count as
// content in isValid.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString effectiveLanguage(const std::optional<QString> &language)
{
    return language && !language->isEmpty() ? *language : englishCode;
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    // Exact equality is checked first, so the common case skips normalizing both strings.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Two absent values are equal, but an absent value never equals a present one, even an empty
    // string.
    return !a || canonicallyEqual(*a, *b);
}

QDateTime requireDate(const QJsonObject &object, const QString &key, const QString &path)
{
    return dateFromReferenceSeconds(Json::toDouble(Json::required(object, key, path), path));
}

} // namespace

QString rawValue(DictionaryEntryType type)
{
    return type == DictionaryEntryType::replacement ? QStringLiteral("replacement") : QStringLiteral("customWord");
}

std::optional<DictionaryEntryType> dictionaryEntryTypeFromRaw(const QString &raw)
{
    if (raw == QLatin1String("customWord"))
        return DictionaryEntryType::customWord;
    if (raw == QLatin1String("replacement"))
        return DictionaryEntryType::replacement;
    return std::nullopt;
}

double secondsSinceReferenceDate(const QDateTime &date)
{
    // For example, 2001-01-01 00:00:01.500 UTC gives 1500 ms past the reference, which is 1.5;
    // dates before the reference give negative seconds.
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateMs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounds to the nearest millisecond: 1.0004 seconds becomes 1000 ms and 1.0006 becomes 1001,
    // so finer precision is lost on a round trip.
    const auto ms = static_cast<qint64>(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(referenceDateMs + ms, QTimeZone::utc());
}

QString trimmedOfBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // When every character is blank, begin reaches end here, the second loop never runs, and the
    // result is empty.
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QDateTime DictionaryEntry::currentDate()
{
    // An installed platform clock takes precedence over system time, and either way the result is
    // in UTC.
    if (auto clock = Platform::clockPtr())
        return clock->wallNow().toUTC();
    return QDateTime::currentDateTimeUtc();
}

bool DictionaryEntry::matchesLanguage(const QString &code) const
{
    const QString requested = code.isEmpty() ? englishCode : code;
    const QString own = effectiveLanguage(language);
    // An entry marked with allLanguagesCode matches every request, whatever code is given.
    return own == allLanguagesCode || own == requested;
}

bool DictionaryEntry::isValid() const
{
    // The expansion must have non-blank content; only replacements also need a non-blank trigger,
    // so a custom word is valid without one.
    if (trimmedOfBlanks(expansion).isEmpty())
        return false;
    if (type == DictionaryEntryType::replacement)
        return trigger && !trimmedOfBlanks(*trigger).isEmpty();
    return true;
}

std::optional<QString> DictionaryEntry::normalizedTrigger() const
{
    // Custom words, and replacements that have no trigger, get no key at all.
    if (type != DictionaryEntryType::replacement || !trigger)
        return std::nullopt;
    // Composed, so keys of canonically equal triggers (one typed with a combining
    // accent, one with the precomposed letter) compare equal.
    return trimmedOfBlanks(*trigger).toLower().normalized(QString::NormalizationForm_C);
}

QJsonObject DictionaryEntry::toJson() const
{
    QJsonObject object;
    object.insert(Key::id, Json::uuidString(id));
    object.insert(Key::type, rawValue(type));
    // Absent optionals are left out rather than written as null, which lets fromJson's ifPresent
    // read them back as absent.
    if (trigger)
        object.insert(Key::trigger, *trigger);
    object.insert(Key::expansion, expansion);
    object.insert(Key::isEnabled, isEnabled);
    object.insert(Key::createdAt, Json::fromDouble(secondsSinceReferenceDate(createdAt), Key::createdAt));
    object.insert(Key::modifiedAt, Json::fromDouble(secondsSinceReferenceDate(modifiedAt), Key::modifiedAt));
    if (sourceDevice)
        object.insert(Key::sourceDevice, *sourceDevice);
    if (language)
        object.insert(Key::language, *language);
    return object;
}

DictionaryEntry DictionaryEntry::fromJson(const QJsonObject &object, const QString &path)
{
    using namespace Json;
    // Builds the path shown in decode errors: path "p" and key "id" give "p.id", and an empty path
    // gives just "id".
    const auto place = [&path](const QString &key) { return path.isEmpty() ? key : path + QLatin1Char('.') + key; };
    DictionaryEntry entry;
    entry.id = toUuid(required(object, Key::id, place(Key::id)), place(Key::id));
    const QString typeText = toString(required(object, Key::type, place(Key::type)), place(Key::type));
    const auto type = dictionaryEntryTypeFromRaw(typeText);
    // A type string other than the two known raw values fails the whole decode at the type's path.
    if (!type)
        throw JsonDecodeError(place(Key::type), QStringLiteral("unknown entry type"));
    entry.type = *type;
    entry.trigger = ifPresent(object, Key::trigger, toString);
    entry.expansion = toString(required(object, Key::expansion, place(Key::expansion)), place(Key::expansion));
    entry.isEnabled = toBool(required(object, Key::isEnabled, place(Key::isEnabled)), place(Key::isEnabled));
    entry.createdAt = requireDate(object, Key::createdAt, place(Key::createdAt));
    entry.modifiedAt = requireDate(object, Key::modifiedAt, place(Key::modifiedAt));
    entry.sourceDevice = ifPresent(object, Key::sourceDevice, toString);
    entry.language = ifPresent(object, Key::language, toString);
    return entry;
}

QList<DictionaryEntry> DictionaryEntry::listFromJson(const QByteArray &utf8)
{
    // Each array object is decoded through fromJson, which receives the place that decodeArray
    // supplies for its errors.
    return Json::decodeArray(
        utf8, [](const QJsonObject &object, const QString &place) { return fromJson(object, place); });
}

QByteArray DictionaryEntry::listToJson(const QList<DictionaryEntry> &entries)
{
    QJsonArray array;
    for (const DictionaryEntry &entry : entries)
        array.append(entry.toJson());
    return Json::compactBytes(array);
}

bool operator==(const DictionaryEntry &a, const DictionaryEntry &b)
{
    // Text fields are compared in composed form, so a trigger typed with a combining accent equals
    // its precomposed form; case still matters here, unlike in normalizedTrigger, and dates must
    // match to the millisecond.
    return a.id == b.id && a.type == b.type && canonicallyEqual(a.trigger, b.trigger)
        && canonicallyEqual(a.expansion, b.expansion) && a.isEnabled == b.isEnabled && a.createdAt == b.createdAt
        && a.modifiedAt == b.modifiedAt && canonicallyEqual(a.sourceDevice, b.sourceDevice)
        && canonicallyEqual(a.language, b.language);
}
