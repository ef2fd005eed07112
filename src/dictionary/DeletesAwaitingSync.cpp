/*
 * Keeps one folder name and the ids noted against it as a JSON object under a single defaults key.
 * read parses what is stored, while note and forget read, change and write it back through store.
 * Only one folder is held at a time.
 */
#include "dictionary/DeletesAwaitingSync.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

bool store(UserDefaults &defaults, const DeletesAwaitingSync::Noted &noted)
{
    // An empty list removes the key instead of writing an empty array, so nothing is left stored
    // once every id is forgotten.
    if (noted.ids.isEmpty())
        return defaults.removeValue(DeletesAwaitingSync::defaultsKey);
    QJsonArray ids;
    for (const QUuid &id : noted.ids)
        ids.append(id.toString(QUuid::WithoutBraces));
    return defaults.setValue(DeletesAwaitingSync::defaultsKey,
        QJsonObject { { QStringLiteral("folder"), noted.folder }, { QStringLiteral("ids"), ids } });
}

} // namespace

DeletesAwaitingSync::Noted DeletesAwaitingSync::read(const UserDefaults &defaults)
{
    const QJsonObject object = defaults.value(defaultsKey).toObject();
    Noted noted;
    noted.folder = object.value(QStringLiteral("folder")).toString();
    for (const QJsonValue &value : object.value(QStringLiteral("ids")).toArray()) {
        const QUuid id = QUuid::fromString(value.toString());
        // Unparsable ids come out null and are skipped, as are repeats: a stored list of one bad
        // string and the same id twice reads as that one id.
        if (!id.isNull() && !noted.ids.contains(id))
            noted.ids.append(id);
    }
    return noted;
}

bool DeletesAwaitingSync::note(UserDefaults &defaults, const QString &folder, const QList<QUuid> &ids)
{
    Noted noted = read(defaults);
    // Noting for folder B while folder A's ids are stored discards A's ids before B's are added.
    if (noted.folder != folder)
        noted = Noted { folder, {} };
    for (const QUuid &id : ids) {
        if (!noted.ids.contains(id))
            noted.ids.append(id);
    }
    return store(defaults, noted);
}

void DeletesAwaitingSync::forget(UserDefaults &defaults, const QList<QUuid> &ids)
{
    Noted noted = read(defaults);
    // removeIf returns how many ids went, so the write is skipped when none of the given ids were
    // noted.
    if (noted.ids.removeIf([&ids](const QUuid &id) { return ids.contains(id); }) > 0)
        store(defaults, noted);
}

void DeletesAwaitingSync::drop(UserDefaults &defaults)
{
    if (defaults.contains(defaultsKey))
        defaults.removeValue(defaultsKey);
}
