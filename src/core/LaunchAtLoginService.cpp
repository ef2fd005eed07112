/*
 * Wraps the platform's LoginItem service: isEnabled reads its status on every call, and enable and
 * disable register or unregister the item. The log line is written only after that call returns,
 * so if it throws, nothing is logged.
 */
#include "core/LaunchAtLoginService.h"

#include "platform/LoginItem.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"

LaunchAtLoginService &LaunchAtLoginService::shared()
{
    // A function-local static, built on the first call; the object holds no state of its own.
    static LaunchAtLoginService instance;
    return instance;
}

bool LaunchAtLoginService::isEnabled() const
{
    return Platform::service<LoginItem>().status() == LoginItem::Status::enabled;
}

void LaunchAtLoginService::enable()
{
    Platform::service<LoginItem>().registerItem();
    SystemLog::write(QStringLiteral("✅ Launch at login enabled"));
}

void LaunchAtLoginService::disable()
{
    Platform::service<LoginItem>().unregisterItem();
    SystemLog::write(QStringLiteral("✅ Launch at login disabled"));
}
