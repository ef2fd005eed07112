#pragma once

#include "pipeline/DeviceIdentifier.h"
#include "platform/Keychain.h"
#include "support/FakeKeychain.h"
#include "support/TestGate.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorosignal.h>

// A keychain whose reads of held items wait until the test lets them go, as a
// locked keyring holds them behind its password prompt.
class HeldDeviceIDKeychain final : public Keychain
{
public:
    QCoro::Task<ReadResult> read(QString account) override
    {
        while (m_held.contains(account))
            co_await qCoro(&m_gate, &TestGate::opened);
        co_return co_await m_items.read(account);
    }
    QCoro::Task<Status> write(QString account, QByteArray data) override { return m_items.write(account, data); }
    QCoro::Task<Status> remove(QString account) override { return m_items.remove(account); }

    FakeKeychain &items() { return m_items; }
    void hold(const QString &account = DeviceIdentifier::account()) { m_held.insert(account); }
    void release()
    {
        m_held.clear();
        m_gate.open();
    }

private:
    FakeKeychain m_items;
    TestGate m_gate;
    QSet<QString> m_held;
};
