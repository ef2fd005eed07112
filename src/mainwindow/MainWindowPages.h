#pragma once

#include "mainwindow/NavigationRoute.h"

class QWidget;

// Builds the page of a route for the detail column, with the shared services
// each page works on. A route without a page would get null, and the detail
// column would stay empty.
namespace MainWindowPages {

QWidget *make(NavigationRoute route, QWidget *parent);

} // namespace MainWindowPages
