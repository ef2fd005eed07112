#pragma once

#include "platform/NetworkPath.h"

// Interfaces the test lists and path updates the test sends.
class FakeNetworkPath final : public NetworkPath
{
public:
    void start(UpdateHandler handler) override { m_handler = std::move(handler); }
    void stop() override { m_handler = nullptr; }
    std::optional<QList<InterfaceAddress>> interfaceAddresses() const override { return interfaces; }

    void sendUpdate(const Update &update)
    {
        if (m_handler)
            m_handler(update);
    }

    std::optional<QList<InterfaceAddress>> interfaces = QList<InterfaceAddress>();

private:
    UpdateHandler m_handler;
};
