#pragma once

#include "mainwindow/NavigationRoute.h"

class QWidget;

// Builds the page of a route for the detail column. Each page issue plugs its
// page in here; a route without a page yet gets null, and the detail column
// stays empty.
namespace MainWindowPages {

QWidget *make(NavigationRoute route, QWidget *parent);

} // namespace MainWindowPages
