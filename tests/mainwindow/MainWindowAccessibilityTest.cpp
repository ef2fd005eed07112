#include "MainWindowTestKit.h"
#include "mainwindow/SidebarView.h"
#include "support/AccessibleTree.h"

#include <QAccessibleActionInterface>
#include <QDir>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window around the pages: the sidebar's rows and every banner's buttons.
TEST(MainWindowAccessibilityTest, TheSidebarAndEveryBannerHaveNamedControlsThatTakeTheKeyboard)
{
    MainWindowTestKit kit;
    kit.microphoneStatus = MicrophoneAccess::denied;
    kit.voiceProcessingActive = true;
    kit.setVPN(true);
    std::unique_ptr<MainWindowView> view = kit.makeView();
    view->show();
    drainEvents();
    EXPECT_EQ(AccessibleTree::problems(view.get()), "");

    // Each page's row is a list item named by its title, and nothing else is
    // an item: a screen reader stops on every one.
    auto *sidebar = view->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    QStringList names;
    AccessibleTree::visit(sidebar, [&names](QAccessibleInterface *node, const QString &) {
        if (node->role() == QAccessible::ListItem) {
            names.append(node->text(QAccessible::Name));
            EXPECT_TRUE(node->state().selectable) << node->text(QAccessible::Name).toStdString();
        }
    });
    QStringList titles;
    for (const SidebarView::Row &row : SidebarView::rows())
        titles.append(row.title);
    EXPECT_EQ(names.join(QLatin1Char(',')).toStdString(), titles.join(QLatin1Char(',')).toStdString());
}

// A screen reader picks a row with the item's Toggle (or the list's
// selection), which selects it without moving the current row.
TEST(MainWindowAccessibilityTest, ASidebarRowPickedByAScreenReaderShowsItsPageAsAClickDoes)
{
    MainWindowTestKit kit;
    std::unique_ptr<MainWindowView> view = kit.makeView();
    view->show();
    drainEvents();
    auto *sidebar = view->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    QAccessibleInterface *list = AccessibleTree::of(sidebar->list());
    ASSERT_NE(list, nullptr);
    const auto item = [&](NavigationRoute route) -> QAccessibleInterface * {
        QAccessibleInterface *found = nullptr;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface *child = list->child(i);
            if (child && child->role() == QAccessible::ListItem
                && child->text(QAccessible::Name) == sidebar->itemFor(route)->text())
                found = child;
        }
        return found;
    };

    for (const SidebarView::Row &row : SidebarView::rows()) {
        SCOPED_TRACE(row.title.toStdString());
        // The pointer's way first, then back home, then the screen reader's.
        QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
            sidebar->list()->visualItemRect(sidebar->itemFor(row.route)).center());
        drainEvents();
        ASSERT_EQ(view->selectedRoute(), row.route);
        ASSERT_NE(kit.builtPage(row.route), nullptr);
        const QString clickedPage = QString::fromLatin1(kit.builtPage(row.route)->metaObject()->className());
        view->setSelectedRoute(NavigationRoute::home);
        drainEvents();

        QAccessibleInterface *node = item(row.route);
        ASSERT_NE(node, nullptr);
        const QStringList offered = AccessibleTree::actions(node);
        ASSERT_FALSE(offered.isEmpty());
        if (row.route != NavigationRoute::home) {
            node->actionInterface()->doAction(offered.first());
            drainEvents();
        }
        EXPECT_EQ(view->selectedRoute(), row.route);
        EXPECT_TRUE(node->state().selected);
        ASSERT_NE(kit.builtPage(row.route), nullptr);
        EXPECT_EQ(QString::fromLatin1(kit.builtPage(row.route)->metaObject()->className()), clickedPage);
        QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
        sidebar->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/a11y-sidebar-picked-")
            + row.title.toLower().remove(QLatin1Char(' ')) + QStringLiteral(".png"));

        // Toggling the row of the page shown does not leave the list without a selection.
        node->actionInterface()->doAction(offered.first());
        drainEvents();
        EXPECT_EQ(view->selectedRoute(), row.route);
        EXPECT_TRUE(item(row.route)->state().selected);
    }
}

} // namespace
