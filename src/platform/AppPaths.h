#pragma once

#include <QString>

// Where Zembra keeps its files, following the XDG base directory rules: each
// *_HOME variable counts only when it holds an absolute path, else the default
// under $HOME applies.
class AppPaths final
{
public:
    static QString configHome(); // $XDG_CONFIG_HOME or ~/.config
    static QString dataHome();   // $XDG_DATA_HOME or ~/.local/share
    static QString stateHome();  // $XDG_STATE_HOME or ~/.local/state
    static QString cacheHome();  // $XDG_CACHE_HOME or ~/.cache
    static QString runtimeDir(); // $XDG_RUNTIME_DIR, else a private folder in the temp folder
    // Whether runtimeDir() is that folder in the temp folder, where any user of
    // the computer could have made it first: usable only once it is checked to
    // be this user's own (PrivateFiles::claimOwnFolder).
    static bool runtimeDirIsInTempFolder();

    static QString bundleIdentifier() { return QStringLiteral("dev.elbrusk.zembra"); }

    static QString defaultsFile();       // <config>/dev.elbrusk.zembra/defaults.json
    static QString applicationSupport(); // <data>/dev.elbrusk.zembra
    static QString recordingsFolder();   // <data>/Zembra/Recordings
    static QString logsFolder();         // <state>/Logs/Zembra

    AppPaths() = delete;
};
