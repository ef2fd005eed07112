/*
 * Maps each settings enumeration to its stored raw string, its picker label and its case order,
 * all read from one constexpr table per type. rawValue and displayName search that table, and
 * allCases copies it. fromRawValue in the header walks allCases and compares each rawValue, so
 * every lookup goes through these tables. enumFromJson turns a stored string into a case or
 * throws, and is explicitly instantiated here for all five types.
 */
#include "core/SettingsEnums.h"

#include "platform/JsonCoding.h"

#include <array>

namespace {

// One row per case, in picker order: the single source of the raw value, the
// display name and the order of allCases.
template<typename Enum>
struct Case
{
    Enum value;
    const char *raw;
    const char *display; // nullptr for an enumeration that is never shown
};

// clang-format off
constexpr std::array<Case<RecordingIndicatorSize>, 3> kIndicatorSizes{{
    {RecordingIndicatorSize::large, "large", "Large"},
    {RecordingIndicatorSize::small, "small", "Small"},
    {RecordingIndicatorSize::none, "none", "None"},
}};
constexpr std::array<Case<LargeIndicatorStyle>, 3> kLargeStyles{{
    {LargeIndicatorStyle::original, "original", "Original"},
    {LargeIndicatorStyle::spectrum, "spectrum", "Spectrum"},
    {LargeIndicatorStyle::minimal, "minimal", "Minimal"},
}};
// These raw values are single letters that differ from the shown names: a stored "a" decodes to
// the case shown as Pill.
constexpr std::array<Case<SmallIndicatorStyle>, 6> kSmallStyles{{
    {SmallIndicatorStyle::a, "a", "Pill"},
    {SmallIndicatorStyle::b, "b", "Dot"},
    {SmallIndicatorStyle::c, "c", "Bar"},
    {SmallIndicatorStyle::d, "d", "Badge"},
    {SmallIndicatorStyle::e, "e", "Ring"},
    {SmallIndicatorStyle::f, "f", "Pulse"},
}};
constexpr std::array<Case<AudioDuckingMode>, 3> kDuckingModes{{
    {AudioDuckingMode::off, "off", "Do nothing"},
    {AudioDuckingMode::mute, "mute", "Mute completely"},
    {AudioDuckingMode::lower, "lower", "Lower volume"},
}};
// With no display names, displayOf would give an empty string for these rows.
constexpr std::array<Case<AudioFormat>, 3> kAudioFormats{{
    {AudioFormat::m4a, "m4a", nullptr},
    {AudioFormat::wav, "wav", nullptr},
    {AudioFormat::aiff, "aiff", nullptr},
}};
// clang-format on

template<typename Enum, std::size_t N>
const Case<Enum> *find(const std::array<Case<Enum>, N> &table, Enum value)
{
    // A linear scan; the tables hold at most six rows.
    for (const Case<Enum> &row : table) {
        if (row.value == value)
            return &row;
    }
    return nullptr; // only a value cast from outside the enumeration
}

template<typename Enum, std::size_t N>
QString rawOf(const std::array<Case<Enum>, N> &table, Enum value)
{
    const Case<Enum> *row = find(table, value);
    // A value outside the table gives an empty raw string. No row has an empty raw value, so if
    // such a value is saved, fromRawValue finds no match when it is read back and the decode
    // fails.
    return row ? QString::fromUtf8(row->raw) : QString();
}

template<typename Enum, std::size_t N>
QString displayOf(const std::array<Case<Enum>, N> &table, Enum value)
{
    const Case<Enum> *row = find(table, value);
    // Empty both for a value outside the table and for a row without a display name.
    return row && row->display ? QString::fromUtf8(row->display) : QString();
}

template<typename Enum, std::size_t N>
QList<Enum> casesOf(const std::array<Case<Enum>, N> &table)
{
    QList<Enum> cases;
    // The list follows table order, which is picker order.
    cases.reserve(static_cast<qsizetype>(N));
    for (const Case<Enum> &row : table)
        cases.append(row.value);
    return cases;
}

} // namespace

QString rawValue(RecordingIndicatorSize value)
{
    return rawOf(kIndicatorSizes, value);
}
QString rawValue(LargeIndicatorStyle value)
{
    return rawOf(kLargeStyles, value);
}
QString rawValue(SmallIndicatorStyle value)
{
    return rawOf(kSmallStyles, value);
}
QString rawValue(AudioDuckingMode value)
{
    return rawOf(kDuckingModes, value);
}
QString rawValue(AudioFormat value)
{
    return rawOf(kAudioFormats, value);
}

QString displayName(RecordingIndicatorSize value)
{
    return displayOf(kIndicatorSizes, value);
}
QString displayName(LargeIndicatorStyle value)
{
    return displayOf(kLargeStyles, value);
}
QString displayName(SmallIndicatorStyle value)
{
    return displayOf(kSmallStyles, value);
}
QString displayName(AudioDuckingMode value)
{
    return displayOf(kDuckingModes, value);
}

// Each specialisation copies its table's values in order; for example,
// allCases<AudioDuckingMode>() gives off, mute, lower.
template<>
QList<RecordingIndicatorSize> allCases<RecordingIndicatorSize>()
{
    return casesOf(kIndicatorSizes);
}

template<>
QList<LargeIndicatorStyle> allCases<LargeIndicatorStyle>()
{
    return casesOf(kLargeStyles);
}

template<>
QList<SmallIndicatorStyle> allCases<SmallIndicatorStyle>()
{
    return casesOf(kSmallStyles);
}

template<>
QList<AudioDuckingMode> allCases<AudioDuckingMode>()
{
    return casesOf(kDuckingModes);
}

template<>
QList<AudioFormat> allCases<AudioFormat>()
{
    return casesOf(kAudioFormats);
}

template<typename Enum>
Enum enumFromJson(const QJsonValue &value, const QString &path)
{
    // A value that is not a string fails in Json::toString before any matching, as the header
    // states.
    const QString raw = Json::toString(value, path);
    // The match is exact and case-sensitive: "large" decodes, while "Large" or "LARGE" throws.
    if (const auto decoded = fromRawValue<Enum>(raw))
        return *decoded;
    // The stored text stays out of the message: it may be anything a file held.
    throw JsonDecodeError(path, QStringLiteral("data corrupted: not one of the allowed values"));
}

// The template body is defined only in this file, so each enumeration used with enumFromJson
// elsewhere needs its own instantiation line here.
template RecordingIndicatorSize enumFromJson<RecordingIndicatorSize>(const QJsonValue &, const QString &);
template LargeIndicatorStyle enumFromJson<LargeIndicatorStyle>(const QJsonValue &, const QString &);
template SmallIndicatorStyle enumFromJson<SmallIndicatorStyle>(const QJsonValue &, const QString &);
template AudioDuckingMode enumFromJson<AudioDuckingMode>(const QJsonValue &, const QString &);
template AudioFormat enumFromJson<AudioFormat>(const QJsonValue &, const QString &);
