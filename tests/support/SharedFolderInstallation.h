#pragma once

#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "dictionary/PendingDictionaryDeletes.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "support/InMemoryUserDefaults.h"
#include "ui/ToastManager.h"

#include <QStringList>

#include <memory>

// One installation of the program as a computer holds it: its own defaults
// (and so its own installation id and its own choice of shared folder), the
// folder-backed cloud read from those defaults, and the whole store.
struct SharedFolderInstallation
{
    // `folder` empty: no shared folder chosen yet.
    explicit SharedFolderInstallation(const QString &folder = {})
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

    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FolderCloudDatabase> database = std::make_shared<FolderCloudDatabase>(
        [defaults = defaults]() { return FolderCloudDatabase::siteFrom(*defaults); });
    DictionaryCloudSync sync { database, defaults };
    DictionaryService store { &sync, nullptr, defaults };
    PendingDictionaryDeletes pendingDeletes { store };
    ToastManager toasts;
};
