#pragma once

#include "platform/UserDefaults.h"

#include <QJsonObject>

#include <mutex>

// User defaults held in memory, with a switch that makes every write fail the
// way a full disk or a read-only file would.
class InMemoryUserDefaults final : public UserDefaults
{
public:
    QJsonValue value(const QString &key) const override;
    bool setValue(const QString &key, const QJsonValue &value) override;
    bool removeValue(const QString &key) override;

    // Control surface.
    void setFailWrites(bool fail);
    int writeCount() const;
    QJsonObject snapshot() const;

private:
    mutable std::mutex m_mutex;
    QJsonObject m_values;
    bool m_failWrites = false;
    int m_writes = 0;
};
