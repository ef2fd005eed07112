#pragma once

#include "platform/CloudDatabase.h"
#include "platform/CloudError.h"
#include "platform/CloudRecord.h"
#include "platform/SyncEngine.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// Where one installation keeps its share of the container folder.
struct FolderCloudSite
{
    QString containerPath;
    // Chosen by the user: never created by us (an unmounted share must not swallow writes).
    bool configured = false;
    // 16 lower-case hex digits; every file this installation writes carries it.
    QString installationID;
};

// What an engine has delivered of one zone: the generation it follows and the
// change tag of every record version it has handed on (or written itself).
struct FolderZoneToken
{
    QString generation; // empty: none followed yet
    QHash<QString, QString> delivered;
};

// The container folder as a database. Blocking file work, safe from any thread
// (one mutex per installation serialises it); the database and the engine call
// it on worker threads.
//
// Layout (every file name carries the installation id of its only writer):
//   zones/<zone>/generation-<n>-<id>/created.<id>.json      the generation exists
//   zones/<zone>/generation-<n>-<id>/deleted.<id>.json      the zone was deleted
//   zones/<zone>/generation-<n>-<id>/rec.<name>.<ms>.<id>.json   one record version
//   subscriptions/<id>.json
// A record's current version is the file with the greatest change tag
// ("<ms, 13 digits>-<id>", a hybrid logical clock), a tombstone when deleted;
// a version dated further ahead of this computer's clock than another
// computer's clock could be is passed over.
// A missing file never means "deleted". Anything that does not match these
// patterns, is no regular file, is larger than the cap or is not strictly typed
// JSON is ignored, and so is a generation folder without a readable created
// marker. Links inside the container folder are never followed, neither to
// read nor to write.
class FolderCloudStore final
{
public:
    static constexpr qint64 maxRecordFileBytes = 64 * 1024;

    CloudAccountStatus accountStatus(const FolderCloudSite &site);

    void saveZone(const FolderCloudSite &site, const QString &zoneName);
    void deleteZone(const FolderCloudSite &site, const QString &zoneName);

    CloudSubscription subscription(const FolderCloudSite &site, const QString &subscriptionID);
    void saveSubscription(const FolderCloudSite &site, const CloudSubscription &subscription);
    void deleteSubscription(const FolderCloudSite &site, const QString &subscriptionID);
    QList<CloudSubscription> allSubscriptions(const FolderCloudSite &site);

    CloudRecord saveRecord(const FolderCloudSite &site, const CloudRecord &record);
    RecordZoneChanges readZone(const FolderCloudSite &site, const QString &zoneName);

    struct ModifyOutcome
    {
        QList<CloudRecord> saved;
        QList<CloudRecordID> deleted;
        QList<SyncFailedRecordSave> failedSaves;
        QList<SyncFailedRecordDelete> failedDeletes;
    };
    // Stores the changes of one zone into the generation `token` follows (the
    // live one when it follows none, which it then follows). With `atomic`,
    // one failure stores nothing: the others fail with batchRequestFailed.
    // The versions written are recorded as delivered.
    ModifyOutcome modifyRecords(const FolderCloudSite &site, const QString &zoneName, const QList<CloudRecord> &saves,
        const QList<CloudRecordID> &deletes, bool atomic, FolderZoneToken &token);

    struct FetchOutcome
    {
        bool zoneDeleted = false;
        QList<CloudRecord> modifications;
        QList<SyncRecordDeletion> deletions;
    };
    // Everything of the zone that `token` has not delivered yet; moves the token.
    FetchOutcome fetchZoneChanges(const FolderCloudSite &site, const QString &zoneName, FolderZoneToken &token);

    // The zone names found in the container.
    QStringList zoneNames(const FolderCloudSite &site);
    // Folders worth watching for changes made elsewhere.
    QStringList watchedFolders(const FolderCloudSite &site);

    static bool isValidName(const QString &name);
    static bool isValidInstallationID(const QString &id);

private:
    struct Generation;
    struct Version;
    struct StoredVersion
    {
        CloudRecord record;
        bool tombstone = false;
    };

    void requireReachable(const FolderCloudSite &site);
    QString zoneFolder(const FolderCloudSite &site, const QString &zoneName) const;
    QList<Generation> scanGenerations(const QString &zoneFolder);
    std::optional<Generation> liveCurrent(const QList<Generation> &generations) const;
    QHash<QString, Version> winners(const QString &generationFolder, const QString &onlyName = {});
    std::optional<StoredVersion> readVersion(const Version &version);
    void writeVersion(const FolderCloudSite &site, const QString &zoneName, const Generation &generation,
        const CloudRecord &record, bool tombstone, const QString &tag);
    void createGeneration(const FolderCloudSite &site, const QString &zoneName, const QList<Generation> &generations);
    void migrateOwnRecords(const FolderCloudSite &site, const QString &zoneName, const Generation &from,
        const Generation &to, FolderZoneToken &token);
    // The tag of a new version, later than every version this installation has
    // seen and than `after` (the time of the version it replaces, -1 for none);
    // none when that time no longer fits in 13 digits.
    std::optional<QString> nextTag(const QString &installationID, qint64 after);
    // Brings the clock up to the time of a current version.
    void observe(const QString &tag);
    void deliverAll(const QString &generationFolder, const QString &zoneName, FolderZoneToken &token,
        FetchOutcome &outcome);

    std::recursive_mutex m_mutex;
    qint64 m_lastMillis = 0;
};
