/*
 * Builds the version text from compile-time macros and hands it, the configured DSN and the device
 * identifier to the platform CrashReporter service. capture() writes each event to the log file
 * first, then sends it with its category as a tag.
 */
#include "core/ErrorReporter.h"

#include "platform/Platform.h"
#include "core/EndpointSettings.h"
#include "core/FileLogger.h"

namespace {

std::optional<QString> nonEmpty(const char *text)
{
    const QString value = QString::fromUtf8(text);
    // An empty macro counts as missing, so versionText shows "?" for it: an empty version with
    // build "12" reads "? (12)".
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

QString ErrorReporter::versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    return shortVersion.value_or(QStringLiteral("?")) + QStringLiteral(" (") + build.value_or(QStringLiteral("?"))
        + QLatin1Char(')');
}

QString ErrorReporter::appVersion()
{
    return versionText(nonEmpty(ZEMBRA_VERSION), nonEmpty(ZEMBRA_BUILD_NUMBER));
}

void ErrorReporter::start()
{
    CrashReporter::Options options;
    options.dsn = EndpointSettings::crashReportingDSN();
    options.environment = QStringLiteral("production");
    options.tracesSampleRate = 1.0;
    options.release = QStringLiteral("zembra@") + appVersion();
    Platform::service<CrashReporter>().start(options);
}

void ErrorReporter::setUser(const QString &deviceID)
{
    CrashReporter::User user;
    user.id = deviceID;
    user.data.insert(QStringLiteral("app_version"), appVersion());
    Platform::service<CrashReporter>().setUser(user);
}

void ErrorReporter::capture(const QString &message, const QString &category, Level level, const QVariantMap &extras)
{
    // The file gets the line before the event is handed on, whatever the reporting client then
    // does with it.
    FileLogger::shared().log(QStringLiteral("🔴 [") + category + QStringLiteral("] ") + message);
    CrashReporter::Event event;
    event.message = message;
    event.level = level;
    event.tags.insert(QStringLiteral("category"), category);
    // Extras go into a context named after the category; an empty map adds no context at all.
    if (!extras.isEmpty())
        event.contexts.insert(category, extras);
    Platform::service<CrashReporter>().captureMessage(event);
}
