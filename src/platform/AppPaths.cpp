/*
 * Resolves the program's folders from the XDG variables. Each *_HOME getter goes through
 * xdgFolder, which falls back to a folder under the home folder, and the named folders append
 * fixed paths to those bases. runtimeDir and runtimeDirIsInTempFolder share xdgRuntimeDir, so the
 * two always agree on whether the temp-folder fallback is in use.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <unistd.h>

#include <optional>

namespace {

QString homeFolder()
{
    // An unset or empty HOME falls back to Qt's own idea of the home path.
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString xdgFolder(const char *variable, const QString &fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // A relative value is treated as unset: XDG_CONFIG_HOME=cfg gives <home>/.config. cleanPath
    // drops doubled and trailing slashes.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + fallbackUnderHome);
}

std::optional<QString> xdgRuntimeDir()
{
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Unlike the *_HOME variables, the runtime folder also has to exist as a directory to count.
    if (!value.isEmpty() && QDir::isAbsolutePath(value) && QFileInfo(value).isDir())
        return QDir::cleanPath(value);
    return std::nullopt;
}

} // namespace

QString AppPaths::configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString AppPaths::dataHome()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString AppPaths::stateHome()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString AppPaths::cacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString AppPaths::runtimeDir()
{
    if (const auto value = xdgRuntimeDir())
        return *value;
    // The user id makes the name differ per user; uid 1000 gives <temp>/zembra-runtime-1000. The
    // folder is not created here.
    return QDir::tempPath() + QStringLiteral("/zembra-runtime-") + QString::number(::getuid());
}

bool AppPaths::runtimeDirIsInTempFolder()
{
    return !xdgRuntimeDir();
}

QString AppPaths::defaultsFile()
{
    return configHome() + QLatin1Char('/') + bundleIdentifier() + QStringLiteral("/defaults.json");
}

QString AppPaths::applicationSupport()
{
    return dataHome() + QLatin1Char('/') + bundleIdentifier();
}

QString AppPaths::recordingsFolder()
{
    return dataHome() + QStringLiteral("/Zembra/Recordings");
}

QString AppPaths::logsFolder()
{
    return stateHome() + QStringLiteral("/Logs/Zembra");
}
