#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The choice-valued settings. Each is stored as its raw value, which is the case
// name; matching a raw value is exact and case-sensitive, and there is no
// fallback case, so a stored string outside the raw values fails the decode.

enum class RecordingIndicatorSize { large, small, none };
enum class LargeIndicatorStyle { original, spectrum, minimal };
enum class SmallIndicatorStyle { a, b, c, d, e, f };
enum class AudioDuckingMode { off, mute, lower };
// Carried through load and save only: every recorder writes its own fixed format.
enum class AudioFormat { m4a, wav, aiff };

QString rawValue(RecordingIndicatorSize value);
QString rawValue(LargeIndicatorStyle value);
QString rawValue(SmallIndicatorStyle value);
QString rawValue(AudioDuckingMode value);
QString rawValue(AudioFormat value);

// The names the pickers show; AudioFormat is never offered, so it has none.
QString displayName(RecordingIndicatorSize value);
QString displayName(LargeIndicatorStyle value);
QString displayName(SmallIndicatorStyle value);
QString displayName(AudioDuckingMode value);

// Every case in picker order.
template<typename Enum>
QList<Enum> allCases();

template<>
QList<RecordingIndicatorSize> allCases<RecordingIndicatorSize>();
template<>
QList<LargeIndicatorStyle> allCases<LargeIndicatorStyle>();
template<>
QList<SmallIndicatorStyle> allCases<SmallIndicatorStyle>();
template<>
QList<AudioDuckingMode> allCases<AudioDuckingMode>();
template<>
QList<AudioFormat> allCases<AudioFormat>();

// The case whose raw value is exactly `raw`, else nullopt.
template<typename Enum>
std::optional<Enum> fromRawValue(const QString &raw)
{
    for (const Enum value : allCases<Enum>()) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

// JSON form: one string. Reading throws JsonDecodeError naming `path` when the
// value is not a string or not one of the raw values.
template<typename Enum>
Enum enumFromJson(const QJsonValue &value, const QString &path);

template<typename Enum>
QJsonValue enumToJson(Enum value)
{
    return QJsonValue(rawValue(value));
}
