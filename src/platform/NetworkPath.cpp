/*
 * Decides whether one interface address counts as routable by matching its numeric host text
 * against loopback and link-local prefixes.
 */
#include "platform/NetworkPath.h"

bool NetworkPath::InterfaceAddress::hasRoutableAddress() const
{
    if (!hostText || hostText->isEmpty())
        return false;
    const QString &host = *hostText;
    switch (family) {
    case Family::ipv6:
        return !host.startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive) && host != QLatin1String("::1");
    case Family::ipv4:
        return !host.startsWith(QLatin1String("169.254.")) && !host.startsWith(QLatin1String("127."));
    // Families none and other never count as routable.
    default:
        return false;
    }
}
