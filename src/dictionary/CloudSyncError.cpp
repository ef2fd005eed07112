/*
 * Builds CloudSyncError values, each carrying a kind, a status number and a description that is
 * also the std::runtime_error message. notAvailable turns an account status into user-facing text.
 * The other two factories prefix the underlying error text and use status 0.
 */
#include "dictionary/CloudSyncError.h"

// The base is initialised before the members, so description is still intact when the std::string
// copy is taken, before it is moved into m_description.
CloudSyncError::CloudSyncError(Kind kind, int status, QString description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_status(status)
    , m_description(std::move(description))
{
}

QString CloudSyncError::describe(int accountStatus)
{
    switch (accountStatus) {
    case 0:
        return QStringLiteral("Could not tell whether the shared folder is reachable");
    case 1:
        return QStringLiteral("The shared folder is available");
    case 2:
        return QStringLiteral("The shared folder cannot be used");
    case 3:
        return QStringLiteral("No shared folder is chosen. Choose one in Settings.");
    case 4:
        return QStringLiteral("The shared folder is not reachable");
    default:
        // Any other number, including a negative one, gets this generic text.
        return QStringLiteral("The shared folder is not available");
    }
}

// The enum's integer value serves as both the stored status and the key for describe.
CloudSyncError CloudSyncError::notAvailable(CloudAccountStatus status)
{
    const int value = static_cast<int>(status);
    return CloudSyncError(Kind::iCloudNotAvailable, value, describe(value));
}

CloudSyncError CloudSyncError::zoneCreationFailed(const QString &underlying)
{
    return CloudSyncError(Kind::zoneCreationFailed, 0, QStringLiteral("Failed to create sync zone: ") + underlying);
}

CloudSyncError CloudSyncError::subscriptionFailed(const QString &underlying)
{
    return CloudSyncError(
        Kind::subscriptionFailed, 0, QStringLiteral("Failed to create sync subscription: ") + underlying);
}
