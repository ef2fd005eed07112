/*
 * Implements the route helpers: a fixed list of every route, the mapping of an empty selection to
 * Home, and a name for each route.
 */
#include "mainwindow/NavigationRoute.h"

namespace NavigationRoutes {

const QList<NavigationRoute> &all()
{
    // Built once, on the first call. Its order matches the enum's declaration order.
    static const QList<NavigationRoute> routes { NavigationRoute::home, NavigationRoute::history,
        NavigationRoute::dictionary, NavigationRoute::fileTranscription, NavigationRoute::hotkeys,
        NavigationRoute::appearance, NavigationRoute::settings };
    return routes;
}

NavigationRoute shown(std::optional<NavigationRoute> selection)
{
    return selection.value_or(NavigationRoute::home);
}

QString name(NavigationRoute route)
{
    switch (route) {
    case NavigationRoute::home:
        return QStringLiteral("home");
    case NavigationRoute::history:
        return QStringLiteral("history");
    case NavigationRoute::dictionary:
        return QStringLiteral("dictionary");
    case NavigationRoute::fileTranscription:
        return QStringLiteral("fileTranscription");
    case NavigationRoute::hotkeys:
        return QStringLiteral("hotkeys");
    case NavigationRoute::appearance:
        return QStringLiteral("appearance");
    case NavigationRoute::settings:
        return QStringLiteral("settings");
    }
    // Reached only for a value that is none of the enumerators, such as one cast from an int; it
    // yields an empty string.
    return {};
}

} // namespace NavigationRoutes
