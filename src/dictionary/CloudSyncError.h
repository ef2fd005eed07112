/*
 * An exception for a dictionary sync that could not start, made only through its static factories
 * because the constructor is private; each carries a Kind, an account status kept as an int, and
 * one description text returned by both description getters.
 */
#pragma once

#include "platform/CloudDatabase.h"

#include <QString>

#include <stdexcept>

// Why dictionary sync could not start.
class CloudSyncError : public std::runtime_error
{
public:
    enum class Kind { iCloudNotAvailable, zoneCreationFailed, subscriptionFailed };

    static CloudSyncError notAvailable(CloudAccountStatus status);
    static CloudSyncError zoneCreationFailed(const QString &underlying);
    static CloudSyncError subscriptionFailed(const QString &underlying);

    Kind kind() const { return m_kind; }
    int accountStatus() const { return m_status; }
    QString errorDescription() const { return m_description; }
    QString localizedDescription() const { return m_description; }

    // Takes the status as an int, so a CloudAccountStatus value is passed cast to int.
    static QString describe(int accountStatus);

private:
    CloudSyncError(Kind kind, int status, QString description);
    Kind m_kind;
    int m_status;
    QString m_description;
};
