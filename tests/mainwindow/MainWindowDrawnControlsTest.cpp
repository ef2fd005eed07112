// The accessibility sweep of the window finds buttons that are only drawn:
// where the pointer turns into a hand, a screen reader must find a control
// with a name and an action.

#include "MainWindowTestKit.h"
#include "history/TranscriptionListView.h"
#include "support/AccessibleTree.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A page drawing a "Send" button of its own, with the pointing hand over it
// and nothing for a screen reader.
class DrawnButtonPage final : public QWidget
{
public:
    explicit DrawnButtonPage(QWidget *parent)
        : QWidget(parent)
    {
        // The finding in the first test names the page by this object name and its class.
        setObjectName(QStringLiteral("drawnButtonPage"));
        // Qt sends move events without a pressed button only when mouse tracking is on, so the
        // cursor can follow plain hovering.
        setMouseTracking(true);
    }

    // The cursor rule and the painting both read this one rectangle, x 40 to 119 and y 40 to 67,
    // so the hand appears exactly where "Send" is drawn.
    QRect button() const { return QRect(40, 40, 80, 28); }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A pointer at (50, 50) gets the pointing hand and one at (10, 10) the arrow; the page
        // creates no child widget for the area.
        setCursor(button().contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawRoundedRect(button(), 6, 6);
        painter.drawText(button(), Qt::AlignCenter, QStringLiteral("Send"));
    }
};

// A list whose rows are named items, with a hand over a button each row draws.
class ItemOnlyList final : public QListWidget
{
public:
    explicit ItemOnlyList(QWidget *parent)
        : QListWidget(parent)
    {
        setObjectName(QStringLiteral("itemOnlyList"));
        addItems({ QStringLiteral("first"), QStringLiteral("second") });
        // Item views receive their mouse events through the viewport, so tracking is switched on
        // there and the cursor is set there too.
        viewport()->setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QRect row = visualItemRect(itemAt(event->position().toPoint()));
        // The drawn button is the last 30 pixels of the row under the pointer, at full row height:
        // a row from x 0 to 199 has its button from 169 to 198.
        const QRect drawnButton(row.right() - 30, row.top(), 30, row.height());
        viewport()->setCursor(
            drawnButton.contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
};

std::unique_ptr<MainWindowView> windowWithHome(
    MainWindowTestKit &kit, const std::function<QWidget *(QWidget *parent)> &makeHome)
{
    MainWindowView::Services services = kit.services();
    // The kit's page factory is copied before it is replaced, so the wrapper can hand every route
    // but home to the old factory instead of calling itself.
    const auto makeOther = services.makePage;
    services.makePage = [makeHome, makeOther](NavigationRoute route, QWidget *parent) {
        return route == NavigationRoute::home ? makeHome(parent) : makeOther(route, parent);
    };
    auto view = std::make_unique<MainWindowView>(services);
    view->resize(900, 600);
    view->show();
    // Pending events are drained before returning, so the show has been processed before a sweep
    // looks at the window.
    drainEvents();
    return view;
}

TEST(MainWindowDrawnControlsTest, AButtonOnlyDrawnIsFound)
{
    MainWindowTestKit kit;
    const auto view = windowWithHome(kit, [](QWidget *parent) { return new DrawnButtonPage(parent); });
    const QStringList found = AccessibleTree::drawnControlsWithoutNode(view.get());
    // Exactly one finding is expected, and the whole list is printed on failure to show what else
    // was found.
    ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
    EXPECT_TRUE(
        found.first().startsWith(QStringLiteral("QWidget \"drawnButtonPage\": a pointing hand but no control there")))
        << found.first().toStdString();
    // The general problem report must also be non-empty for the same page.
    EXPECT_NE(AccessibleTree::problems(view.get()), "");
}

TEST(MainWindowDrawnControlsTest, AButtonReachableOnlyAsPartOfAListItemIsFound)
{
    MainWindowTestKit kit;
    const auto view = windowWithHome(kit, [](QWidget *parent) { return new ItemOnlyList(parent); });
    const QStringList found = AccessibleTree::drawnControlsWithoutNode(view.get());
    // Two findings, the same count as the rows "first" and "second", each saying that only the
    // list item covers the hand.
    ASSERT_EQ(found.size(), 2) << found.join('\n').toStdString();
    for (const QString &line : found)
        EXPECT_TRUE(line.contains(QStringLiteral("only the item ListItem"))) << line.toStdString();
}

TEST(MainWindowDrawnControlsTest, TheDictationListsDrawnButtonsAreAllFoundAsControls)
{
    MainWindowTestKit kit;
    TranscriptionListView *list = nullptr;
    const auto view = windowWithHome(kit, [&](QWidget *parent) {
        list = new TranscriptionListView(kit.toasts, parent);
        // One finished entry and one failed entry, so both kinds of row are on the page when it is
        // swept.
        list->setEntries(
            { TranscriptionEntry({ .text = QStringLiteral("a dictation"), .targetApp = QStringLiteral("Editor") }),
                TranscriptionEntry(
                    { .status = TranscriptionStatus::failed, .errorMessage = QStringLiteral("timed out") }) });
        return list;
    });
    ASSERT_NE(list, nullptr);
    // A real list must report no problems at all, both before and after selection mode is switched
    // on and its events are drained.
    EXPECT_EQ(AccessibleTree::problems(view.get()), "");
    list->setSelectionMode(true);
    drainEvents();
    EXPECT_EQ(AccessibleTree::problems(view.get()), "");
}

} // namespace
