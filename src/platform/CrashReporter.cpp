/*
 * Maps each report level to its lowercase name; a value outside the enumerators falls past the
 * switch and is named as an error.
 */
#include "platform/CrashReporter.h"

QString CrashReporter::levelName(Level level)
{
    switch (level) {
    case Level::debug:
        return QStringLiteral("debug");
    case Level::info:
        return QStringLiteral("info");
    case Level::warning:
        return QStringLiteral("warning");
    case Level::error:
        return QStringLiteral("error");
    case Level::fatal:
        return QStringLiteral("fatal");
    }
    return QStringLiteral("error");
}
