#pragma once

#include "platform/NetworkPath.h"

// Interfaces the test lists and path updates the test sends. `current` is the
// path as the system has it, its `reachable` every address a packet can reach
// (what reaches() answers from); sendUpdate() reports a new one, as the system
// does when it notices, with the followed addresses among those reachable.
// checkNow() hands the handler `current` when it differs from the last path
// handed over, as the real one does.
class FakeNetworkPath final : public NetworkPath
{
public:
    void start(UpdateHandler handler) override { m_handler = std::move(handler); }
    void stop() override { m_handler = nullptr; }
    void checkNow() override
    {
        ++checks;
        if (m_handler && current && (!m_lastSent || !same(*m_lastSent, seen(*current))))
            sendUpdate(*current);
    }
    std::optional<QList<InterfaceAddress>> interfaceAddresses() const override { return interfaces; }
    std::optional<Update> currentPath() const override
    {
        return current ? std::optional<Update>(seen(*current)) : std::nullopt;
    }
    std::optional<bool> reaches(const QHostAddress &address) override
    {
        return current ? std::optional<bool>(current->reachable.contains(address)) : std::nullopt;
    }
    QList<QHostAddress> follow(QList<QHostAddress> addresses) override
    {
        followed = std::move(addresses);
        if (!m_lastSent || !current)
            return {};
        m_lastSent->reachable = seen(*current).reachable;
        return m_lastSent->reachable;
    }

    void sendUpdate(const Update &update)
    {
        current = update;
        m_lastSent = seen(update);
        if (m_handler)
            m_handler(*m_lastSent);
    }

    std::optional<QList<InterfaceAddress>> interfaces = QList<InterfaceAddress>();
    std::optional<Update> current;
    QList<QHostAddress> followed;
    int checks = 0;

private:
    // `update` as the handler sees it: only the followed addresses are reported.
    Update seen(Update update) const
    {
        update.reachable.removeIf([&](const QHostAddress &address) { return !followed.contains(address); });
        return update;
    }
    static bool same(const Update &a, const Update &b)
    {
        return a.satisfied == b.satisfied && a.usesOtherInterfaceType == b.usesOtherInterfaceType
            && a.reachable == b.reachable;
    }

    UpdateHandler m_handler;
    std::optional<Update> m_lastSent;
};
