#pragma once

#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "dictionary/PendingDictionaryDeletes.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "support/InMemoryUserDefaults.h"
#include "ui/ToastManager.h"

#include <QStringList>

#include <functional>
#include <memory>

// One installation of the program as a computer holds it: its own defaults
// (and so its own installation id and its own choice of shared folder), the
// folder-backed cloud read from those defaults, and the whole store.
struct SharedFolderInstallation
{
    // What the store's sync goes through, made over the folder-backed cloud
    // (a slower share, say); none: that cloud itself.
    using CloudOver = std::function<std::shared_ptr<CloudDatabase>(std::shared_ptr<CloudDatabase>)>;

    // `folder` empty: no shared folder chosen yet.
    explicit SharedFolderInstallation(const QString &folder = {}, CloudOver over = {})
        : SharedFolderInstallation(std::make_shared<InMemoryUserDefaults>(), folder, std::move(over))
    {
    }

    // The program started again on this computer: `kept` are the defaults the
    // earlier run left (its installation id, its folder, its sync state); or
    // a computer whose defaults are a real settings file.
    SharedFolderInstallation(std::shared_ptr<UserDefaults> kept, const QString &folder = {}, CloudOver over = {})
        : defaults(std::move(kept))
        , database(std::make_shared<FolderCloudDatabase>(
              [defaults = defaults]() { return FolderCloudDatabase::siteFrom(*defaults); }))
        , cloud(over ? over(database) : database)
        , sync(cloud, defaults)
        , store(&sync, nullptr, defaults)
        , pendingDeletes(store)
    {
        if (!folder.isEmpty())
            defaults->setString(FolderCloudDatabase::containerPathKey, folder);
    }

    QStringList texts() const
    {
        QStringList all;
        for (const DictionaryEntry &entry : store.entries())
            all.append(entry.expansion);
        all.sort();
        return all;
    }

    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<FolderCloudDatabase> database;
    std::shared_ptr<CloudDatabase> cloud;
    DictionaryCloudSync sync;
    DictionaryService store;
    PendingDictionaryDeletes pendingDeletes;
    ToastManager toasts;
};
