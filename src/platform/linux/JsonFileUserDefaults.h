#pragma once

#include "platform/UserDefaults.h"

#include <QJsonObject>
#include <QString>

#include <mutex>

// The user defaults as one JSON object in a file, read once and rewritten whole
// on every change (DurableFiles::saveFile): a change the disk refuses is not
// made, and the file keeps what it held.
//
// A file that cannot be parsed is moved aside as "<name>.corrupt-<stamp>" and a
// fresh store starts (a symbolic link stays, its file's text is copied there); a file that exists but cannot be read makes the store
// read-only for this run, so the user's settings are never overwritten blind.
class JsonFileUserDefaults final : public UserDefaults
{
public:
    explicit JsonFileUserDefaults(QString filePath);

    QJsonValue value(const QString &key) const override;
    bool setValue(const QString &key, const QJsonValue &value) override;
    bool removeValue(const QString &key) override;

    QString filePath() const { return m_filePath; }
    bool isReadOnly() const;

private:
    void load();
    bool writeLocked(const QJsonObject &object);

    const QString m_filePath;
    mutable std::mutex m_mutex;
    QJsonObject m_values;
    bool m_readOnly = false;
};
