#pragma once

#include "platform/CloudRecord.h"

#include <QString>

#include <optional>
#include <stdexcept>

// A failure of the private cloud database, told apart by its code alone. The
// codes are those the sync logic was written against.
class CloudError : public std::runtime_error
{
public:
    enum Code {
        internalError = 1,
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        notAuthenticated = 9,
        unknownItem = 11,
        invalidArguments = 12,
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        batchRequestFailed = 22,
        zoneNotFound = 26,
        limitExceeded = 27,
    };

    CloudError(int code, const QString &message, std::optional<CloudRecord> serverRecord = std::nullopt);

    int code() const { return m_code; }
    QString message() const { return m_message; }
    // The stored version that made a save fail with serverRecordChanged.
    const std::optional<CloudRecord> &serverRecord() const { return m_serverRecord; }
    // "<message> (code <n>)".
    QString localizedDescription() const;

private:
    int m_code;
    QString m_message;
    std::optional<CloudRecord> m_serverRecord;
};
