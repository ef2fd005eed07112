#pragma once

#include "platform/NetworkPath.h"

// Interfaces the test lists and path updates the test sends.
class FakeNetworkPath final : public NetworkPath
{
public:
    void start(UpdateHandler handler) override { m_handler = std::move(handler); }
    void stop() override { m_handler = nullptr; }
    std::optional<QList<InterfaceAddress>> interfaceAddresses() const override { return interfaces; }
    std::optional<Update> currentPath() const override { return current; }

    void sendUpdate(const Update &update)
    {
        if (m_handler)
            m_handler(update);
    }

    std::optional<QList<InterfaceAddress>> interfaces = QList<InterfaceAddress>();
    std::optional<Update> current;

private:
    UpdateHandler m_handler;
};
