/*
 * Checks the sidebar navigation. NavigationRoutes must list the seven routes in page order and map
 * "no selection" to Home. SidebarView must show one row per route, with a 24-point gap before
 * Settings that belongs to no row. It must report user clicks and arrow keys through
 * selectionPicked, mirror setSelection silently, draw the selected title darker, and show the
 * application version. The fixture shows a 200×560 sidebar so row rectangles have real geometry,
 * and attaches a QSignalSpy that records every selectionPicked emission.
 */
#include "mainwindow/NavigationRoute.h"
#include "mainwindow/SidebarView.h"
#include "support/TestEnvironment.h"
#include "ui/Icons.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Converts the first argument of each recorded emission into a NavigationRoute, in emission order;
// an empty spy gives an empty list, which is why callers assert non-empty before taking last().
QList<NavigationRoute> picked(const QSignalSpy &spy)
{
    QList<NavigationRoute> routes;
    for (const QList<QVariant> &call : spy)
        routes.append(call.at(0).value<NavigationRoute>());
    return routes;
}

// Clicks the middle of `item` like a user.
void click(SidebarView &sidebar, QListWidgetItem *item)
{
    // visualItemRect is in viewport coordinates, so the click below is sent to the viewport rather
    // than to the list widget itself.
    const QRect rect = sidebar.list()->visualItemRect(item);
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rect.center());
}

// Resizing and showing in the constructor lays out the list before any test body runs; a hidden,
// unsized list would give empty item rectangles.
class SidebarTest : public ::testing::Test
{
protected:
    SidebarTest()
    {
        sidebar.resize(200, 560);
        sidebar.show();
    }

    SidebarView sidebar;
    // Declared after sidebar because members are initialised in declaration order, and the spy
    // must connect to an already constructed sidebar.
    QSignalSpy spy { &sidebar, &SidebarView::selectionPicked };
};

} // namespace

// all() must match this exact order; shown() turns nullopt into Home and leaves every real route
// unchanged.
TEST(NavigationRouteTest, RoutesComeInPageOrderAndNoSelectionShowsHome)
{
    EXPECT_EQ(NavigationRoutes::all(),
        (QList<NavigationRoute> { NavigationRoute::home, NavigationRoute::history, NavigationRoute::dictionary,
            NavigationRoute::fileTranscription, NavigationRoute::hotkeys, NavigationRoute::appearance,
            NavigationRoute::settings }));
    EXPECT_EQ(NavigationRoutes::shown(std::nullopt), NavigationRoute::home);
    for (NavigationRoute route : NavigationRoutes::all())
        EXPECT_EQ(NavigationRoutes::shown(route), route);
}

// Row titles must appear in the same order as NavigationRoutes::all().
TEST_F(SidebarTest, ListsOneRowPerRouteWithSettingsSetApartByAGap)
{
    QStringList titles;
    for (int row = 0; row < sidebar.list()->count(); ++row)
        titles.append(sidebar.list()->item(row)->text());
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Home"), QStringLiteral("History"), QStringLiteral("Dictionary"),
            QStringLiteral("Transcribe File"), QStringLiteral("Hotkeys"), QStringLiteral("Appearance"),
            QStringLiteral("Settings") }));
    // The gap is 24 points between Appearance and Settings, and no row of its own.
    const QRect appearance = sidebar.list()->visualItemRect(sidebar.itemFor(NavigationRoute::appearance));
    // The Settings item's rectangle includes the gap, so it is 24 taller than Appearance; for
    // example, a 40-high Appearance row gives a 64-high Settings rectangle.
    const QRect settings = sidebar.list()->visualItemRect(sidebar.itemFor(NavigationRoute::settings));
    EXPECT_EQ(sidebar.gapRect().height(), 24);
    // QRect::bottom() is inclusive, so the gap starts one pixel below the last pixel of
    // Appearance.
    EXPECT_EQ(sidebar.gapRect().top(), appearance.bottom() + 1);
    EXPECT_EQ(settings.height() - 24, appearance.height());
    // Points inside the gap hit no index, yet a point 12 below the Settings centre still hits row
    // 6, the Settings row.
    EXPECT_FALSE(sidebar.list()->indexAt(sidebar.gapRect().center()).isValid());
    EXPECT_EQ(sidebar.list()->indexAt(settings.center() + QPoint(0, 12)).row(), 6);

    QList<NavigationRoute> order;
    // The static rows() table must follow the route order, and each symbol must name a known icon;
    // a failing symbol is printed.
    for (const SidebarView::Row &row : SidebarView::rows()) {
        order.append(row.route);
        EXPECT_TRUE(Icons::has(row.symbol)) << row.symbol.toStdString();
    }
    EXPECT_EQ(order, NavigationRoutes::all());
}

TEST_F(SidebarTest, PickingARowAnnouncesItsRouteAndTheGapAnnouncesNothing)
{
    // Uses last() so the test still passes if a click emits more than once.
    click(sidebar, sidebar.itemFor(NavigationRoute::fileTranscription));
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(picked(spy).last(), NavigationRoute::fileTranscription);

    spy.clear();
    sidebar.setSelection(NavigationRoute::fileTranscription);
    // A click in the gap must emit nothing and must leave the earlier selection in place.
    QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, sidebar.gapRect().center());
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_EQ(sidebar.list()->selectedItems(),
        QList<QListWidgetItem *> { sidebar.itemFor(NavigationRoute::fileTranscription) });

    click(sidebar, sidebar.itemFor(NavigationRoute::settings));
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(picked(spy).last(), NavigationRoute::settings);

    // Keyboard: down from Appearance skips the gap.
    spy.clear();
    sidebar.setSelection(NavigationRoute::appearance);
    // Focus is needed so the key press reaches the list; Down from Appearance must land on
    // Settings and report it, skipping the gap.
    sidebar.list()->setFocus();
    QTest::keyClick(sidebar.list(), Qt::Key_Down);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(picked(spy).last(), NavigationRoute::settings);
}

// setSelection only mirrors a choice made elsewhere: it selects or clears the row and never emits
// selectionPicked.
TEST_F(SidebarTest, MirrorsASelectionMadeElsewhereWithoutAnnouncingIt)
{
    sidebar.setSelection(NavigationRoute::settings);
    EXPECT_EQ(sidebar.list()->selectedItems(), QList<QListWidgetItem *> { sidebar.itemFor(NavigationRoute::settings) });
    sidebar.setSelection(std::nullopt);
    EXPECT_TRUE(sidebar.list()->selectedItems().isEmpty()) << "no row is selected without a selection";
    EXPECT_EQ(sidebar.selection(), std::nullopt);
    EXPECT_TRUE(spy.isEmpty());
}

TEST_F(SidebarTest, TheSelectedRowIsDrawnInThePrimaryColourAndTheOthersInTheSecondary)
{
    // Compare the darkest pixel of the Home and History rows' titles.
    const auto darkest = [this](NavigationRoute route) {
        // The row rectangle is shrunk and mapped from viewport to sidebar coordinates, because
        // grab() takes sidebar coordinates.
        const QRect rect = sidebar.list()->visualItemRect(sidebar.itemFor(route)).adjusted(40, 2, -8, -2);
        const QImage image
            = sidebar.grab(QRect(sidebar.list()->viewport()->mapTo(&sidebar, rect.topLeft()), rect.size())).toImage();
        // Starts at white (255) and keeps the smallest qGray value, so the result is the darkest
        // pixel in the sample.
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = qMin(least, qGray(image.pixel(x, y)));
        return least;
    };
    sidebar.setSelection(NavigationRoute::history);
    // The selected row must be more than 40 grey levels darker: for example, 60 against 120 passes
    // (100 < 120), but 90 against 120 fails.
    EXPECT_LT(darkest(NavigationRoute::history) + 40, darkest(NavigationRoute::home));
    sidebar.setSelection(NavigationRoute::home);
    EXPECT_LT(darkest(NavigationRoute::home) + 40, darkest(NavigationRoute::history));
}

TEST(SidebarVersionTest, ShowsTheApplicationVersionElseOnePointZero)
{
    // The application version is process-wide state, so it is saved here and restored at the end.
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    {
        // Each sidebar lives in its own block and is destroyed before the version changes. An
        // empty version shows "v1.0"; otherwise the label is "v" followed by the version.
        SidebarView sidebar;
        EXPECT_EQ(sidebar.findChild<QLabel *>(QStringLiteral("sidebarVersion"))->text(), QStringLiteral("v1.0"));
    }
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    {
        SidebarView sidebar;
        EXPECT_EQ(sidebar.findChild<QLabel *>(QStringLiteral("sidebarVersion"))->text(), QStringLiteral("v2.4.1"));
    }
    QCoreApplication::setApplicationVersion(before);
}
