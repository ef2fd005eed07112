/*
 * Implements the small value logic the sync engine builds on: matching a record ID against a
 * scope, keeping the pending-change list with one entry per record, naming events for logs, and
 * checking that a stored state is a JSON object.
 */
#include "platform/SyncEngine.h"

#include <QJsonDocument>
#include <QJsonParseError>

bool SyncScope::contains(const CloudRecordID &id) const
{
    // zoneIDs and allExcluding look only at the record's zone name, while recordIDs needs the
    // whole ID to match; an empty zone list matches nothing in the first case and everything in
    // the second.
    switch (kind) {
    case Kind::all:
        return true;
    case Kind::zoneIDs:
        return zoneNames.contains(id.zoneName);
    case Kind::allExcluding:
        return !zoneNames.contains(id.zoneName);
    case Kind::recordIDs:
        return recordIDs.contains(id);
    }
    return false;
}

void SyncEngineState::addPendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes)
{
    for (const PendingRecordZoneChange &change : changes) {
        // Any held change of the same record goes first, whatever its kind: with [delete A, save
        // B] pending, adding save A leaves [save B, save A].
        m_pending.removeIf([&change](const PendingRecordZoneChange &held) { return held.recordID == change.recordID; });
        m_pending.append(change);
    }
    // The observer fires once per call, not once per change, and it also fires when a change only
    // replaced one already held.
    if (!changes.isEmpty() && m_addedObserver)
        m_addedObserver();
}

void SyncEngineState::removePendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes)
{
    // Removal needs both kind and record to match, so taking back a sent save A leaves in place a
    // delete A queued since.
    for (const PendingRecordZoneChange &change : changes)
        m_pending.removeAll(change);
}

QString SyncEngineEvent::kindName(Kind kind)
{
    switch (kind) {
    case Kind::stateUpdate:
        return QStringLiteral("stateUpdate");
    case Kind::accountChange:
        return QStringLiteral("accountChange");
    case Kind::fetchedDatabaseChanges:
        return QStringLiteral("fetchedDatabaseChanges");
    case Kind::fetchedRecordZoneChanges:
        return QStringLiteral("fetchedRecordZoneChanges");
    case Kind::sentDatabaseChanges:
        return QStringLiteral("sentDatabaseChanges");
    case Kind::sentRecordZoneChanges:
        return QStringLiteral("sentRecordZoneChanges");
    case Kind::willFetchChanges:
        return QStringLiteral("willFetchChanges");
    case Kind::willFetchRecordZoneChanges:
        return QStringLiteral("willFetchRecordZoneChanges");
    case Kind::didFetchRecordZoneChanges:
        return QStringLiteral("didFetchRecordZoneChanges");
    case Kind::didFetchChanges:
        return QStringLiteral("didFetchChanges");
    case Kind::willSendChanges:
        return QStringLiteral("willSendChanges");
    case Kind::didSendChanges:
        return QStringLiteral("didSendChanges");
    }
    return QStringLiteral("unknown");
}

QString SyncEngineEvent::description() const
{
    QString text = kindName(kind);
    // For example, a willFetchRecordZoneChanges event of zone Notes reads
    // willFetchRecordZoneChanges(Notes), and a failed didSendChanges gets its error's description
    // appended.
    if (!zoneName.isEmpty())
        text += QStringLiteral("(") + zoneName + QStringLiteral(")");
    if (error)
        text += QStringLiteral(" failed: ") + error->localizedDescription();
    return text;
}

void validateSyncEngineStateSerialization(const QByteArray &serialization)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(serialization, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw CloudError(CloudError::invalidArguments,
            QStringLiteral("The sync state is not JSON: ") + parseError.errorString());
    // Only the outer shape is checked; the object's members are not looked at.
    if (!document.isObject())
        throw CloudError(CloudError::invalidArguments, QStringLiteral("The sync state is not a JSON object"));
}
