/*
 * Maps each settings enumeration to its raw text and, for all but AudioFormat, to a display label.
 * It also lists every case of each enumeration and decodes JSON text back into an enum, throwing
 * JsonDecodeError when the text matches no case. The switches, the allCases lists and the explicit
 * instantiations at the end are all written by hand, so each new enumerator or enum type must be
 * added to all of them.
 */
#include "shell/SettingsEnums.h"

#include "platform/JsonCoding.h"

// Raw text is lowercase, unlike the label; small gives "small" here and "Small" from displayName.
QString rawValue(RecordingIndicatorSize value)
{
    switch (value) {
    case RecordingIndicatorSize::large:
        return QStringLiteral("large");
    case RecordingIndicatorSize::small:
        return QStringLiteral("small");
    case RecordingIndicatorSize::none:
        return QStringLiteral("none");
    }
    // Only a value cast from outside the enumeration gets here.
    return {};
}

QString rawValue(LargeIndicatorStyle value)
{
    switch (value) {
    case LargeIndicatorStyle::original:
        return QStringLiteral("original");
    case LargeIndicatorStyle::spectrum:
        return QStringLiteral("spectrum");
    case LargeIndicatorStyle::minimal:
        return QStringLiteral("minimal");
    }
    // Like every rawValue overload, an empty string stands for an out-of-range value.
    return {};
}

// The raw text is just the letter, while displayName gives the label: d becomes "d" here and
// "Badge" there.
QString rawValue(SmallIndicatorStyle value)
{
    switch (value) {
    case SmallIndicatorStyle::a:
        return QStringLiteral("a");
    case SmallIndicatorStyle::b:
        return QStringLiteral("b");
    case SmallIndicatorStyle::c:
        return QStringLiteral("c");
    case SmallIndicatorStyle::d:
        return QStringLiteral("d");
    case SmallIndicatorStyle::e:
        return QStringLiteral("e");
    case SmallIndicatorStyle::f:
        return QStringLiteral("f");
    }
    return {};
}

QString rawValue(AudioDuckingMode value)
{
    switch (value) {
    case AudioDuckingMode::off:
        return QStringLiteral("off");
    case AudioDuckingMode::mute:
        return QStringLiteral("mute");
    case AudioDuckingMode::lower:
        return QStringLiteral("lower");
    }
    return {};
}

// AudioFormat has raw text only; no displayName overload is defined for it in this file.
QString rawValue(AudioFormat value)
{
    switch (value) {
    case AudioFormat::m4a:
        return QStringLiteral("m4a");
    case AudioFormat::wav:
        return QStringLiteral("wav");
    case AudioFormat::aiff:
        return QStringLiteral("aiff");
    }
    return {};
}

QString displayName(RecordingIndicatorSize value)
{
    switch (value) {
    case RecordingIndicatorSize::large:
        return QStringLiteral("Large");
    case RecordingIndicatorSize::small:
        return QStringLiteral("Small");
    case RecordingIndicatorSize::none:
        return QStringLiteral("None");
    }
    return {};
}

QString displayName(LargeIndicatorStyle value)
{
    switch (value) {
    case LargeIndicatorStyle::original:
        return QStringLiteral("Original");
    case LargeIndicatorStyle::spectrum:
        return QStringLiteral("Spectrum");
    case LargeIndicatorStyle::minimal:
        return QStringLiteral("Minimal");
    }
    return {};
}

QString displayName(SmallIndicatorStyle value)
{
    switch (value) {
    case SmallIndicatorStyle::a:
        return QStringLiteral("Pill");
    case SmallIndicatorStyle::b:
        return QStringLiteral("Dot");
    case SmallIndicatorStyle::c:
        return QStringLiteral("Bar");
    case SmallIndicatorStyle::d:
        return QStringLiteral("Badge");
    case SmallIndicatorStyle::e:
        return QStringLiteral("Ring");
    case SmallIndicatorStyle::f:
        return QStringLiteral("Pulse");
    }
    return {};
}

// The labels describe the action instead of echoing the raw text: off is shown as "Do nothing".
QString displayName(AudioDuckingMode value)
{
    switch (value) {
    case AudioDuckingMode::off:
        return QStringLiteral("Do nothing");
    case AudioDuckingMode::mute:
        return QStringLiteral("Mute completely");
    case AudioDuckingMode::lower:
        return QStringLiteral("Lower volume");
    }
    return {};
}

// Each list follows the same order as the matching switch cases, and all cases must be listed by
// hand.
template<>
QList<RecordingIndicatorSize> allCases<RecordingIndicatorSize>()
{
    return { RecordingIndicatorSize::large, RecordingIndicatorSize::small, RecordingIndicatorSize::none };
}

template<>
QList<LargeIndicatorStyle> allCases<LargeIndicatorStyle>()
{
    return { LargeIndicatorStyle::original, LargeIndicatorStyle::spectrum, LargeIndicatorStyle::minimal };
}

template<>
QList<SmallIndicatorStyle> allCases<SmallIndicatorStyle>()
{
    return { SmallIndicatorStyle::a, SmallIndicatorStyle::b, SmallIndicatorStyle::c, SmallIndicatorStyle::d,
        SmallIndicatorStyle::e, SmallIndicatorStyle::f };
}

template<>
QList<AudioDuckingMode> allCases<AudioDuckingMode>()
{
    return { AudioDuckingMode::off, AudioDuckingMode::mute, AudioDuckingMode::lower };
}

template<>
QList<AudioFormat> allCases<AudioFormat>()
{
    return { AudioFormat::m4a, AudioFormat::wav, AudioFormat::aiff };
}

// path is passed on to Json::toString and to the error, so a failure names where in the document
// it happened.
template<typename Enum>
Enum enumFromJson(const QJsonValue &value, const QString &path)
{
    const QString raw = Json::toString(value, path);
    // An empty result from fromRawValue means the text matched no case.
    if (const auto decoded = fromRawValue<Enum>(raw))
        return *decoded;
    // The stored text stays out of the message: it may be anything a file held.
    throw JsonDecodeError(path, QStringLiteral("data corrupted: not one of the allowed values"));
}

// The template is defined only in this file, so these five instantiations are the only enum types
// other files can link against.
template RecordingIndicatorSize enumFromJson<RecordingIndicatorSize>(const QJsonValue &, const QString &);
template LargeIndicatorStyle enumFromJson<LargeIndicatorStyle>(const QJsonValue &, const QString &);
template SmallIndicatorStyle enumFromJson<SmallIndicatorStyle>(const QJsonValue &, const QString &);
template AudioDuckingMode enumFromJson<AudioDuckingMode>(const QJsonValue &, const QString &);
template AudioFormat enumFromJson<AudioFormat>(const QJsonValue &, const QString &);
