#pragma once

#include "platform/CrashReporter.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The program's front to the crash and error reporting client (the platform's
// CrashReporter): the version text, the reporting user and non-fatal events
// with a category. Every captured event is also written to the log file.
// Main thread.
class ErrorReporter final
{
public:
    using Level = CrashReporter::Level;

    // "<short version> (<build number>)", "?" standing for a missing part.
    static QString appVersion();
    static QString versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &build);

    // Starts the client with the configured DSN, environment "production",
    // every trace sampled and the release "zembra@" + appVersion().
    static void start();
    static void setUser(const QString &deviceID);
    static void capture(
        const QString &message, const QString &category, Level level = Level::error, const QVariantMap &extras = {});

    ErrorReporter() = delete;
};
