#pragma once

#include "platform/NetworkPath.h"

#include <QObject>

class QTimer;

// The path from Qt's network information where a backend loads, else from the
// interfaces themselves; interfaces from getifaddrs. A rescan every few seconds
// catches changes no backend reports (a tunnel coming up); an update goes out
// only when the path changed.
class LinuxNetworkPath final : public QObject, public NetworkPath
{
    Q_OBJECT
public:
    explicit LinuxNetworkPath(QObject *parent = nullptr);

    void start(UpdateHandler handler) override;
    void stop() override;
    std::optional<Update> currentPath() const override;
    std::optional<QList<InterfaceAddress>> interfaceAddresses() const override;

private:
    void evaluate();

    UpdateHandler m_handler;
    QTimer *m_timer = nullptr;
    bool m_hasBackend = false;
    std::optional<Update> m_last;
};
