#pragma once

#include "platform/Keychain.h"

#include <QMap>
#include <QStringList>

// An in-memory keychain. Operations finish at once. The control surface puts
// items in, reads them back and makes the keychain unreachable (every
// operation fails, as without a Secret Service).
class FakeKeychain final : public Keychain
{
public:
    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<Status> write(QString account, QByteArray data) override;
    QCoro::Task<Status> remove(QString account) override;

    // Control surface.
    void setItem(const QString &account, const QByteArray &data) { m_items.insert(account, data); }
    std::optional<QByteArray> item(const QString &account) const;
    void setUnreachable(bool unreachable) { m_unreachable = unreachable; }
    // Reads fail while writes and removals still work (a read the keyring refused).
    void setReadFailing(bool failing) { m_readFailing = failing; }
    // "read device_id", "write device_id", "remove device_id", in call order.
    QStringList operations() const { return m_operations; }

private:
    QMap<QString, QByteArray> m_items;
    bool m_unreachable = false;
    bool m_readFailing = false;
    QStringList m_operations;
};
