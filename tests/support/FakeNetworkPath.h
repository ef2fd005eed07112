#pragma once

#include "platform/NetworkPath.h"

// Interfaces the test lists and path updates the test sends. `current` is the
// path as the system has it; sendUpdate() reports a new one, as the system
// does when it notices. checkNow() hands the handler `current` when it differs
// from the last path handed over, as the real one does.
class FakeNetworkPath final : public NetworkPath
{
public:
    void start(UpdateHandler handler) override { m_handler = std::move(handler); }
    void stop() override { m_handler = nullptr; }
    void checkNow() override
    {
        ++checks;
        if (m_handler && current && (!m_lastSent || !same(*m_lastSent, *current)))
            sendUpdate(*current);
    }
    std::optional<QList<InterfaceAddress>> interfaceAddresses() const override { return interfaces; }
    std::optional<Update> currentPath() const override { return current; }

    void sendUpdate(const Update &update)
    {
        current = update;
        m_lastSent = update;
        if (m_handler)
            m_handler(update);
    }

    std::optional<QList<InterfaceAddress>> interfaces = QList<InterfaceAddress>();
    std::optional<Update> current;
    int checks = 0;

private:
    static bool same(const Update &a, const Update &b)
    {
        return a.satisfied == b.satisfied && a.local == b.local && a.usesOtherInterfaceType == b.usesOtherInterfaceType;
    }

    UpdateHandler m_handler;
    std::optional<Update> m_lastSent;
};
