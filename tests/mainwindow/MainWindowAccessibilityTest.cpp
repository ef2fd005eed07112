#include "MainWindowTestKit.h"
#include "mainwindow/SidebarView.h"
#include "support/AccessibleTree.h"

#include <QListWidget>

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

    // Each page's row is a list item named by its title.
    auto *sidebar = view->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    QStringList names;
    AccessibleTree::visit(sidebar, [&names](QAccessibleInterface *node, const QString &) {
        if (node->role() == QAccessible::ListItem && node->state().selectable)
            names.append(node->text(QAccessible::Name));
    });
    QStringList titles;
    for (const SidebarView::Row &row : SidebarView::rows())
        titles.append(row.title);
    EXPECT_EQ(names.join(QLatin1Char(',')).toStdString(), titles.join(QLatin1Char(',')).toStdString());
}

} // namespace
