#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// Generic-password items of the user's keychain, all under the service
// "dev.elbrusk.zembra" and told apart by their account name ("device_id",
// "openai_api_key").
//
// Every operation is asynchronous and never throws: an outcome is a status.
// Call from the main thread. Arguments are taken by value because the
// coroutine outlives the caller's temporaries.
class Keychain
{
public:
    enum class Status {
        success,
        itemNotFound,
        failure, // the keychain could not be reached, was locked, or refused
    };

    struct ReadResult
    {
        Status status = Status::failure;
        QByteArray data;   // the item's bytes when status is success
        QString errorText; // the backend's reason when status is failure; never holds the item
    };

    virtual ~Keychain() = default;

    static QString serviceName() { return QStringLiteral("dev.elbrusk.zembra"); }

    virtual QCoro::Task<ReadResult> read(QString account) = 0;
    // Stores `data` under `account`, replacing an item that is already there.
    virtual QCoro::Task<Status> write(QString account, QByteArray data) = 0;
    // Removing an item that does not exist reports itemNotFound.
    virtual QCoro::Task<Status> remove(QString account) = 0;
};
