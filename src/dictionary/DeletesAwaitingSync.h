#pragma once

#include <QList>
#include <QString>
#include <QUuid>

class UserDefaults;

// The ids of entries deleted here while sync was on whose deletion the
// shared folder has not heard of yet (a Delete All within its undo period),
// kept in the user's defaults with the folder they were deleted from: a
// crash or a quit before the folder is told must not let the next sync bring
// them back. Main thread only.
class DeletesAwaitingSync final
{
public:
    static inline const QString defaultsKey = QStringLiteral("dictionary_deletes_awaiting_sync");

    struct Noted
    {
        QString folder;
        QList<QUuid> ids;
    };

    static Noted read(const UserDefaults &defaults);
    // Adds `ids`, deleted from `folder`; ids noted for another folder are
    // dropped. False when the settings file refused the write.
    static bool note(UserDefaults &defaults, const QString &folder, const QList<QUuid> &ids);
    static void forget(UserDefaults &defaults, const QList<QUuid> &ids);
    static void drop(UserDefaults &defaults);

    DeletesAwaitingSync() = delete;
};
