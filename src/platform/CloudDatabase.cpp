/*
 * Builds a one-line readable summary of a subscription, adding the zone and content-available flag
 * only when they are set.
 */
#include "platform/CloudDatabase.h"

QString CloudSubscription::description() const
{
    QString text = QStringLiteral("<subscription ") + subscriptionID;
    if (zoneName)
        text += QStringLiteral(" zone=") + *zoneName;
    if (hasNotificationInfo)
        text += QStringLiteral(" contentAvailable=")
            + (shouldSendContentAvailable ? QStringLiteral("true") : QStringLiteral("false"));
    return text + QLatin1Char('>');
}
