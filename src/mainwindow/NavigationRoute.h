#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The pages of the main window, in the order the sidebar lists them. The
// selection is held as an optional route: none shows the Home page.
enum class NavigationRoute { home, history, dictionary, fileTranscription, hotkeys, appearance, settings };

namespace NavigationRoutes {

// Every route, in declaration order.
const QList<NavigationRoute> &all();
// The route whose page a selection shows: none is Home.
NavigationRoute shown(std::optional<NavigationRoute> selection);
// A stable lower-camel name for logs and object names ("fileTranscription").
QString name(NavigationRoute route);

} // namespace NavigationRoutes

Q_DECLARE_METATYPE(NavigationRoute)
